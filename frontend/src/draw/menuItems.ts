import type { Element } from "../model";

export type ToolbarSlot = "color" | "opacity" | "arrange" | "lock" | "delete";

export interface MenuItem {
  label: string;
  action: () => void;
  separator?: boolean;
  layout?: "list" | "grid" | "slider";
  gridColumns?: number;
  toolbarSlot?: ToolbarSlot;
  /** Shown as a 16-pixel colour dot instead of an icon. */
  iconColor?: string;
  iconBorderColor?: string;
  slider?: { value: number; min: number; max: number; step: number; ariaLabel: string; onChange(v: number): void };
}

// Element kinds add their own entries at the head of their menu, and may
// offer colour entries for a selection made only of their kind.
export type KindMenu = (el: Element) => MenuItem[];
export type SelectionColors = (els: Element[]) => MenuItem[] | null;
const kindMenus = new Map<Element["type"], KindMenu>();
const selectionColors: SelectionColors[] = [];

export function registerKindMenuItems(kind: Element["type"], items: KindMenu): void {
  kindMenus.set(kind, items);
}

export function registerSelectionColorItems(items: SelectionColors): void {
  selectionColors.push(items);
}

/** The entries a kind puts at the head of an element's menu. */
export function kindMenuItems(el: Element): MenuItem[] {
  return kindMenus.get(el.type)?.(el) ?? [];
}

/** The colour entries for a selection, from the first kind that offers them. */
export function selectionColorItems(els: Element[]): MenuItem[] {
  return selectionColors.map((f) => f(els)).find((c) => c !== null) ?? [];
}
