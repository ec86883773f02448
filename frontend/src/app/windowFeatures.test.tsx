import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { AdapterProvider, createDesktopAdapters } from "../adapters";
import { App } from "./App";
import { useAppStore } from "../boards/appStore";
import { useBoardStore } from "../boards/boardStore";
import { note } from "../canvas/test/fixtures";
import type { Element } from "../model";
import { notifications } from "../notifications/notifications";
import { flushPromises } from "../test/fakeBridge";
import { resetStores } from "../test/resetStores";
import { CompactBar } from "../window/CompactBar";
import { pinTooltip } from "../window/PinButton";
import { useWindowFeatures } from "./useWindowFeatures";
import type { PageRect } from "../window/windowCommands";
import { PIN_TEXTS, resetWindowPinStoreForTests, useWindowPinStore } from "../window/windowPinStore";
import { installWindowBridge, type WindowBridgeOptions } from "../window/windowTestBridge";

const BAR_BOX = { x: 880, y: 0, width: 120, height: 32 };

function mockLayout(narrow = false) {
  vi.stubGlobal("matchMedia", (query: string) => ({
    matches: query === "(max-width: 767px)" ? narrow : false,
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  }));
  // jsdom lays nothing out: the compact bar gets a box of its own.
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const box = this.getAttribute("data-testid") === "compact-bar" ? BAR_BOX : { x: 0, y: 0, width: 0, height: 0 };
    return { ...box, left: box.x, top: box.y, right: box.x + box.width, bottom: box.y + box.height, toJSON: () => box } as DOMRect;
  });
}

/** Animation frames that run when the test says so. */
function manualFrames() {
  const queue = new Map<number, FrameRequestCallback>();
  let next = 1;
  vi.stubGlobal("requestAnimationFrame", (fn: FrameRequestCallback) => {
    queue.set(next, fn);
    return next++;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => queue.delete(id));
  return () => {
    const due = [...queue.values()];
    queue.clear();
    for (const fn of due) fn(0);
  };
}

/** A new page with these native answers. */
function startPage(options: WindowBridgeOptions = {}) {
  resetStores();
  resetWindowPinStoreForTests();
  const native = installWindowBridge(options);
  native.bridge.on("list_boards", () => []).on("plugin:app|version", () => "0.8.15");
  return native;
}

function openBoard(elements: Element[]) {
  act(() =>
    useBoardStore.getState().loadBoard({
      board: { id: "00000000-0000-4000-8000-00000000f00d", name: "Reference", createdAt: "", updatedAt: "" },
      elements,
      viewport: { zoom: 1, panX: 0, panY: 0 },
    }),
  );
}

async function settle() {
  await act(async () => {
    await flushPromises(20);
  });
}

const pinKey = () => fireEvent.keyDown(window, { key: "P", code: "KeyP", ctrlKey: true, shiftKey: true });
const compactKey = () => fireEvent.keyDown(window, { key: "M", code: "KeyM", ctrlKey: true, shiftKey: true });
const hiddenWrapper = (testId: string) => screen.getByTestId(testId).closest(".hidden");

function renderApp() {
  return render(
    <AdapterProvider adapters={createDesktopAdapters()}>
      <App />
    </AdapterProvider>,
  );
}

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
});

describe("the pin button's tooltip", () => {
  it.each([
    [null, false, "Checking whether this window can be kept on top…"],
    [{ supported: false, reason: "wayland" }, false, PIN_TEXTS.unsupportedWayland],
    [{ supported: false, reason: "unknown" }, false, PIN_TEXTS.unsupported],
    [{ supported: true, reason: null }, false, "Pin window on top (Ctrl/Cmd+Shift+P)"],
    [{ supported: true, reason: null }, true, "Pinned on top (Ctrl/Cmd+Shift+P to unpin)"],
  ])("for support %j, pinned %s: %s", (support, pinned, text) => {
    expect(pinTooltip(support, pinned)).toBe(text);
  });
});

// The first render of the whole app loads its lazily imported parts, which
// takes a while on a loaded machine.
const APP_TEST = { timeout: 30_000 };

