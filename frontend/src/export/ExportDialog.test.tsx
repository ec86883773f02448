import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useDialogStore } from "../ui/dialogStore";
import { Dialogs } from "../app/Dialogs";
import { useBoardStore } from "../boards/boardStore";
import { swatch } from "../canvas/test/fixtures";
import type { Element } from "../model";
import { flushPromises, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { makeBoard } from "../test/fakeBoards";
import { resetStores } from "../test/resetStores";
import { ExportModal, type ExportModalProps } from "./ExportModal";
import { TOOLBAR_TOOL_EVENT } from "../canvas/toolbar/tools";

const board = (): Element[] => [swatch("a", 0, 0, 100, 100), swatch("b", 900, 400, 100, 100)];

function modal(over: Partial<ExportModalProps> = {}) {
  const props: ExportModalProps = { open: true, onClose: vi.fn(), onExport: vi.fn(), elements: board(), theme: "light", images: new Map(), boardName: "B", exporting: false, preparing: false, ...over };
  render(<ExportModal {...props} />);
  return props;
}

const confirm = () => screen.getByTestId("export-confirm") as HTMLButtonElement;

describe("export dialog", () => {
  beforeEach(() => resetStores());

  it("previews the picture's size at the chosen scale and counts the elements", () => {
    modal();
    expect(screen.getByTestId("export-dimensions").textContent).toBe("1040 x 540 px");
    fireEvent.click(screen.getByTestId("export-scale-2"));
    expect(screen.getByTestId("export-dimensions").textContent).toBe("2080 x 1080 px");
    expect(screen.getByTestId("export-scale-value").textContent).toBe("2x");
    expect(screen.getByTestId("export-element-count").textContent).toBe("2");
  });

  it("JPEG shows the quality and turns transparency off; the options reach the export", () => {
    const props = modal();
    fireEvent.click(screen.getByTestId("export-transparent"));
    fireEvent.click(screen.getByTestId("export-format-jpeg"));
    const transparent = screen.getByTestId("export-transparent") as HTMLInputElement;
    expect(transparent.checked).toBe(false);
    expect(transparent.disabled).toBe(true);
    expect(screen.getByTestId("export-quality-value").textContent).toBe("92%");
    fireEvent.change(screen.getByLabelText("Quality"), { target: { value: "10" } });
    fireEvent.click(confirm());
    expect(props.onExport).toHaveBeenCalledWith(expect.objectContaining({ format: "jpeg", quality: 0.1, transparent: false, scale: 1, padding: 20 }));
  });

  it.each([
    ["idle", {}, "Export", false],
    ["exporting", { exporting: true }, "Exporting...", true],
    ["loading pictures", { preparing: true }, "Preparing images…", true],
    ["an empty board", { elements: [] }, "Export", true],
  ])("the button when %s", (_name, over, label, disabled) => {
    modal(over);
    expect(confirm().textContent).toBe(label);
    expect(confirm().disabled).toBe(disabled);
  });
});

describe("exporting the open board", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    for (const method of ["log", "info", "warn", "error"] as const) vi.spyOn(console, method).mockImplementation(() => {});
    resetStores();
    bridge = installFakeBridge().on("plugin:log|log", () => null);
    useBoardStore.getState().setCurrentBoard(makeBoard({ name: "Spring" }));
    useBoardStore.getState().setElements(board());
  });

  const openAndExport = async () => {
    render(<Dialogs />);
    act(() => document.dispatchEvent(new CustomEvent(TOOLBAR_TOOL_EVENT, { detail: { toolId: "export" } })));
    expect(screen.getByTestId("export-dialog")).toBeTruthy();
    await act(() => flushPromises(10));
    fireEvent.click(confirm());
    await act(() => flushPromises(30));
  };

  it("cancelling the save dialog keeps the export dialog open with its settings", async () => {
    bridge.on("pick_export_path", () => null);
    render(<Dialogs />);
    act(() => useDialogStore.getState().show({ kind: "export" }));
    await act(() => flushPromises(10));
    fireEvent.click(screen.getByTestId("export-scale-3"));
    fireEvent.click(confirm());
    await act(() => flushPromises(30));
    expect(bridge.callsOf("pick_export_path")[0].args).toEqual({ defaultName: "Spring.png", extension: "png" });
    expect(screen.getByTestId("export-scale-value").textContent).toBe("3x");
    expect(screen.queryByTestId("export-error")).toBeNull();
    expect(bridge.callsOf("save_export_file")).toHaveLength(0);
  });

  it("a failed export stays open and says why instead of closing as if it had worked", async () => {
    // This page has no real 2D canvas, so the render itself fails.
    bridge.on("pick_export_path", () => "/home/u/Spring.png");
    await openAndExport();
    expect(screen.getByTestId("export-dialog")).toBeTruthy();
    expect(screen.getByTestId("export-error").textContent).toBe("Export Failed: Failed to render board to canvas");
    expect(bridge.callsOf("save_export_file")).toHaveLength(0);
  });
});
