import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../boards/appStore";
import { notifications } from "../notifications/notifications";
import { flushPromises } from "../test/fakeBridge";
import { resetStores } from "../test/resetStores";
import { PIN_TEXTS, readPersistedPin, resetWindowPinStoreForTests, togglePinWindow, useWindowPinStore } from "./windowPinStore";
import { installWindowBridge, loggedMessages, type WindowBridgeOptions } from "./windowTestBridge";

const pin = () => useWindowPinStore.getState();

/** A new page: stores start over from local storage, with the given native answers. */
function startPage(options: WindowBridgeOptions = {}) {
  resetStores();
  resetWindowPinStoreForTests();
  return installWindowBridge(options);
}

async function settle() {
  await flushPromises(20);
}

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
});

describe("the stored pin", () => {
  it.each([
    ["true", true],
    ["false", false],
    ["TRUE", false],
    ["1", false],
    [null, false],
  ])("reads %j as pinned: %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem("quenza-window-pin", stored);
    expect(readPersistedPin()).toBe(expected);
  });

  it("reads a storage that refuses as unpinned", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(readPersistedPin()).toBe(false);
  });
});

describe("the start-up check", () => {
  it.each([
    { name: "supported, shape", options: {}, support: { supported: true, reason: null }, seeThrough: "shape" },
    { name: "supported, transparent", options: { mode: "transparent" }, support: { supported: true, reason: null }, seeThrough: "transparent" },
    { name: "supported, another mode", options: { mode: "blur" }, support: { supported: true, reason: null }, seeThrough: "none" },
    { name: "Wayland", options: { support: { supported: false, reason: "wayland" } }, support: { supported: false, reason: "wayland" }, seeThrough: "none" },
    { name: "malformed answer", options: { support: { supported: "yes" } }, support: { supported: false, reason: "unknown" }, seeThrough: "none" },
    { name: "failing check", options: { failing: { get_window_pin_support: "boom" } }, support: { supported: false, reason: "unknown" }, seeThrough: "none" },
    { name: "failing mode", options: { failing: { get_window_see_through_mode: "boom" } }, support: { supported: true, reason: null }, seeThrough: "none" },
  ])("$name", async ({ options, support, seeThrough }) => {
    const { bridge } = startPage(options as WindowBridgeOptions);
    await pin().init();
    expect(pin().support).toEqual(support);
    expect(pin().seeThrough).toBe(seeThrough);
    expect(bridge.callsOf("get_window_see_through_mode")).toHaveLength(support.supported ? 1 : 0);
    await settle();
    const logged = loggedMessages(bridge).join("\n");
    if (!support.supported && support.reason === "unknown") expect(logged).toContain("Could not determine whether the window can be pinned");
    if ("failing" in options && "get_window_see_through_mode" in (options.failing ?? {})) expect(logged).toContain("Could not tell how the window can be see-through");
  });

  it("runs once per page", async () => {
    const { bridge } = startPage();
    const first = pin().init();
    expect(pin().init()).toBe(first);
    await first;
    await pin().init();
    expect(bridge.callsOf("get_window_pin_support")).toHaveLength(1);
  });

  it("restores a stored pin once support is confirmed: on top, no title bar", async () => {
    localStorage.setItem("quenza-window-pin", "true");
    const { win } = startPage();
    expect(pin().persisted).toBe(true);
    await pin().init();
    expect(pin()).toMatchObject({ applied: true, persisted: true, busy: false });
    expect(win).toMatchObject({ alwaysOnTop: true, decorated: false });
  });

  it.each([
    ["unsupported", { support: { supported: false, reason: "wayland" } }],
    ["unknown", { failing: { get_window_pin_support: "boom" } }],
  ])("keeps a stored pin but does not apply it when support is %s", async (_name, options) => {
    localStorage.setItem("quenza-window-pin", "true");
    const { bridge, win } = startPage(options as WindowBridgeOptions);
    await pin().init();
    expect(pin().applied).toBe(false);
    expect(bridge.callsOf("plugin:window|set_always_on_top")).toHaveLength(0);
    expect(win.decorated).toBe(true);
    expect(localStorage.getItem("quenza-window-pin")).toBe("true");
  });

  it("leaves the window unpinned when the stored pin cannot be restored", async () => {
    localStorage.setItem("quenza-window-pin", "true");
    const { bridge, win } = startPage({ failing: { "plugin:window|set_always_on_top": "no window manager" } });
    await pin().init();
    expect(pin()).toMatchObject({ applied: false, busy: false });
    expect(win.decorated).toBe(true);
    await settle();
    expect(loggedMessages(bridge).join("\n")).toContain("Could not restore the pinned window");
  });

  it("keeps a toggle out while it restores the pin", async () => {
    localStorage.setItem("quenza-window-pin", "true");
    const { bridge } = startPage();
    let release!: () => void;
    bridge.on("plugin:window|set_always_on_top", () => new Promise<null>((resolve) => (release = () => resolve(null))));
    const init = pin().init();
    await settle();
    expect(await pin().toggle()).toBe("busy");
    release();
    await init;
    expect(pin().applied).toBe(true);
  });
});

