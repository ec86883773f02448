import { hasBridge, invoke } from "../bridge";

export type Theme = "light" | "dark";

export const THEME_STORAGE_KEY = "quenza-theme";

/** The stored theme: "light" or "dark" as plain text; anything else, or nothing, is dark. */
export function readStoredTheme(storage: Storage | undefined = globalThis.localStorage): Theme {
  try {
    return storage?.getItem(THEME_STORAGE_KEY) === "light" ? "light" : "dark";
  } catch (error) {
    console.warn("[AppStore] Failed to load theme from localStorage", error);
    return "dark";
  }
}

export function applyThemeAttribute(theme: Theme, root: HTMLElement = document.documentElement): void {
  root.setAttribute("data-theme", theme);
}

/**
 * GTK's own surfaces (the system file chooser, the window's title bar) take
 * the page's theme. Best effort: a shell without the command keeps its own.
 */
export function applyNativeTheme(theme: Theme): void {
  if (!hasBridge()) return;
  invoke("plugin:window|set_theme", { value: theme }).catch((error) => console.warn("[theme] The system dialogs could not follow the theme", String(error)));
}
