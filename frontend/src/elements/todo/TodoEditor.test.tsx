import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useBoardStore } from "../../boards/boardStore";
import { editing } from "../editing/editingStore";
import { validateElement } from "../../model/element";
import type { TodoElement, TodoItem } from "../../model/todo";
import { TodoEditor } from "./TodoEditor";

const todo = (items: TodoItem[], extra: Record<string, unknown> = {}) =>
  validateElement({ id: "t", type: "todo", x: 0, y: 0, width: 300, height: 48, rotation: 0, zIndex: 1, items, ...extra });
const stored = () => useBoardStore.getState().elements.find((e) => e.id === "t") as TodoElement | undefined;
const fields = () => screen.queryAllByTestId("todo-item-editor") as HTMLTextAreaElement[];
const open = (items: TodoItem[], focus = 0, extra: Record<string, unknown> = {}) => {
  useBoardStore.getState().setElements([todo(items, extra)]);
  render(
    <>
      <TodoEditor />
      <button type="button">elsewhere</button>
    </>,
  );
  act(() => editing.dispatch({ type: "edit-todo", id: "t", focus }));
};
const key = (field: HTMLTextAreaElement, k: string, caret = field.value.length, extra: Record<string, unknown> = {}) => {
  field.setSelectionRange(caret, caret);
  act(() => void fireEvent.keyDown(field, { key: k, ...extra }));
};
const one = (text = ""): TodoItem[] => [{ id: "a", text, completed: false }];

describe("the to-do item editor", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    act(() => editing.dispatch({ type: "close-all" }));
    vi.useRealTimers();
  });

  it("deletes a new to-do closed with Escape before anything was typed", () => {
    open(one());
    expect(document.activeElement).toBe(fields()[0]);
    key(fields()[0], "Escape");
    expect(stored()).toBeUndefined();
    expect(editing.state().editingTodo).toBeNull();
  });

  it("splits on Enter at once, keeps typing in the copy, and saves the texts when focus leaves", () => {
    open(one());
    fireEvent.change(fields()[0], { target: { value: "milk" } });
    expect(stored()!.items[0].text).toBe("");
    key(fields()[0], "Enter");
    expect(stored()!.items.map((i) => i.text)).toEqual(["milk", ""]);
    expect(stored()!.height).toBe(80);
    expect(editing.state().focusedTodoItemIndex).toBe(1);
    fireEvent.change(fields()[1], { target: { value: "eggs" } });
    act(() => screen.getByText("elsewhere").focus());
    act(() => void vi.runAllTimers());
    expect(stored()!.items.map((i) => i.text)).toEqual(["milk", "eggs"]);
    expect(editing.state().editingTodo).toBeNull();
  });

  it("saves on a press anywhere else before that press acts, and not on a press in its own fields", () => {
    open([{ id: "a", text: "", completed: false }, { id: "b", text: "", completed: false }]);
    fireEvent.change(fields()[0], { target: { value: "typed" } });
    fireEvent.pointerDown(fields()[1]);
    expect(editing.state().editingTodo).toBe("t");
    fireEvent.pointerDown(screen.getByText("elsewhere"));
    expect([stored()!.items[0].text, editing.state().editingTodo]).toEqual(["typed", null]);
  });

  it("opened by a double-click, focuses the item under the point with the caret at the clicked character", () => {
    useBoardStore.getState().setElements([todo([{ id: "a", text: "first", completed: false }, { id: "b", text: "two words", completed: false }])]);
    render(<TodoEditor />);
    // Without a canvas, text measures 9.6 per character: 44 + 3 characters is just past "two".
    act(() => editing.dispatch({ type: "edit-todo", id: "t", focus: 1, at: { x: 44 + 9.6 * 3 + 1, y: 50 } }));
    expect([document.activeElement === fields()[1], fields()[1].selectionStart]).toEqual([true, 3]);
  });

  it("keeps the caret where a click into another item put it", () => {
    open([{ id: "a", text: "first", completed: false }, { id: "b", text: "second", completed: false }]);
    const second = fields()[1];
    act(() => {
      second.focus();
      second.setSelectionRange(2, 2);
    });
    expect([editing.state().focusedTodoItemIndex, second.selectionStart]).toEqual([1, 2]);
  });

  it("adds nothing on Enter at 500 items", () => {
    open(Array.from({ length: 500 }, (_, i) => ({ id: `i${i}`, text: "x", completed: false })));
    key(fields()[0], "Enter");
    expect(stored()!.items).toHaveLength(500);
  });

  it.each([
    ["Backspace in the only empty item keeps it", one(), "Backspace", {}, [[undefined, ""]]],
    ["Tab indents", one("a"), "Tab", {}, [[1, "a"]]],
    ["Shift+Tab at 0 changes nothing", one("a"), "Tab", { shiftKey: true }, [[undefined, "a"]]],
    ["Tab at 3 changes nothing", [{ id: "a", text: "a", completed: false, indent: 3 }], "Tab", {}, [[3, "a"]]],
  ])("%s", (_, items, k, extra, expected) => {
    open(items);
    key(fields()[0], k, 0, extra);
    expect(stored()!.items.map((i) => [i.indent, i.text])).toEqual(expected);
  });

  it("removes an emptied item with Backspace at once and focuses the one above", () => {
    open([{ id: "a", text: "one", completed: false }, { id: "b", text: "", completed: false }], 1);
    key(fields()[1], "Backspace", 0);
    expect(stored()!.items.map((i) => i.id)).toEqual(["a"]);
    act(() => void vi.runAllTimers());
    expect(editing.state().editingTodo).toBe("t");
    expect(document.activeElement).toBe(fields()[0]);
  });

  it("keeps a tick made on the canvas while the editor was open", () => {
    open(one("a"));
    fireEvent.change(fields()[0], { target: { value: "ab" } });
    act(() => useBoardStore.getState().updateElement("t", { items: [{ id: "a", text: "a", completed: true }] }));
    key(fields()[0], "Escape");
    expect(stored()!.items[0]).toEqual({ id: "a", text: "ab", completed: true });
  });

  it("labels each field and lays it over the item text at the zoom", () => {
    act(() => useBoardStore.getState().setZoom(2));
    open([{ id: "a", text: "a", completed: true, indent: 1 }, { id: "b", text: "b", completed: false }]);
    expect(fields().map((f) => f.getAttribute("aria-label"))).toEqual(["Todo item 1 (completed) (indented level 1)", "Todo item 2"]);
    // Text area 300 - 56 - 20 wide at indent 1, doubled.
    expect([fields()[0].style.width, fields()[0].style.fontSize, fields()[0].style.lineHeight]).toEqual(["448px", "32px", "48px"]);
    act(() => useBoardStore.getState().setZoom(1));
  });
});
