import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useBoardStore } from "../../boards/boardStore";
import { validateElement } from "../../model/element";
import type { NoteElement } from "../../model/note";
import { editing } from "../editing/editingStore";
import { NoteEditor } from "./NoteEditor";

const note = (extra: Record<string, unknown> = {}) =>
  validateElement({ id: "n", type: "note", x: 10, y: 20, width: 300, height: 48, rotation: 0, zIndex: 1, title: "Kept", content: "Double-click to edit", ...extra });
const stored = () => useBoardStore.getState().elements[0] as NoteElement;

describe("note editor", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    useBoardStore.getState().setElements([note()]);
    useBoardStore.getState().setZoom(2);
  });
  afterEach(() => {
    act(() => editing.dispatch({ type: "close-all" }));
    vi.useRealTimers();
  });

  it("opens the placeholder as an empty text, at the zoomed size, and saves on Escape keeping the title", () => {
    render(<NoteEditor />);
    act(() => editing.dispatch({ type: "edit-note", id: "n", content: "" }));
    const area = screen.getByTestId("note-editor") as HTMLTextAreaElement;
    expect(area.value).toBe("");
    expect([area.style.width, area.style.fontSize]).toEqual(["600px", "32px"]);
    fireEvent.change(area, { target: { value: "typed" } });
    fireEvent.keyDown(area, { key: "Escape" });
    expect([stored().content, stored().title]).toEqual(["typed", "Kept"]);
    expect(editing.state().editingNote).toBeNull();
  });

  it("saves when focus leaves for something outside the editor", () => {
    render(
      <>
        <NoteEditor />
        <button type="button">elsewhere</button>
      </>,
    );
    act(() => editing.dispatch({ type: "edit-note", id: "n", content: "" }));
    const area = screen.getByTestId("note-editor");
    fireEvent.change(area, { target: { value: "**bold** text" } });
    act(() => screen.getByText("elsewhere").focus());
    fireEvent.blur(area, { relatedTarget: screen.getByText("elsewhere") });
    act(() => void vi.advanceTimersByTime(60));
    expect(stored().content).toBe("**bold** text");
  });

  it("saves on a press outside before that press acts, and stays open for presses on its toolbar", () => {
    render(
      <>
        <NoteEditor />
        <button type="button">elsewhere</button>
      </>,
    );
    act(() => editing.dispatch({ type: "edit-note", id: "n", content: "" }));
    fireEvent.change(screen.getByTestId("note-editor"), { target: { value: "kept" } });
    fireEvent.pointerDown(screen.getByRole("button", { name: "Bold" }));
    expect(editing.state().editingNote).toBe("n");
    fireEvent.pointerDown(screen.getByText("elsewhere"));
    expect([stored().content, editing.state().editingNote]).toEqual(["kept", null]);
  });

  it("applies Ctrl+B to the selection and keeps the note open", () => {
    render(<NoteEditor />);
    act(() => editing.dispatch({ type: "edit-note", id: "n", content: "" }));
    const area = screen.getByTestId("note-editor") as HTMLTextAreaElement;
    fireEvent.change(area, { target: { value: "a b" } });
    area.setSelectionRange(2, 3);
    fireEvent.keyDown(area, { key: "b", ctrlKey: true });
    expect(area.value).toBe("a **b**");
    expect(editing.state().editingNote).toBe("n");
  });
});
