import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useBoardStore } from "../../boards/boardStore";
import { editing } from "../editing/editingStore";
import { validateElement, type Element } from "../../model/element";
import { ColumnTitleEditor } from "./ColumnTitleEditor";
import type { ColumnElement } from "../../model/column";
import { isClickOnDetachHandle } from "./detach";
import { pressForEditing, releaseForEditing } from "../../canvas/pointer/canvasHooks";
import { addNoteToColumn, addTodoToColumn, contentBottom, detachFromColumn, planColumnChild, updateColumnTitle } from "./operations";

const column = (extra: Record<string, unknown> = {}) =>
  validateElement({ id: "c", type: "column", x: 100, y: 50, width: 400, height: 600, rotation: 0, zIndex: 3, title: "Ideas", children: [], padding: 16, titleFontSize: 18, ...extra }) as ColumnElement;
const child = (id: string, y: number, height: number) =>
  validateElement({ id, type: "swatch", x: 116, y, width: 368, height, rotation: 0, zIndex: 4, color: "#ffffff" });
const get = (id: string) => useBoardStore.getState().elements.find((e) => e.id === id)!;
const colors = { note: "#F2DD9D", todo: "#FCF3DA" };

describe("adding to a column", () => {
  it.each<[string, ColumnElement, Element[], number]>([
    ["an empty column starts 44 below its top", column(), [], 94],
    ["a filled column goes 8 below its lowest child", column({ children: ["a", "b"] }), [child("a", 94, 100), child("b", 202, 50)], 260],
    ["never higher than 52 below the top", column({ children: ["a"] }), [child("a", 60, 10)], 102],
  ])("%s", (_, c, kids, expected) => {
    expect(contentBottom(c, [c, ...kids])).toBe(expected);
  });

  it.each([
    ["note", 100, { type: "note", content: "Double-click to edit", color: "#F2DD9D", colorSlotIndex: 0 }],
    ["todo", 48, { type: "todo", color: "#FCF3DA", colorSlotIndex: 0, items: [{ id: "item", text: "", completed: false }] }],
    ["link", 100, { type: "link", linkType: "board", label: "New Link" }],
  ] as const)("places a new %s at the content bottom, the inner width wide, above everything", (kind, height, fields) => {
    const c = column({ height: 150 });
    const { child: made, columnPatch } = planColumnChild(c, kind, [c], colors, "new", "item");
    expect(made).toMatchObject({ id: "new", x: 116, y: 94, width: 368, height, zIndex: 4, ...fields });
    // The column (150 high from y 50) grows to hold the child and its padding when it has to.
    const needed = 94 + height + 16 - 50;
    expect(columnPatch).toEqual(needed > 150 ? { children: ["new"], height: needed } : { children: ["new"] });
  });

  beforeEach(() => {
    useBoardStore.getState().setCurrentBoard({ id: "b", name: "B" } as never);
    useBoardStore.getState().setSharedBoardAccess(null);
    useBoardStore.getState().setElements([column()]);
  });
  afterEach(() => act(() => editing.dispatch({ type: "close-all" })));

  it("makes the new child a child and opens its editor", () => {
    const note = addNoteToColumn("c")!;
    expect((get("c") as ColumnElement).children).toEqual([note]);
    expect(editing.state()).toMatchObject({ editingNote: note, editContent: "" });
    const todo = addTodoToColumn("c")!;
    expect(get(todo).y).toBe(94 + 100 + 8);
    expect(editing.state()).toMatchObject({ editingTodo: todo, focusedTodoItemIndex: 0 });
  });

  it("adds nothing to a read-only board", () => {
    useBoardStore.getState().setSharedBoardAccess({ accessLevel: "view", ownerEmail: null, readOnly: true });
    expect(addNoteToColumn("c")).toBeNull();
    expect(useBoardStore.getState().elements).toHaveLength(1);
  });
});

