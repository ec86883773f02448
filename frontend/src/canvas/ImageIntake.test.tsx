import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { AdapterProvider, createDesktopAdapters } from "../adapters";
import { useBoardStore } from "../boards/boardStore";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { makeBoard } from "../test/fakeBoards";
import { resetStores } from "../test/resetStores";
import { ImageIntake } from "./ImageIntake";

let bridge: FakeBridge;

function renderIntake(readOnly: boolean, elements: unknown[] = []) {
  useBoardStore.setState({
    currentBoard: makeBoard({ name: "Pictures" }),
    isLoading: false,
    elements: elements as never,
    sharedBoardAccess: readOnly ? ({ readOnly: true } as never) : null,
  });
  return render(
    <AdapterProvider adapters={createDesktopAdapters()}>
      <ImageIntake />
    </AdapterProvider>,
  );
}

beforeEach(() => {
  resetStores();
  bridge = installFakeBridge();
});
afterEach(() => resetStores());

describe("the empty-board prompt", () => {
  it.each([
    [false, "Drop images here, or paste with Ctrl+V.", true],
    [true, "You have view-only access to this board.", false],
  ])("read-only %s says %s", (readOnly, text, button) => {
    renderIntake(readOnly);
    expect(screen.getByText("Nothing on this board yet")).toBeTruthy();
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Choose files" }) !== null).toBe(button);
    expect((screen.getByLabelText("Upload images") as HTMLInputElement).disabled).toBe(readOnly);
  });

  it("tells a touch screen to use the Image button", () => {
    const original = window.matchMedia;
    window.matchMedia = ((query: string) => ({
      matches: query === "(pointer: coarse)",
      media: query,
      addEventListener() {},
      removeEventListener() {},
    })) as unknown as typeof window.matchMedia;
    try {
      renderIntake(false);
      expect(screen.getByText("Use the Image button in the toolbar.")).toBeTruthy();
    } finally {
      window.matchMedia = original;
    }
  });

  it("does not call a board empty whose elements could not be shown", () => {
    renderIntake(false);
    act(() => useBoardStore.setState({ keptAsideElements: [{ id: "x", type: "note" }] }));
    expect(screen.queryByTestId("empty-board-prompt")).toBeNull();
  });

  it("goes once the board has an element", () => {
    renderIntake(false, [{ id: "n1", type: "note", x: 0, y: 0, width: 10, height: 10, rotation: 0, zIndex: 1 }]);
    expect(screen.queryByTestId("empty-board-prompt")).toBeNull();
  });
});

describe("the drop overlay", () => {
  it("shows from the shell's drag-enter until its drag-leave", async () => {
    renderIntake(false);
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(bridge.listenerCount("quenza://drag-enter")).toBe(1);
    act(() => bridge.emitEvent("quenza://drag-enter", { paths: ["/a.png"], position: { x: 1, y: 2 } }));
    expect(screen.getByTestId("drop-overlay").textContent).toBe("Drop images here");
    act(() => bridge.emitEvent("quenza://drag-leave", null));
    expect(screen.queryByTestId("drop-overlay")).toBeNull();
  });
});
