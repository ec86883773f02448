import { create } from "zustand";
import type { Element } from "../../model";
import { elementMenuItems, multiSelectionItems, type ArrangeInfo, type ElementMenuActions, type MenuItem, type ToolbarSlot } from "../menu/items";

export interface SelectionToolbarState {
  items: MenuItem[];
  setItems(items: MenuItem[]): void;
}

export const useSelectionToolbarStore = create<SelectionToolbarState>()((set) => ({
  items: [],
  setItems: (items) => set({ items }),
}));

/** None for an empty selection, the element's menu for one, the multi-selection items otherwise. */
export function selectionItems(selected: Element[], actions: ElementMenuActions, arrange?: ArrangeInfo): MenuItem[] {
  if (selected.length === 0) return [];
  if (selected.length === 1) return elementMenuItems(selected[0], actions, false, arrange);
  return multiSelectionItems(selected, actions, arrange);
}

export interface SlotGroups {
  color: MenuItem[];
  opacity: MenuItem[];
  arrange: MenuItem[];
  lock: MenuItem | null;
  delete: MenuItem | null;
  more: MenuItem[];
}

/** Items by toolbar slot; within a slot a separator on its first item is dropped. */
export function groupBySlot(items: readonly MenuItem[]): SlotGroups {
  const by = (slot: ToolbarSlot | undefined) => items.filter((i) => i.toolbarSlot === slot);
  const clean = (list: MenuItem[]) => (list.length > 0 && list[0].separator ? [{ ...list[0], separator: false }, ...list.slice(1)] : list);
  return {
    color: clean(by("color")),
    opacity: clean(by("opacity")),
    arrange: clean(by("arrange")),
    lock: by("lock")[0] ?? null,
    delete: by("delete")[0] ?? null,
    more: clean(by(undefined)),
  };
}
