import type { Point } from "../../geometry/viewport";

export const TOOLBAR_TOOL_EVENT = "quenza:toolbar-tool";
export const TOOLBAR_COLLAPSED_KEY = "quenza-toolbar-collapsed";

export type ToolId = "image" | "note" | "todo" | "link" | "swatch" | "column" | "guide" | "connector" | "pen";

export interface ToolDef {
  id: ToolId;
  label: string;
  shortLabel?: string;
  shortcut: string;
  group: "content" | "layout" | "mode";
  toggle: boolean;
}

export const TOOLS: readonly ToolDef[] = [
  { id: "image", label: "Image", shortcut: "I", group: "content", toggle: false },
  { id: "note", label: "Note", shortcut: "N", group: "content", toggle: false },
  { id: "todo", label: "Todo", shortcut: "T", group: "content", toggle: false },
  { id: "link", label: "Link", shortcut: "K", group: "content", toggle: false },
  { id: "swatch", label: "Swatch", shortcut: "S", group: "content", toggle: false },
  { id: "column", label: "Column", shortcut: "C", group: "layout", toggle: false },
  { id: "guide", label: "Composition grid", shortLabel: "Grid", shortcut: "O", group: "layout", toggle: false },
  { id: "connector", label: "Connector", shortcut: "J", group: "mode", toggle: true },
  { id: "pen", label: "Pen", shortcut: "W", group: "mode", toggle: true },
];

const TOOL_IDS = new Set<string>(TOOLS.map((t) => t.id));

export interface ToolRequest {
  toolId: ToolId | "export";
  position?: Point;
}

/** Reads a tool event's detail; an unknown id, a non-object position or non-finite coordinates give null. */
export function parseToolRequest(detail: unknown): ToolRequest | null {
  if (typeof detail !== "object" || detail === null) return null;
  const d = detail as Record<string, unknown>;
  if (typeof d.toolId !== "string" || (d.toolId !== "export" && !TOOL_IDS.has(d.toolId))) return null;
  if (d.position === undefined) return { toolId: d.toolId as ToolRequest["toolId"] };
  const p = d.position;
  if (typeof p !== "object" || p === null) return null;
  const { x, y } = p as Record<string, unknown>;
  if (typeof x !== "number" || typeof y !== "number" || !Number.isFinite(x) || !Number.isFinite(y)) return null;
  return { toolId: d.toolId as ToolRequest["toolId"], position: { x, y } };
}

export function triggerTool(toolId: ToolRequest["toolId"], position?: Point): void {
  document.dispatchEvent(new CustomEvent(TOOLBAR_TOOL_EVENT, { detail: position ? { toolId, position } : { toolId } }));
}

/** The accessible label of a tool button: toggles go without the word Add. */
export function toolAriaLabel(t: ToolDef): string {
  return `${t.toggle ? t.label : `Add ${t.label}`} (${t.shortcut})`;
}

export type ToolbarDisabledReason = "no-board" | "view-only" | null;

export function toolTooltip(t: ToolDef, reason: ToolbarDisabledReason): string {
  if (reason === "view-only") return "View-only — cannot edit shared board";
  if (reason === "no-board") return "Select a board to add elements";
  return `${t.toggle ? t.label : `Add ${t.label}`} (${t.shortcut})`;
}

export function readCollapsed(storage: Pick<Storage, "getItem"> | undefined = globalThis.localStorage): boolean {
  try {
    return JSON.parse(storage?.getItem(TOOLBAR_COLLAPSED_KEY) ?? "false") === true;
  } catch {
    return false;
  }
}

export function writeCollapsed(value: boolean, storage: Pick<Storage, "setItem"> | undefined = globalThis.localStorage): void {
  try {
    storage?.setItem(TOOLBAR_COLLAPSED_KEY, JSON.stringify(value));
  } catch {
    // A full or refused storage only loses the preference.
  }
}
