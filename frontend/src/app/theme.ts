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