describe("the column title field", () => {
  beforeEach(() => useBoardStore.getState().setElements([column()]));

  it("clamps titles to 1,000 characters", () => {
    updateColumnTitle("c", "t".repeat(1200));
    expect((get("c") as ColumnElement).title).toHaveLength(1000);
  });

  it.each([
    ["Enter", (f: HTMLElement) => fireEvent.keyDown(f, { key: "Enter" })],
    ["Escape", (f: HTMLElement) => fireEvent.keyDown(f, { key: "Escape" })],
    ["losing focus", (f: HTMLElement) => fireEvent.blur(f)],
  ])("opens with the title selected and saves on %s", (_, leave) => {
    render(<ColumnTitleEditor />);
    act(() => editing.dispatch({ type: "edit-column", id: "c", title: "Ideas" }));
    const field = screen.getByTestId("column-title-editor") as HTMLInputElement;
    expect([document.activeElement === field, field.selectionStart, field.selectionEnd]).toEqual([true, 0, 5]);
    fireEvent.change(field, { target: { value: "Plans" } });
    act(() => void leave(field));
    expect((get("c") as ColumnElement).title).toBe("Plans");
    expect(editing.state().editingColumn).toBeNull();
  });
});

describe("the detach badge of an image child", () => {
  const image = (extra: Record<string, unknown> = {}) =>
    validateElement({ id: "i", type: "image", x: 116, y: 94, width: 368, height: 184, rotation: 0, zIndex: 4, src: "a.png", originalWidth: 200, originalHeight: 100, parentColumn: "c", ...extra });

  it.each([
    ["on the badge point", 472, 106, 1, true],
    ["14 screen pixels away", 472 - 14, 106, 1, true],
    ["15 screen pixels away", 472 - 15, 106, 1, false],
    ["14 screen pixels away at zoom 2", 472 - 7, 106, 2, true],
    ["8 screen pixels at zoom 2 is 16 on screen", 472 - 8, 106 + 1, 2, false],
  ])("%s: %s", (_, x, y, zoom, hit) => {
    expect(isClickOnDetachHandle(image(), x as number, y as number, zoom as number)).toBe(hit);
  });

  it("is only on images held by a column", () => {
    expect(isClickOnDetachHandle(image({ parentColumn: undefined }), 472, 106, 1)).toBe(false);
  });

  it("lets the image out where it stands and the column closes up", () => {
    const other = validateElement({ id: "s", type: "swatch", x: 116, y: 286, width: 368, height: 50, rotation: 0, zIndex: 4, color: "#ffffff" });
    useBoardStore.getState().setElements([column({ children: ["i", "s"] }), image(), other]);
    detachFromColumn("i");
    const img = get("i") as Element & { parentColumn?: string };
    expect([(get("c") as ColumnElement).children, img.parentColumn, img.x, img.y, get("s").y]).toEqual([["s"], undefined, 116, 94, 94]);
  });
});

describe("the add button's menu", () => {
  beforeEach(() => {
    useBoardStore.getState().setCurrentBoard({ id: "b", name: "B" } as never);
    useBoardStore.getState().setSharedBoardAccess(null);
    useBoardStore.getState().setElements([column()]);
  });

  // The button's centre: (100 + 200, 50 + 600 - 16 - 12).
  const press = (opened: unknown[]) =>
    pressForEditing({
      canvas: null,
      clientX: 5,
      clientY: 6,
      pointerId: 1,
      p: { x: 300, y: 622 },
      zoom: 1,
      editable: true,
      openMenu: (items, at) => void opened.push({ labels: items.map((i) => i.label), at }),
    });

  it.each<[string, boolean, { x: number; y: number } | undefined, unknown[]]>([
    ["opens on the release, at the pointer", false, { x: 9, y: 12 }, [{ labels: ["Note", "Todo", "Link", "Image"], at: { x: 9, y: 12 } }]],
    ["stays shut when the press is cancelled", true, { x: 9, y: 12 }, []],
  ])("%s", (_name, cancelled, at, expected) => {
    const opened: unknown[] = [];
    expect(press(opened)).toBe(true);
    expect(opened).toEqual([]);
    expect(releaseForEditing(cancelled, at)).toBe(true);
    expect(opened).toEqual(expected);
    // The press was used up: the next release is nobody's.
    expect(releaseForEditing(false, at)).toBe(false);
  });
});
