import type { Element } from "../../model";
import { kindMenuItems, selectionColorItems, type MenuItem } from "../../draw/menuItems";

export { registerKindMenuItems, registerSelectionColorItems, type MenuItem, type ToolbarSlot } from "../../draw/menuItems";
import { LAYOUT_LABELS, LAYOUT_MODES, minimumCount, SHUFFLE_LABEL, type LayoutRequest } from "../arrange/layout";
import { traitsOf } from "../../model/traits";
import { kindOf } from "../../elements/registry";

export interface ElementMenuActions {
  rotateClockwise(id: string): void;
  rotateCounterClockwise(id: string): void;
  resetRotation(id: string): void;
  mirrorHorizontal(id: string): void;
  mirrorVertical(id: string): void;
  setOpacity(ids: string[], value: number): void;
  setLocked(ids: string[], locked: boolean): void;
  stack(command: "front" | "forward" | "backward" | "back"): void;
  delete(ids: string[]): void;
  arrange(request: LayoutRequest): void;
}

export interface ArrangeInfo {
  /** How many of the selected elements are arrangeable. */
  arrangeableCount: number;
}

function arrangeItems(info: ArrangeInfo | undefined, actions: ElementMenuActions): MenuItem[] {
  if (!info) return [];
  const items: MenuItem[] = [];
  for (const mode of LAYOUT_MODES) {
    if (info.arrangeableCount < minimumCount(mode)) continue;
    const grid = mode.startsWith("align") || mode.startsWith("distribute");
    items.push({
      label: LAYOUT_LABELS[mode],
      action: () => actions.arrange({ mode, scope: "selection" }),
      layout: grid ? "grid" : "list",
      gridColumns: grid ? 3 : undefined,
      toolbarSlot: "arrange",
    });
  }
  if (info.arrangeableCount >= minimumCount("auto-arrange")) {
    items.push({ label: SHUFFLE_LABEL, action: () => actions.arrange({ mode: "auto-arrange", scope: "selection", shuffle: true }), toolbarSlot: "arrange" });
  }
  if (items.length > 0) items[0] = { ...items[0], separator: true };
  return items;
}

function stackingItems(actions: ElementMenuActions): MenuItem[] {
  return [
    { label: "Bring to Front", action: () => actions.stack("front"), toolbarSlot: "arrange" },
    { label: "Bring Forward", action: () => actions.stack("forward"), toolbarSlot: "arrange" },
    { label: "Send Backward", action: () => actions.stack("backward"), toolbarSlot: "arrange" },
    { label: "Send to Back", action: () => actions.stack("back"), toolbarSlot: "arrange" },
  ];
}

function opacityItem(ids: string[], value: number, actions: ElementMenuActions): MenuItem {
  return {
    label: `Opacity ${Math.round(value * 100)}%`,
    action: () => {},
    layout: "slider",
    toolbarSlot: "opacity",
    slider: { value, min: 0, max: 1, step: 0.05, ariaLabel: "Opacity", onChange: (v) => actions.setOpacity(ids, v) },
  };
}

const opacityOf = (e: Element) => (typeof e.opacity === "number" && Number.isFinite(e.opacity) ? Math.min(1, Math.max(0, e.opacity)) : 1);

/** One element's menu: its kind's turn and mirror entries, the arrange entries, then the generic ones. */
export function elementMenuItems(el: Element, actions: ElementMenuActions, readOnly: boolean, arrange?: ArrangeInfo): MenuItem[] {
  if (readOnly) return [];
  const own = kindMenuItems(el);
  // An image's own entries (size, crop, title) follow its turn and mirror entries; a guide's settings lead.
  const after = kindOf(el).menuAfterTurns === true;
  const items: MenuItem[] = after ? [] : [...own];
  if (traitsOf(el).turns) {
    items.push(
      { label: "Rotate 90° CW", action: () => actions.rotateClockwise(el.id) },
      { label: "Rotate 90° CCW", action: () => actions.rotateCounterClockwise(el.id) },
      { label: "Reset Rotation", action: () => actions.resetRotation(el.id) },
      { label: "Mirror Horizontal", action: () => actions.mirrorHorizontal(el.id) },
      { label: "Mirror Vertical", action: () => actions.mirrorVertical(el.id) },
    );
  }
  if (after) items.push(...own);
  items.push(...arrangeItems(arrange, actions));
  items.push(opacityItem([el.id], opacityOf(el), actions));
  const locked = el.locked === true;
  items.push({ label: locked ? "Unlock" : "Lock", action: () => actions.setLocked([el.id], !locked), separator: true, toolbarSlot: "lock" });
  items.push(...stackingItems(actions));
  if (!locked) items.push({ label: "Delete", action: () => actions.delete([el.id]), separator: true, toolbarSlot: "delete" });
  return items;
}

/** The selection toolbar's and menu's items for two or more elements. */
export function multiSelectionItems(els: Element[], actions: ElementMenuActions, arrange?: ArrangeInfo): MenuItem[] {
  const ids = els.map((e) => e.id);
  const colors = selectionColorItems(els);
  const items: MenuItem[] = [...colors, opacityItem(ids, opacityOf(els[0]), actions), ...arrangeItems(arrange, actions), ...stackingItems(actions)];
  const allLocked = els.every((e) => e.locked === true);
  items.push({ label: allLocked ? "Unlock" : "Lock", action: () => actions.setLocked(ids, !allLocked), toolbarSlot: "lock" });
  const unlocked = els.filter((e) => e.locked !== true).map((e) => e.id);
  if (unlocked.length > 0) items.push({ label: "Delete", action: () => actions.delete(unlocked), toolbarSlot: "delete" });
  return items;
}

export interface CanvasMenuOptions {
  editable: boolean;
  hasElements: boolean;
  anythingSelected: boolean;
  toggleActive: boolean;
  arrangeableCount: number;
  tools: { label: string; toggle: boolean; active?: boolean; run(): void }[];
  arrangeBoard(request: LayoutRequest): void;
  /** Sends the tool event for "export". */
  exportBoard(): void;
}

export function canvasMenuItems(o: CanvasMenuOptions): MenuItem[] {
  const items: MenuItem[] = [];
  if (o.editable) {
    for (const t of o.tools) items.push({ label: t.toggle ? `${t.label}${t.active ? " (on)" : ""}` : `Add ${t.label}`, action: t.run });
    if (!o.anythingSelected && !o.toggleActive && o.arrangeableCount >= 2) {
      items.push(
        { label: "Auto-arrange board", action: () => o.arrangeBoard({ mode: "auto-arrange", scope: "board" }), separator: true },
        { label: "Spread out board", action: () => o.arrangeBoard({ mode: "spread", scope: "board" }) },
        { label: "Shuffle layout", action: () => o.arrangeBoard({ mode: "auto-arrange", scope: "board", shuffle: true }) },
      );
    }
  }
  if (o.hasElements) items.push({ label: "Export", action: o.exportBoard, separator: true });
  return items;
}
