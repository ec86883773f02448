import { beforeEach, describe, expect, it } from "vitest";
import { useBoardStore } from "../../boards/boardStore";
import { validateElement } from "../../model/element";
import { calculateTodoHeight, checkboxAt, gripAt, itemAtHeight, itemBoxes, reorderTarget, todoContentHeight } from "./geometry";
import type { TodoElement, TodoItem } from "../../model/todo";
import { clearCompleted, insertItem, itemsFromText, removeItem, reorderItems, setItemText, shiftIndent, toggleItem } from "./operations";
import { mutedColor } from "./draw";
import { addTodoItem, clearAllCompletedTodos, clearCompletedItems, removeTodoItem, toggleTodoItem } from "./store";

const measure = (t: string) => t.length * 8;
const items = (...texts: string[]): TodoItem[] => texts.map((text, i) => ({ id: `i${i}`, text, completed: text.startsWith("x") }));
const todo = (list: TodoItem[], extra: Record<string, unknown> = {}) =>
  validateElement({ id: "t", type: "todo", x: 0, y: 0, width: 300, height: 48, rotation: 0, zIndex: 1, items: list, ...extra }) as TodoElement;

describe("to-do heights", () => {
  it.each([
    [0, false, 48],
    [1, false, 48],
    [2, false, 80],
    [2, true, 108],
    [3, false, 112],
  ])("calculateTodoHeight(%i, %s) is %i", (n, title, h) => {
    expect(calculateTodoHeight(n, title)).toBe(h);
  });

  it("counts wrapped lines, narrower for indented items", () => {
    // 300 wide: text area 244 (30 characters), 204 at indent 2 (25 characters).
    const list = [{ id: "a", text: "x".repeat(30), completed: false }, { id: "b", text: "x".repeat(30), completed: false, indent: 2 }];
    expect(todoContentHeight(list, 300, false, measure)).toBe(24 + 24 * 3 + 8);
    const boxes = itemBoxes(todo(list), measure);
    expect(boxes.map((b) => [b.top, b.height, b.checkboxX, b.textX])).toEqual([[12, 24, 12, 44], [44, 48, 52, 84]]);
  });

  it("puts the items of a titled to-do 28 lower", () => {
    const [plain] = itemBoxes(todo(items("a")), measure);
    const [titled] = itemBoxes(todo(items("a"), { title: "T" }), measure);
    expect(titled.top - plain.top).toBe(28);
  });
});

describe("to-do hit tests", () => {
  const t = todo(items("a", "b", "c"), { height: 112 });
  it.each([
    ["checkbox of the second item", checkboxAt(t, 20, 50, measure), 1],
    ["text is no checkbox", checkboxAt(t, 100, 50, measure), -1],
    ["outside the card", checkboxAt(t, -5, 15, measure), -1],
    ["grip of the third item", gripAt(t, 280, 90, measure), 2],
    ["left of the grip", gripAt(t, 250, 90, measure), -1],
    ["grip of a single item", gripAt(todo(items("a")), 280, 20, measure), -1],
    ["item at a height in a gap", itemAtHeight(t, 40, measure), 0],
    ["item below the last", itemAtHeight(t, 500, measure), 2],
  ])("%s", (_name, got, want) => {
    expect(got).toBe(want);
  });

  it.each([
    [0, 40, 1],
    [0, 100, 2],
    [2, -40, 1],
    [2, -100, 0],
    [1, 5, 1],
  ])("dragging item %i by %i lands at %i", (from, travel, to) => {
    expect(reorderTarget(itemBoxes(t, measure), from, travel)).toBe(to);
  });
});

describe("to-do operations", () => {
  it("refuses an item past 500 and clamps item texts", () => {
    const full = todo(Array.from({ length: 500 }, (_, i) => ({ id: `i${i}`, text: "", completed: false })));
    expect(insertItem(full, "one more")).toBeNull();
    const added = insertItem(todo(items("a")), "y".repeat(1500), 0, "new")!;
    expect(added.items.map((i) => [i.id, i.text.length])).toEqual([["new", 1000], ["i0", 1]]);
    expect(added.height).toBe(80);
    expect(setItemText(todo(items("a")), "i0", "z".repeat(2000))!.items[0].text).toHaveLength(1000);
  });

  it("rebuilds items from text, keeping ids and ticks by position", () => {
    const t = todo(items("xdone", "b"));
    const patch = itemsFromText(t, "one\n\n  \ntwo\nthree\n" + "t".repeat(1200));
    expect(patch.items.map((i) => [i.id, i.completed, i.text.length])).toEqual([
      ["i0", true, 3],
      ["i1", false, 3],
      [expect.stringMatching(/^item-/), false, 5],
      [expect.stringMatching(/^item-/), false, 1000],
    ]);
    expect(itemsFromText(t, "\n \n").items).toEqual([{ id: "i0", text: "", completed: false }]);
    expect(itemsFromText(t, Array.from({ length: 600 }, (_, i) => `l${i}`).join("\n")).items).toHaveLength(500);
  });

  it.each([
    ["remove the only item", removeItem(todo(items("a")), "i0"), "delete"],
    ["clear when all are ticked", clearCompleted(todo(items("xa", "xb"))), "delete"],
    ["clear when none are ticked", clearCompleted(todo(items("a"))), null],
    ["indent past 3", shiftIndent(todo([{ id: "a", text: "", completed: false, indent: 3 }]), "a", 1), null],
    ["outdent at 0", shiftIndent(todo(items("a")), "i0", -1), null],
    ["reorder out of range", reorderItems(todo(items("a", "b")), 0, 2), null],
    ["reorder onto itself", reorderItems(todo(items("a", "b")), 1, 1), null],
    ["toggle a missing item", toggleItem(todo(items("a")), "nope"), null],
  ])("%s", (_name, got, want) => {
    expect(got).toEqual(want);
  });

  it("keeps untouched items as the same records", () => {
    const t = todo(items("a", "xb", "c"));
    const cleared = clearCompleted(t);
    expect(cleared).not.toBe("delete");
    expect((cleared as { items: TodoItem[] }).items).toEqual([t.items[0], t.items[2]]);
    expect((cleared as { items: TodoItem[] }).items[0]).toBe(t.items[0]);
    expect(reorderItems(t, 0, 2)!.items.map((i) => i.id)).toEqual(["i1", "i2", "i0"]);
  });

  it("mixes the muted colour 45 % toward the background", () => {
    expect(mutedColor("#000000", "#ffffff")).toBe("#737373");
    expect(mutedColor("#fff", "#000")).toBe("#8c8c8c");
  });
});

describe("to-do operations on the board", () => {
  beforeEach(() => useBoardStore.getState().setElements([todo(items("a")), { ...todo(items("xa")), id: "done" }]));
  const get = (id: string) => useBoardStore.getState().elements.find((e) => e.id === id) as TodoElement | undefined;

  it("adds, ticks and removes items, deleting the to-do with its last item", () => {
    const itemId = addTodoItem("t", "b")!;
    expect(get("t")!.height).toBe(80);
    toggleTodoItem("t", itemId);
    expect(get("t")!.items[1].completed).toBe(true);
    clearCompletedItems("t");
    expect(get("t")!.items.map((i) => i.text)).toEqual(["a"]);
    removeTodoItem("t", "i0");
    expect(get("t")).toBeUndefined();
    expect(addTodoItem("missing")).toBeUndefined();
  });

  it("clears every to-do whose items are all ticked", () => {
    clearAllCompletedTodos();
    expect(useBoardStore.getState().elements.map((e) => e.id)).toEqual(["t"]);
  });
});