describe("pinning in the app", APP_TEST, () => {
  it("pins an empty board into compact layout without see-through, and unpinning brings it all back", async () => {
    mockLayout();
    const { win, bridge } = startPage();
    renderApp();
    openBoard([]);
    await settle();
    const button = screen.getByRole("button", { name: "Keep window on top" });
    expect(button.getAttribute("aria-pressed")).toBe("false");
    expect(button.hasAttribute("aria-disabled")).toBe(false);

    fireEvent.click(button);
    await settle();
    expect(win).toMatchObject({ alwaysOnTop: true, decorated: false });
    const bar = screen.getByRole("toolbar", { name: "Compact mode" });
    expect(bar.getAttribute("data-testid")).toBe("compact-bar");
    expect(bar.querySelector('[aria-label="Transparent to mouse"]')).toBeNull();
    expect(bar.querySelector('[aria-label="Exit compact mode"]')).toBeNull();
    expect(screen.queryByTestId("canvas-footer")).toBeNull();
    expect(hiddenWrapper("app-header")).not.toBeNull();
    expect(screen.getByRole("button", { name: "Keep window on top" }).getAttribute("aria-pressed")).toBe("true");
    // The window stays whole: only the page's own start-up restore went out.
    expect(bridge.callsOf("set_window_shape").map((c) => c.args)).toEqual([{ rects: null }]);

    pinKey();
    await settle();
    expect(win).toMatchObject({ alwaysOnTop: false, decorated: true });
    expect(screen.queryByTestId("compact-bar")).toBeNull();
    expect(hiddenWrapper("app-header")).toBeNull();
    expect(screen.getByTestId("canvas-footer")).toBeTruthy();
  });

  it("offers click-through once the pinned board has elements, and unpinning clears it and gives the window back the mouse", async () => {
    mockLayout();
    const { win } = startPage();
    renderApp();
    openBoard([note("a", 0, 0)]);
    await settle();
    pinKey();
    await settle();
    const toggle = screen.getByRole("button", { name: "Transparent to mouse" });
    expect(toggle.getAttribute("aria-pressed")).toBe("false");
    fireEvent.click(toggle);
    await settle();
    expect(useWindowPinStore.getState().clickThrough).toBe(true);
    expect(screen.getByRole("button", { name: "Transparent to mouse" }).getAttribute("aria-pressed")).toBe("true");
    expect(win.bar).toEqual(BAR_BOX);

    pinKey();
    await settle();
    expect(useWindowPinStore.getState().clickThrough).toBe(false);
    expect(win).toMatchObject({ bar: null, shape: null, alwaysOnTop: false, decorated: true });
  });

  it("drops click-through when the last element goes, and does not bring it back with the next one", async () => {
    mockLayout();
    const { win } = startPage();
    renderApp();
    openBoard([note("a", 0, 0)]);
    await settle();
    pinKey();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Transparent to mouse" }));
    await settle();
    expect(win.bar).toEqual(BAR_BOX);

    act(() => useBoardStore.getState().setElements([]));
    await settle();
    expect(win.bar).toBeNull();
    expect(useWindowPinStore.getState().clickThrough).toBe(false);
    expect(screen.queryByRole("button", { name: "Transparent to mouse" })).toBeNull();

    act(() => useBoardStore.getState().setElements([note("b", 0, 0)]));
    await settle();
    expect(useWindowPinStore.getState().clickThrough).toBe(false);
  });

  it("on Wayland dims the pin button, and pressing it or the shortcut only says why", async () => {
    mockLayout();
    const { bridge } = startPage({ support: { supported: false, reason: "wayland" } });
    const info = vi.spyOn(notifications, "info").mockReturnValue("");
    renderApp();
    openBoard([]);
    await settle();
    const button = screen.getByRole("button", { name: "Keep window on top" });
    expect(button.getAttribute("aria-disabled")).toBe("true");
    expect(button.style.opacity).toBe("0.5");
    fireEvent.click(button);
    await settle();
    const input = document.createElement("input");
    document.body.appendChild(input);
    fireEvent.keyDown(input, { key: "P", code: "KeyP", ctrlKey: true, shiftKey: true });
    await settle();
    expect(info.mock.calls).toEqual([[PIN_TEXTS.unsupportedWayland], [PIN_TEXTS.unsupportedWayland]]);
    expect(bridge.callsOf("plugin:window|set_always_on_top")).toHaveLength(0);
    expect(screen.queryByTestId("compact-bar")).toBeNull();
  });

  it("moves the window by its compact bar, maximises on a double press, and leaves presses on its buttons alone", async () => {
    mockLayout();
    const { bridge } = startPage();
    renderApp();
    await settle();
    compactKey();
    const bar = screen.getByTestId("compact-bar");
    fireEvent.mouseDown(bar, { button: 0, detail: 1 });
    fireEvent.mouseDown(bar, { button: 0, detail: 2 });
    fireEvent.mouseDown(bar, { button: 2, detail: 1 });
    fireEvent.mouseDown(screen.getByRole("button", { name: "Exit compact mode" }), { button: 0, detail: 1 });
    await settle();
    expect(bridge.callsOf("plugin:window|start_dragging")).toHaveLength(1);
    expect(bridge.callsOf("plugin:window|internal_toggle_maximize")).toHaveLength(1);
  });
});