describe("toggling the pin", () => {
  it.each([
    ["support unknown", () => {}, "checking"],
    ["unsupported", () => useWindowPinStore.setState({ support: { supported: false, reason: "wayland" } }), "unsupported"],
    ["busy", () => useWindowPinStore.setState({ support: { supported: true, reason: null }, busy: true }), "busy"],
  ])("answers without touching the window while %s", async (_name, arrange, outcome) => {
    const { bridge } = startPage();
    arrange();
    expect(await pin().toggle()).toBe(outcome);
    expect(bridge.callsOf("plugin:window|set_always_on_top")).toHaveLength(0);
  });

  it("pins and unpins: on top and title bar follow, the pin is stored, unpinning clears click-through", async () => {
    const { win } = startPage();
    await pin().init();
    expect(await pin().toggle()).toBe("pinned");
    expect(pin()).toMatchObject({ applied: true, persisted: true, busy: false });
    expect(win).toMatchObject({ alwaysOnTop: true, decorated: false });
    expect(localStorage.getItem("quenza-window-pin")).toBe("true");

    pin().setClickThrough(true);
    expect(pin().clickThrough).toBe(true);

    expect(await pin().toggle()).toBe("unpinned");
    expect(pin()).toMatchObject({ applied: false, persisted: false, clickThrough: false, busy: false });
    expect(win).toMatchObject({ alwaysOnTop: false, decorated: true });
    expect(localStorage.getItem("quenza-window-pin")).toBe("false");
  });

  it.each([
    ["pinning", false],
    ["unpinning", true],
  ])("changes nothing when always-on-top fails while %s, and says so", async (_name, pinnedBefore) => {
    const { bridge, win, failing } = startPage();
    await pin().init();
    if (pinnedBefore) await pin().toggle();
    const stored = localStorage.getItem("quenza-window-pin");
    const decorationCalls = bridge.callsOf("plugin:window|set_decorations").length;
    useWindowPinStore.setState({ clickThrough: pinnedBefore });
    failing["plugin:window|set_always_on_top"] = "not allowed";
    const error = vi.spyOn(notifications, "error").mockReturnValue("");
    expect(await togglePinWindow()).toBe("failed");
    expect(pin()).toMatchObject({ applied: pinnedBefore, persisted: pinnedBefore, clickThrough: pinnedBefore, busy: false });
    expect(win.decorated).toBe(!pinnedBefore);
    expect(bridge.callsOf("plugin:window|set_decorations")).toHaveLength(decorationCalls);
    expect(localStorage.getItem("quenza-window-pin")).toBe(stored);
    expect(error).toHaveBeenCalledWith("Could not change whether the window stays on top");
    await settle();
    expect(loggedMessages(bridge).join("\n")).toContain("Could not change always-on-top");
  });

  it("stays pinned when the title bar cannot go, and tells the user only when it cannot come back", async () => {
    const { bridge, failing } = startPage();
    await pin().init();
    failing["plugin:window|set_decorations"] = "no decorations";
    const error = vi.spyOn(notifications, "error").mockReturnValue("");

    expect(await pin().toggle()).toBe("pinned");
    expect(pin()).toMatchObject({ applied: true, busy: false });
    expect(error).not.toHaveBeenCalled();

    expect(await pin().toggle()).toBe("unpinned");
    expect(pin()).toMatchObject({ applied: false, busy: false });
    expect(error).toHaveBeenCalledWith("Could not restore the window title bar");
    await settle();
    expect(loggedMessages(bridge).filter((m) => m.includes("Could not change the window title bar"))).toHaveLength(2);
  });

  it("lets one of two overlapping toggles through", async () => {
    startPage();
    await pin().init();
    const [a, b] = await Promise.all([pin().toggle(), pin().toggle()]);
    expect([a, b]).toEqual(["pinned", "busy"]);
  });

  it.each([
    ["unsupported on Wayland", { support: { supported: false, reason: "wayland" } }, PIN_TEXTS.unsupportedWayland],
    ["unsupported for another reason", { support: { supported: false, reason: "x" } }, PIN_TEXTS.unsupported],
    ["not yet known", null, PIN_TEXTS.stillChecking],
  ])("tells the user when pinning is %s", async (_name, options, text) => {
    startPage((options ?? {}) as WindowBridgeOptions);
    if (options) await pin().init();
    const info = vi.spyOn(notifications, "info").mockReturnValue("");
    await togglePinWindow();
    expect(info).toHaveBeenCalledWith(text);
  });
});

describe("requesting click-through", () => {
  it.each([
    { name: "pinned with a see-through mode", state: { applied: true, seeThrough: "shape" }, expected: true },
    { name: "not pinned", state: { applied: false, seeThrough: "shape" }, expected: false },
    { name: "no see-through mode", state: { applied: true, seeThrough: "none" }, expected: false },
  ] as const)("takes effect only when $name", ({ state, expected }) => {
    startPage();
    useWindowPinStore.setState(state);
    pin().setClickThrough(true);
    expect(pin().clickThrough).toBe(expected);
    pin().setClickThrough(false);
    expect(pin().clickThrough).toBe(false);
  });
});

describe("a page reload", () => {
  it("starts unpinned in normal layout unless a pin was stored, which is restored", async () => {
    startPage();
    await pin().init();
    await pin().toggle();
    useAppStore.getState().setCompactMode(true);
    pin().setClickThrough(true);

    const { bridge, win } = startPage();
    expect(useAppStore.getState().compactMode).toBe(false);
    expect(pin()).toMatchObject({ support: null, applied: false, clickThrough: false, persisted: true });
    await pin().init();
    expect(bridge.callsOf("get_window_pin_support")).toHaveLength(1);
    expect(pin()).toMatchObject({ applied: true, clickThrough: false });
    expect(win).toMatchObject({ alwaysOnTop: true, decorated: false });
  });
});
