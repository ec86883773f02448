import type { ColumnElement, Element, ElementPatch } from "../../model";
import { planColumnDrop } from "../../elements/column/layout";
import { columnAtPosition } from "../transform/move";
import { isElementInColumn } from "../../elements/column/detach";
import { kindOf } from "../../elements/registry";
import type { Point } from "../../geometry/viewport";

// What the pointer router asks of columns while it routes: where a drag
// would drop, where an image child's detach badge is, and the release itself.

/** Board units from an image child's top-right corner to the badge's press zone centre. */
export const DETACH_BADGE_INSET = 12;
/** Screen pixels around that centre that count as a press on the badge. */
export const DETACH_BADGE_REACH_PX = 14;
/** The drawn badge: its diameter and its centre's distance in from the corner, in screen pixels. */
export const DETACH_BADGE_DIAMETER_PX = 20;
export const DETACH_BADGE_DRAWN_INSET_PX = 12;

/**
 * The column a drag of `moving` would drop into at p: for one element the
 * unlocked column under the pointer, unless the element is locked, a column,
 * or that column itself; for several, none as soon as one is locked or a
 * column. The release decides the same way (the move's own end).
 */
export function dropTargetFor(elements: readonly Element[], movingIds: readonly string[], p: Point): ColumnElement | null {
  if (movingIds.length === 0) return null;
  const ids = new Set(movingIds);
  for (const e of elements) {
    if (ids.has(e.id) && (e.locked === true || kindOf(e).children)) return null;
  }
  return columnAtPosition(elements, p, ids);
}

/** An image that sits in a column (it names its column). */
export function isInColumn(e: Element): boolean {
  return isElementInColumn(e);
}

/** The centre of the badge's press zone: 12 units in from the image's top-right corner. */
export function detachBadgeCentre(e: Element): Point {
  return { x: e.x + e.width - DETACH_BADGE_INSET, y: e.y + DETACH_BADGE_INSET };
}

export function isOnDetachBadge(e: Element, p: Point, zoom: number): boolean {
  if (!isInColumn(e) || !(zoom > 0)) return false;
  const c = detachBadgeCentre(e);
  return Math.hypot(p.x - c.x, p.y - c.y) <= DETACH_BADGE_REACH_PX / zoom;
}

/** The patches that release `id` from its column, leaving it where it is; empty when it is in none. */
export function detachPatches(elements: readonly Element[], id: string): Map<string, ElementPatch> {
  return planColumnDrop([id], null, elements);
}
