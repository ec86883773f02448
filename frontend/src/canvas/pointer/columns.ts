import type { ColumnElement, Element, ElementPatch } from "../../model";
import { columnAtPosition } from "../transform/move";
import { containerKinds, kindOf, releaseFromContainers } from "../../elements/registry";
import type { Point } from "../../geometry/viewport";

// What the pointer router asks of columns while it routes: where a drag
// would drop, where an image child's detach badge is, and the release itself.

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

/** Whether a press at p lands on the badge that lets `e` out of its container (the container's rules say where it is). */
export function isOnDetachBadge(e: Element, p: Point, zoom: number): boolean {
  if (!(zoom > 0)) return false;
  return containerKinds().some((k) => k.container.onReleaseBadge(e, p, zoom));
}

/** The patches that release `id` from its column, leaving it where it is; empty when it is in none. */
export function detachPatches(elements: readonly Element[], id: string): Map<string, ElementPatch> {
  return releaseFromContainers([id], elements);
}
