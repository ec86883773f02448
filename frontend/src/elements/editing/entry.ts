import type { Element } from "../../model/element";
import { kindOf } from "../registry";
import type { BoardPoint, EditingEvent } from "./editingStore";

// Which editor a gesture on an element opens. The pointer router decides when
// a gesture happened; the element's kind decides what it means.

/**
 * A double-click on an element at board point `at`. Locked elements and
 * read-only boards open nothing here (links are followed by the canvas itself).
 */
export function doubleClickEdit(el: Element, at: BoardPoint, readOnly: boolean): EditingEvent | null {
  if (readOnly || el.locked === true) return null;
  return kindOf(el).doubleClickEdit?.(el, at) ?? null;
}

/** A press on the element that was already the only selection, once the click-to-edit delay has run out. */
export function clickToEdit(el: Element, readOnly: boolean): EditingEvent | null {
  if (readOnly || el.locked === true) return null;
  return kindOf(el).clickEdit?.(el) ?? null;
}

/** What a freshly created element opens: its first to-do item, its column title, its link editor. */
export function creationEdit(el: Element): EditingEvent | null {
  return kindOf(el).creationEdit?.(el) ?? null;
}
