import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, installFakeBridge } from "../test/fakeBridge";
import { installFakeBoards, makeBoard, type FakeBoardDisk } from "../test/fakeBoards";
import { noteRecord, resetStores } from "../test/resetStores";
import { useAppStore } from "../boards/appStore";
import { SaveAsTemplateDialog, TemplatePicker } from "./TemplateDialogs";

let disk: FakeBoardDisk;
beforeEach(() => {
  for (const method of ["log", "info", "warn", "error"] as const) vi.spyOn(console, method).mockImplementation(() => {});
  disk = installFakeBoards(installFakeBridge());
  resetStores();
});

describe("Save as Template", () => {
  it("offers '{name} Template', refuses an invalid name, and closes after saving", async () => {
    const board = disk.add(makeBoard({ name: "Mood" }), [noteRecord("n")]);
    const onClose = vi.fn();
    render(<SaveAsTemplateDialog boardId={board.id} boardName="Mood" onClose={onClose} />);
    const input = screen.getByTestId("template-name-input") as HTMLInputElement;
    expect(input.value).toBe("Mood Template");
    fireEvent.change(input, { target: { value: "<x>" } });
    fireEvent.click(screen.getByTestId("save-template-confirm"));
    expect(screen.getByText("Board name cannot contain < or > characters")).toBeTruthy();
    fireEvent.change(input, { target: { value: "Mood Template" } });
    fireEvent.click(screen.getByTestId("save-template-confirm"));
    await act(() => flushPromises(30));
    expect(onClose).toHaveBeenCalled();
    expect(useAppStore.getState().templates.map((t) => t.name)).toEqual(["Mood Template"]);
  });

  it("shows the fallback text for a native failure and lets the user try again", async () => {
    const board = disk.add(makeBoard({ name: "Mood" }));
    disk.failNext.set("create_board", "disk full");
    render(<SaveAsTemplateDialog boardId={board.id} boardName="Mood" onClose={() => {}} />);
    fireEvent.click(screen.getByTestId("save-template-confirm"));
    await act(() => flushPromises(30));
    expect(screen.getByText("Failed to save template")).toBeTruthy();
    expect((screen.getByTestId("save-template-confirm") as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("template picker", () => {
  it("says when there are no templates, and summarises each one", async () => {
    const { unmount } = render(<TemplatePicker onClose={() => {}} />);
    expect(screen.getByTestId("template-picker-empty")).toBeTruthy();
    unmount();
    const template = disk.add(makeBoard({ name: "Grid Template", isTemplate: true }), [noteRecord("a"), noteRecord("b")]);
    useAppStore.getState().setBoards(disk.list);
    render(<TemplatePicker onClose={() => {}} />);
    await act(() => flushPromises(20));
    expect(screen.getByTestId(`use-template-${template.id}`).textContent).toContain("2 notes");
  });
});
