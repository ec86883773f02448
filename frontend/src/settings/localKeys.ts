// Every key the front end keeps in the webview's storage. A missing key,
// unreadable JSON or a storage that refuses (private mode, quota) falls back
// to the default; writes that fail are dropped.

export const LOCAL_KEYS = {
  theme: "quenza-theme",
  sidebarOpen: "quenza-sidebar-open",
  lastActiveBoard: "quenza-last-active-board",
  homeBoard: "quenza-home-board",
  toolbarCollapsed: "quenza-toolbar-collapsed",
  penSettings: "quenza-pen-settings",
  guideSettings: "quenza-guide-settings",
  guideCustomRatio: "quenza-guide-custom-ratio",
  cropCustomRatio: "quenza-crop-custom-ratio",
  onboardingState: "quenza-onboarding-state",
  windowPin: "quenza-window-pin",
  globalSettings: "quenza-global-settings",
  unifiedSettings: "quenza-unified-settings",
} as const;

export const SESSION_KEYS = { clipboard: "quenza-clipboard" } as const;

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The stored text, or null; throws only when `throwOnFailure` is set, so callers can log their own line. */
export function readText(key: string, throwOnFailure = false): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch (error) {
    if (throwOnFailure) throw error;
    return null;
  }
}

/** Writes the text; false when the storage refused. */
export function writeText(key: string, value: string): boolean {
  try {
    const store = storage();
    if (!store) return false;
    store.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeKey(key: string): boolean {
  try {
    storage()?.removeItem(key);
    return true;
  } catch {
    return false;
  }
}

/** The parsed JSON value, or undefined for a missing key, bad JSON or a failing storage. */
export function readJson(key: string): unknown {
  const text = readText(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function writeJson(key: string, value: unknown): boolean {
  return writeText(key, JSON.stringify(value));
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value) && Object.getPrototypeOf(value) === Object.prototype;
}
