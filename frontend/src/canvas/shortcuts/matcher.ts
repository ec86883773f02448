export type Platform = "mac" | "windows" | "linux";
export type Modifier = "ctrl" | "shift" | "alt" | "meta";
export type ShortcutCategory = "element-creation" | "selection" | "editing" | "rotation" | "layers" | "arrange" | "modifiers" | "other";

export interface ShortcutRecord {
  id: string;
  description: string;
  category: ShortcutCategory;
  key: string;
  alternateKeys?: string[];
  modifiers?: Modifier[];
  useKeyCode?: boolean;
  keyCodes?: string[];
  displayKey?: string;
  handler: () => void | Promise<unknown>;
  enabledWhen?: () => boolean;
  allowInInputs?: boolean;
}

export interface KeyLike {
  key: string;
  code?: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

export function detectPlatform(nav: { userAgentData?: { platform?: string }; platform?: string } | undefined = globalThis.navigator as never): Platform {
  const hint = nav?.userAgentData?.platform;
  if (hint) return hint === "macOS" || hint === "iOS" ? "mac" : hint === "Windows" ? "windows" : "linux";
  const p = (nav?.platform ?? "").toUpperCase();
  if (/MAC|IPHONE|IPAD|IPOD/.test(p)) return "mac";
  if (p.includes("WIN")) return "windows";
  return "linux";
}

export function matchesShortcut(ev: KeyLike, rec: ShortcutRecord, platform: Platform): boolean {
  if (rec.enabledWhen && !rec.enabledWhen()) return false;
  const keys = [rec.key, ...(rec.alternateKeys ?? [])].map((k) => k.toLowerCase());
  const key = (ev.key ?? "").toLowerCase();
  const code = ev.code ?? "";
  const keyMatches =
    keys.includes(key) || (rec.useKeyCode === true && (rec.keyCodes ?? []).includes(code)) || (code !== "" && keys.includes(code.toLowerCase()));
  if (!keyMatches) return false;
  const mods = new Set(rec.modifiers ?? []);
  // "ctrl" is the platform's command key: Cmd on macOS, Ctrl elsewhere.
  const wantCtrlKey = platform === "mac" ? false : mods.has("ctrl");
  const wantMetaKey = platform === "mac" ? mods.has("ctrl") || mods.has("meta") : mods.has("meta");
  return ev.ctrlKey === wantCtrlKey && ev.metaKey === wantMetaKey && ev.shiftKey === mods.has("shift") && ev.altKey === mods.has("alt");
}

export function formatShortcut(rec: Pick<ShortcutRecord, "key" | "modifiers" | "displayKey">, platform: Platform): string {
  const mods = rec.modifiers ?? [];
  const parts: string[] = [];
  if (mods.includes("ctrl")) parts.push(platform === "mac" ? "Cmd" : "Ctrl");
  if (mods.includes("meta") && !mods.includes("ctrl")) parts.push(platform === "mac" ? "Cmd" : "Win");
  if (mods.includes("alt")) parts.push("Alt");
  if (mods.includes("shift")) parts.push("Shift");
  const k = rec.displayKey ?? rec.key;
  parts.push(k.length === 1 ? k.toUpperCase() : k);
  return parts.join("+");
}

export function isEditableTarget(target: unknown): boolean {
  if (typeof HTMLElement === "undefined" || !(target instanceof HTMLElement)) return false;
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target.isContentEditable || target.getAttribute("contenteditable") === "true";
}

export interface ShortcutOptions {
  disableInInputs?: boolean;
  platform?: Platform;
  preventDefault?: boolean;
}

/** Runs the first matching record; answers it, or null when the key is left to the webview. */
export function dispatchShortcut(
  ev: KeyLike & { target?: unknown; preventDefault?: () => void },
  table: readonly ShortcutRecord[],
  options: ShortcutOptions = {},
): ShortcutRecord | null {
  const platform = options.platform ?? detectPlatform();
  const inInput = (options.disableInInputs ?? true) && isEditableTarget(ev.target);
  for (const rec of table) {
    if (inInput && !rec.allowInInputs) continue;
    if (!matchesShortcut(ev, rec, platform)) continue;
    if (options.preventDefault ?? true) ev.preventDefault?.();
    const result = rec.handler();
    if (result && typeof (result as Promise<unknown>).catch === "function") {
      (result as Promise<unknown>).catch((err) => console.error(`Shortcut handler error (${rec.id}):`, err));
    }
    return rec;
  }
  return null;
}
