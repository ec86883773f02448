import { currentWindowLabel, hasBridge, invoke } from "../bridge";

/** A rectangle in page pixels, as the native window commands take it. */
export interface PageRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface PinSupport {
  supported: boolean;
  reason: string | null;
}

export type SeeThroughMode = "none" | "transparent" | "shape";

// The window commands act on the page's own window; outside the shell there
// is no bridge, and the label falls back to the only window the app has.
function windowLabel(): string {
  return hasBridge() ? currentWindowLabel() : "main";
}

/**
 * The native half of pinning: the shell's own window commands and the
 * platform window service, each one bridge call.
 */
export const windowCommands = {
  /** Fails with "malformed pin support" when `supported` is not a boolean. */
  async pinSupport(): Promise<PinSupport> {
    const answer = await invoke<unknown>("get_window_pin_support");
    const record = typeof answer === "object" && answer !== null ? (answer as Record<string, unknown>) : null;
    if (!record || typeof record.supported !== "boolean") throw new Error("malformed pin support");
    return { supported: record.supported, reason: typeof record.reason === "string" ? record.reason : null };
  },

  /** "transparent" or "shape" as answered; anything else is "none". */
  async seeThroughMode(): Promise<SeeThroughMode> {
    const answer = await invoke<unknown>("get_window_see_through_mode");
    return answer === "transparent" || answer === "shape" ? answer : "none";
  },

  async setAlwaysOnTop(value: boolean): Promise<void> {
    await invoke("plugin:window|set_always_on_top", { label: windowLabel(), value });
  },

  async setDecorations(value: boolean): Promise<void> {
    await invoke("plugin:window|set_decorations", { label: windowLabel(), value });
  },

  /** Null restores the whole window. */
  async setWindowShape(rects: PageRect[] | null): Promise<void> {
    await invoke("set_window_shape", { rects });
  },

  /** A null bar makes the whole window take the mouse again. */
  async setClickThrough(bar: PageRect | null, seq: number): Promise<void> {
    await invoke("set_click_through", { bar, seq });
  },

  async startDragging(): Promise<void> {
    await invoke("plugin:window|start_dragging", { label: windowLabel() });
  },

  async toggleMaximize(): Promise<void> {
    await invoke("plugin:window|internal_toggle_maximize", { label: windowLabel() });
  },
};

export type WindowCommands = typeof windowCommands;
