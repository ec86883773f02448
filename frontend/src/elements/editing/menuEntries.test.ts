import { beforeEach, describe, expect, it } from "vitest";
import { useBoardStore } from "../../boards/boardStore";
import { validateElement, type Element } from "../../model/element";
import { elementMenuItems, type ElementMenuActions } from "../../canvas/menu/items";
import { installEditingMenus, kindMenuItems, selectionColorItems } from "./menuEntries";
import { answerImageReloads } from "../../images/reloadImage";

const el = (raw: Record<string, unknown>) => validateElement({ x: 0, y: 0, width: 300, height: 100, rotation: 0, zIndex: 1, ...raw });
const note = (extra: Record<string, unknown> = {}) => el({ id: "n", type: "note", title: "", content: "Double-click to edit", ...extra });
const todo = (extra: Record<string, unknown> = {}) =>
  el({ id: "t", type: "todo", items: [{ id: "a", text: "one", completed: false }, { id: "b", text: "two", completed: true }], ...extra });
const swatch = (extra: Record<string, unknown> = {}) => el({ id: "s", type: "swatch", width: 80, height: 80, color: "#2c7a7b", ...extra });
const image = (extra: Record<string, unknown> = {}) => el({ id: "i", type: "image", src: "data:image/png;base64,AA", originalWidth: 200, originalHeight: 100, ...extra });

describe("menu entries", () => {
  beforeEach(() => useBoardStore.getState().setElements([]));
  const labels = (target: Element, clipboard = true) => kindMenuItems(target, clipboard).map((i) => i.label);

  it.each<[string, Element, boolean, string[]]>([
    ["an untitled swatch", swatch(), true, ["Pick Color", "Edit Color", "Copy Color", "Add Title"]],
    ["a titled swatch without a clipboard", swatch({ title: "T" }), false, ["Pick Color", "Edit Color", "Edit Title", "Remove Title"]],
    ["an uncropped image", image(), true, ["Reset Size", "Add composition grid", "Reload Image", "Crop…", "Add Title"]],
    ["a cropped image", image({ crop: { x: 0, y: 0, width: 0.5, height: 1 } }), true, ["Reset Size", "Add composition grid", "Reload Image", "Crop…", "Reset Crop", "Add Title"]],
    ["a placeholder image", image({ isPlaceholder: true, src: "" }), true, ["Reset Size", "Add composition grid", "Add Title"]],
  ])("%s", (_, target, clipboard, expected) => {
    expect(labels(target, clipboard)).toEqual(expected);
  });

  it("Reload Image asks the canvas's loader to load that image again", () => {
    const reloaded: string[] = [];
    const stop = answerImageReloads(() => [image()], (e) => void reloaded.push(e.id));
    kindMenuItems(image()).find((i) => i.label === "Reload Image")!.action();
    stop();
    kindMenuItems(image()).find((i) => i.label === "Reload Image")!.action();
    expect(reloaded).toEqual(["i"]);
  });

  it("offers a to-do the palette, then its marking and clearing entries", () => {
    const items = labels(todo());
    expect(items.slice(0, 8)).toEqual(Array.from({ length: 8 }, (_, i) => `Color ${i + 1}`));
    expect(items.slice(8)).toEqual(["Mark All Complete", "Clear Completed Items", "Clear All Completed Todos", "Add Title"]);
    const done = todo({ items: [{ id: "a", text: "a", completed: true }] });
    expect(labels(done)).toContain("Mark All Incomplete");
  });

  it("colours every note of a selection of notes, and nothing for a mixed one", () => {
    const a = note({ id: "a" });
    const b = note({ id: "b" });
    useBoardStore.getState().setElements([a, b]);
    const grid = selectionColorItems([a, b])!;
    grid[3].action();
    expect(useBoardStore.getState().elements.map((e) => (e as { colorSlotIndex?: number }).colorSlotIndex)).toEqual([3, 3]);
    expect(selectionColorItems([a, swatch()])).toBeNull();
  });

  it("puts an image's own entries after its turn and mirror entries, and a swatch's first", () => {
    installEditingMenus();
    const actions = new Proxy({}, { get: () => () => {} }) as ElementMenuActions;
    const imageMenu = elementMenuItems(image(), actions, false).map((i) => i.label);
    expect(imageMenu.slice(0, 6)).toEqual(["Rotate 90° CW", "Rotate 90° CCW", "Reset Rotation", "Mirror Horizontal", "Mirror Vertical", "Reset Size"]);
    expect(imageMenu.indexOf("Crop…")).toBeGreaterThan(5);
    expect(elementMenuItems(swatch(), actions, false)[0].label).toBe("Pick Color");
  });
});
