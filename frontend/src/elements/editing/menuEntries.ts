import { registerKindMenuItems, registerSelectionColorItems, type MenuItem } from "../../draw/menuItems";
import type { Element } from "../../model/element";
import { allKinds, kindOf } from "../registry";
import { hasTitleEntries } from "../swatch/operations";
import { titleEntries } from "./menuParts";

// The head of an element's context menu: its kind's own entries, then a
// title's for kinds that take one; the generic entries that follow them
// belong to the canvas menu.

export function kindMenuItems(el: Element, canWriteClipboard = true): MenuItem[] {
  const own = kindOf(el).menuItems?.(el, canWriteClipboard);
  if (!own) return [];
  return hasTitleEntries(el) ? [...own, ...titleEntries(el)] : own;
}

/** Colours for a selection of two or more elements of one kind, when that kind offers them. */
export function selectionColorItems(els: readonly Element[]): MenuItem[] | null {
  if (els.length < 2) return null;
  const kind = kindOf(els[0]);
  if (!els.every((e) => kindOf(e) === kind)) return null;
  return kind.selectionColors?.(els.map((e) => e.id)) ?? null;
}

export function installEditingMenus(): void {
  for (const kind of allKinds()) if (kind.menuItems) registerKindMenuItems(kind.type, (el) => kindMenuItems(el));
  registerSelectionColorItems((els) => selectionColorItems(els));
}