describe("compact mode in the app", APP_TEST, () => {
  it.each([
    ["a wide window reopens the sidebar", false, true],
    ["a narrow window keeps it closed", true, false],
  ])("closes the sidebar; leaving it on %s", async (_name, narrow, reopened) => {
    mockLayout(narrow);
    startPage();
    renderApp();
    await settle();
    act(() => useAppStore.setState({ sidebarOpen: !narrow }));
    compactKey();
    expect(useAppStore.getState()).toMatchObject({ compactMode: true, sidebarOpen: false });
    act(() => useAppStore.getState().toggleSidebar());
    expect(useAppStore.getState().sidebarOpen).toBe(false);
    expect(screen.getByTestId("compact-bar")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Exit compact mode" }));
    expect(useAppStore.getState()).toMatchObject({ compactMode: false, sidebarOpen: reopened });
    expect(screen.queryByTestId("compact-bar")).toBeNull();
  });

  it("works from a text field", async () => {
    mockLayout();
    startPage();
    renderApp();
    await settle();
    const input = document.createElement("textarea");
    document.body.appendChild(input);
    fireEvent.keyDown(input, { key: "M", code: "KeyM", ctrlKey: true, shiftKey: true });
    expect(useAppStore.getState().compactMode).toBe(true);
  });
});

describe("a reload of the page", APP_TEST, () => {
  it("comes back pinned from the stored pin, but neither in compact mode nor click-through", async () => {
    mockLayout();
    startPage();
    const first = renderApp();
    openBoard([note("a", 0, 0)]);
    await settle();
    pinKey();
    compactKey();
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Transparent to mouse" }));
    await settle();
    first.unmount();

    const { win } = startPage();
    win.alwaysOnTop = false; // the window of a new run
    renderApp();
    await settle();
    expect(useAppStore.getState().compactMode).toBe(false);
    expect(useWindowPinStore.getState()).toMatchObject({ applied: true, clickThrough: false });
    expect(win).toMatchObject({ alwaysOnTop: true, decorated: false });
    expect(screen.getByTestId("compact-bar")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Exit compact mode" })).toBeNull();
  });
});

describe("shape see-through", () => {
  let report: ((rects: PageRect[], canvas: DOMRect) => void) | null = null;
  function Harness() {
    const { flags, onSeeThroughRects } = useWindowFeatures();
    report = onSeeThroughRects;
    return <Tooltip.Provider>{flags.compactLayout && <CompactBar />}</Tooltip.Provider>;
  }
  const canvasAt = { left: 0, top: 48 } as DOMRect;
  const el = { x: 100, y: 100, width: 200, height: 150 };

  async function pinnedHarness(elements: Element[]) {
    mockLayout();
    const runFrames = manualFrames();
    const native = startPage();
    render(<Harness />);
    openBoard(elements);
    await settle();
    await act(async () => {
      await useWindowPinStore.getState().toggle();
    });
    await settle();
    const frame = async (rects: PageRect[]) => {
      act(() => report!(rects, canvasAt));
      act(() => runFrames());
      await settle();
    };
    const shapes = () => native.bridge.callsOf("set_window_shape").map((c) => (c.args as { rects: PageRect[] | null }).rects);
    return { ...native, frame, shapes };
  }

  it("sends the first shape when the first element arrives and the whole window when the last one goes", async () => {
    const { frame, shapes, win } = await pinnedHarness([]);
    await frame([el]);
    expect(shapes()).toEqual([null]); // nothing to see through yet: the canvas's reports are ignored

    act(() => useBoardStore.getState().setElements([note("a", 100, 52)]));
    await frame([el]);
    expect(win.shape).toEqual([BAR_BOX, { ...el, y: 148 }]);

    act(() => useBoardStore.getState().setElements([]));
    await settle();
    expect(win.shape).toBeNull();
    expect(shapes()).toEqual([null, [BAR_BOX, { ...el, y: 148 }], null]);
  });

  it("sends identical consecutive shapes once, and restores the window on unpinning", async () => {
    const { frame, shapes, win } = await pinnedHarness([note("a", 0, 0)]);
    await frame([el]);
    await frame([el]);
    await frame([el]);
    expect(shapes()).toHaveLength(2);
    await act(async () => {
      await useWindowPinStore.getState().toggle();
    });
    await settle();
    expect(win).toMatchObject({ shape: null, decorated: true });
  });
});
