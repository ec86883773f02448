import { create } from "zustand";
import { createBridgedLogger } from "../logging/logger";
import { notifications } from "../notifications/notifications";
import { LOCAL_KEYS, readText, writeText } from "../settings/localKeys";
import { windowCommands, type PinSupport, type SeeThroughMode } from "./windowCommands";

const logger = createBridgedLogger({ module: "WindowPin" });

export const PIN_TEXTS = {
  unsupportedWayland: "Not available on Wayland; use your window manager's keep-above",
  unsupported: "Keeping the window on top is not available here",
  stillChecking: "Still checking whether this window can be kept on top",
  shortcut: "Ctrl/Cmd+Shift+P",
} as const;

export type ToggleOutcome = "checking" | "unsupported" | "busy" | "failed" | "pinned" | "unpinned";

export interface WindowPinState {
  /** Whether the window can be kept on top; null while unknown. */
  support: PinSupport | null;
  seeThrough: SeeThroughMode;
  /** Whether click-through is requested. */
  clickThrough: boolean;
  /** The pin state to restore at start. */
  persisted: boolean;
  /** Whether the window is pinned now. */
  applied: boolean;
  /** A pin change is in progress. */
  busy: boolean;

  init(): Promise<void>;
  toggle(): Promise<ToggleOutcome>;
  setClickThrough(on: boolean): void;
}

/** Only the exact text "true" counts; a storage that refuses reads as unpinned. */
export function readPersistedPin(): boolean {
  return readText(LOCAL_KEYS.windowPin) === "true";
}

export function unsupportedText(reason: string | null | undefined): string {
  return reason === "wayland" ? PIN_TEXTS.unsupportedWayland : PIN_TEXTS.unsupported;
}

// The start-up check runs once per page; a reload starts a new page and
// with it a new check.
let initRun: Promise<void> | null = null;

export function initialWindowPinState() {
  return {
    support: null as PinSupport | null,
    seeThrough: "none" as SeeThroughMode,
    clickThrough: false,
    persisted: readPersistedPin(),
    applied: false,
    busy: false,
  };
}

/**
 * The title bar follows the pin. A failure leaves the pin as it is; only a
 * title bar that could not come back is worth telling the user about.
 */
async function applyTitleBar(pinned: boolean): Promise<void> {
  try {
    await windowCommands.setDecorations(!pinned);
  } catch (error) {
    logger.warn("Could not change the window title bar", error);
    if (!pinned) notifications.error("Could not restore the window title bar");
  }
}

export const useWindowPinStore = create<WindowPinState>()((set, get) => ({
  ...initialWindowPinState(),

  init() {
    initRun ??= (async () => {
      let support: PinSupport;
      try {
        support = await windowCommands.pinSupport();
      } catch (error) {
        logger.warn("Could not determine whether the window can be pinned", error);
        support = { supported: false, reason: "unknown" };
      }
      set({ support });
      if (!support.supported) return;

      try {
        const mode = await windowCommands.seeThroughMode();
        if (mode !== "none") set({ seeThrough: mode });
      } catch (error) {
        logger.warn("Could not tell how the window can be see-through", error);
      }

      if (!get().persisted || get().applied || get().busy) return;
      // Restoring is a pin change like the user's: a toggle meanwhile waits its turn.
      set({ busy: true });
      try {
        await windowCommands.setAlwaysOnTop(true);
      } catch (error) {
        logger.warn("Could not restore the pinned window", error);
        set({ busy: false });
        return;
      }
      set({ applied: true });
      await applyTitleBar(true);
      set({ busy: false });
    })();
    return initRun;
  },

  async toggle() {
    const { support, busy, applied } = get();
    if (support === null) return "checking";
    if (!support.supported) return "unsupported";
    if (busy) return "busy";
    const pinned = !applied;
    set({ busy: true });
    try {
      await windowCommands.setAlwaysOnTop(pinned);
    } catch (error) {
      logger.error("Could not change always-on-top", error);
      set({ busy: false });
      return "failed";
    }
    writeText(LOCAL_KEYS.windowPin, pinned ? "true" : "false");
    set(pinned ? { applied: true, persisted: true } : { applied: false, persisted: false, clickThrough: false });
    await applyTitleBar(pinned);
    set({ busy: false });
    return pinned ? "pinned" : "unpinned";
  },

  setClickThrough(on) {
    const { applied, seeThrough } = get();
    set({ clickThrough: on && applied && seeThrough !== "none" });
  },
}));

/** The user's pin action (pin button, Ctrl+Shift+P): toggles and tells what came of it. */
export async function togglePinWindow(): Promise<ToggleOutcome> {
  const outcome = await useWindowPinStore.getState().toggle();
  switch (outcome) {
    case "unsupported":
      notifications.info(unsupportedText(useWindowPinStore.getState().support?.reason));
      break;
    case "checking":
      notifications.info(PIN_TEXTS.stillChecking);
      break;
    case "failed":
      notifications.error("Could not change whether the window stays on top");
      break;
  }
  return outcome;
}

/** A new page: the store starts over from the stored pin, and the start-up check may run again. */
export function resetWindowPinStoreForTests(): void {
  initRun = null;
  useWindowPinStore.setState(initialWindowPinState());
}
