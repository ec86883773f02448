import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import type { PageRect } from "./windowCommands";

/** What the fake native side holds after the calls it got, as the real window would. */
export interface FakeWindow {
  alwaysOnTop: boolean;
  decorated: boolean;
  /** Null: the whole window. */
  shape: PageRect[] | null;
  bar: PageRect | null;
  lastSeq: number;
}

export interface WindowBridgeOptions {
  support?: unknown;
  mode?: unknown;
  /** Commands that fail, with the error text each throws. */
  failing?: Record<string, string>;
}

/**
 * A fake bridge that answers the window commands of pinning like the shell:
 * pin support, the see-through mode, the platform window service, window
 * shapes and click-through (ignoring older sequence numbers).
 */
export function installWindowBridge(options: WindowBridgeOptions = {}): { bridge: FakeBridge; win: FakeWindow; failing: Record<string, string> } {
  const failing: Record<string, string> = { ...(options.failing ?? {}) };
  const win: FakeWindow = { alwaysOnTop: false, decorated: true, shape: null, bar: null, lastSeq: 0 };
  const bridge = installFakeBridge();
  const answer = (cmd: string, fn: (args: any) => unknown) =>
    bridge.on(cmd, (args) => {
      if (cmd in failing) throw failing[cmd];
      return fn(args);
    });
  answer("get_window_pin_support", () => options.support ?? { supported: true, reason: null });
  answer("get_window_see_through_mode", () => options.mode ?? "shape");
  answer("plugin:window|set_always_on_top", (a: { value: boolean }) => {
    win.alwaysOnTop = a.value;
    return null;
  });
  answer("plugin:window|set_decorations", (a: { value: boolean }) => {
    win.decorated = a.value;
    return null;
  });
  answer("plugin:window|start_dragging", () => null);
  answer("plugin:window|internal_toggle_maximize", () => null);
  answer("set_window_shape", (a: { rects: PageRect[] | null }) => {
    win.shape = a.rects;
    return null;
  });
  answer("set_click_through", (a: { bar: PageRect | null; seq: number }) => {
    if (!Number.isInteger(a.seq)) throw "invalid type for key seq of command set_click_through";
    if (a.seq < win.lastSeq) return null;
    win.lastSeq = a.seq;
    win.bar = a.bar;
    return null;
  });
  answer("plugin:log|log", () => null);
  return { bridge, win, failing };
}

/** The messages the page logged to the native log. */
export function loggedMessages(bridge: FakeBridge): string[] {
  return bridge.callsOf("plugin:log|log").map((c) => (c.args as { message: string }).message);
}
