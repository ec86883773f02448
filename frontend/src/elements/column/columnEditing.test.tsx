import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useBoardStore } from "../../boards/boardStore";
import { editing } from "../editing/editingStore";
import { validateElement, type Element } from "../model";
import { ColumnTitleEditor } from "./ColumnTitleEditor";
import type { ColumnElement } from "./model";
import { addNoteToColumn, addTodoToColumn, contentBottom, planColumnChild, updateColumnTitle } from "./operations";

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
