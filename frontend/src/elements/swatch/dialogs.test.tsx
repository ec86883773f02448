import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useBoardStore } from "../../boards/boardStore";
import { editing } from "../editing/editingStore";
import { validateElement, type Element } from "../../model/element";
import type { ColumnElement } from "../../model/column";
import { HexColorDialog, HEX_INVALID_MESSAGE } from "./HexColorDialog";
import { saveTitle } from "./operations";
import { TitleDialog } from "./TitleDialog";

const el = (raw: Record<string, unknown>) => validateElement({ x: 0, y: 0, rotation: 0, zIndex: 1, ...raw });
const swatch = (extra: Record<string, unknown> = {}) => el({ id: "s", type: "swatch", width: 80, height: 80, color: "#2c7a7b", ...extra });
const todo = (extra: Record<string, unknown> = {}) =>
  el({ id: "t", type: "todo", width: 300, height: 80, items: [{ id: "a", text: "a", completed: false }, { id: "b", text: "b", completed: false }], ...extra });
const get = (id: string) => useBoardStore.getState().elements.find((e) => e.id === id) as Element & { title?: string; height: number; y: number };

afterEach(() => act(() => editing.dispatch({ type: "close-all" })));

describe("the title dialog", () => {
  const submit = (text: string) => {
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: text } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
  };

  it("adds a title to a to-do, growing it by the title bar, and takes it away again", () => {
    useBoardStore.getState().setElements([todo()]);
    render(<TitleDialog />);
    act(() => editing.dispatch({ type: "edit-title", id: "t" }));
    expect(screen.getByRole("dialog", { name: "Add Title" })).toBeTruthy();
    expect((screen.getByLabelText("Title") as HTMLInputElement).placeholder).toBe("Enter title...");
    submit("Errands");
    expect([get("t").title, get("t").height]).toEqual(["Errands", 108]);
    expect(screen.queryByRole("dialog")).toBeNull();
    act(() => editing.dispatch({ type: "edit-title", id: "t" }));
    const field = screen.getByLabelText("Title") as HTMLInputElement;
    expect([screen.getByRole("dialog").getAttribute("aria-label"), field.selectionStart, field.selectionEnd]).toEqual(["Edit Title", 0, 7]);
    submit("");
    expect([get("t").title, get("t").height]).toEqual([undefined, 80]);
  });

  it("closes on Cancel without a change", () => {
    useBoardStore.getState().setElements([swatch({ title: "Teal" })]);
    render(<TitleDialog />);
    act(() => editing.dispatch({ type: "edit-title", id: "s" }));
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: "Other" } });
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(get("s").title).toBe("Teal");
  });

  it("stacks a column's rows again when a child gets a label, growing the column", () => {
    const column = el({ id: "c", type: "column", x: 0, y: 0, width: 400, height: 200, title: "", children: ["s", "u"], padding: 16, titleFontSize: 18 }) as ColumnElement;
    // Rows at 44 (80 high) and 132: a label band of 28 moves both down.
    const first = swatch({ x: 16, y: 44, width: 368, height: 80 });
    const second = swatch({ id: "u", x: 16, y: 132, width: 368, height: 80 });
    useBoardStore.getState().setElements([column, first, second]);
    saveTitle("s", "Label");
    expect([get("s").y, get("u").y, get("c").height]).toEqual([72, 160, 256]);
    expect(get("s").title).toBe("Label");
  });
});

describe("the hex colour dialog", () => {
  beforeEach(() => useBoardStore.getState().setElements([swatch()]));
  const open = () => {
    render(<HexColorDialog />);
    act(() => editing.dispatch({ type: "edit-hex", id: "s", color: "#2c7a7b" }));
    return screen.getByLabelText("Hex color value") as HTMLInputElement;
  };
  const save = () => screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;

  it("reads three digits without # as valid and saves the six-digit form", () => {
    const field = open();
    expect(field.value).toBe("#2c7a7b");
    fireEvent.change(field, { target: { value: "F00" } });
    expect([field.value, save().disabled, screen.getByTestId("hex-preview").style.background]).toEqual(["#F00", false, "rgb(255, 0, 0)"]);
    fireEvent.keyDown(field, { key: "Enter" });
    expect((get("s") as unknown as { color: string }).color).toBe("#ff0000");
  });

  it("refuses # and five digits, says why, and keeps the old colour in the preview", () => {
    const field = open();
    fireEvent.change(field, { target: { value: "#12345" } });
    expect([save().disabled, field.getAttribute("aria-invalid"), !!screen.getByText(HEX_INVALID_MESSAGE)]).toEqual([true, "true", true]);
    expect(screen.getByTestId("hex-preview").style.background).toBe("rgb(44, 122, 123)");
    fireEvent.keyDown(field, { key: "Enter" });
    expect((get("s") as unknown as { color: string }).color).toBe("#2c7a7b");
  });
});

describe("keys inside the editing dialogs", () => {
  it("stay in the dialog, except Escape, which closes it", () => {
    useBoardStore.getState().setElements([swatch()]);
    const heard: string[] = [];
    const listen = (e: KeyboardEvent) => heard.push(e.key);
    window.addEventListener("keydown", listen);
    render(<TitleDialog />);
    act(() => editing.dispatch({ type: "edit-title", id: "s" }));
    for (const target of [screen.getByLabelText("Title"), screen.getByRole("button", { name: "Save" })]) {
      fireEvent.keyDown(target, { key: "Delete" });
      fireEvent.keyDown(target, { key: "n" });
    }
    expect(heard).toEqual([]);
    fireEvent.keyDown(screen.getByRole("button", { name: "Cancel" }), { key: "Escape" });
    expect(editing.state().editingTitle).toBeNull();
    window.removeEventListener("keydown", listen);
  });
});
