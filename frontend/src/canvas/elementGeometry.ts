import type { Element } from "../model";
import { rotatedBounds } from "../geometry/geometry";
import type { Rect } from "../geometry/viewport";
import type { ElementLookup } from "../draw/kinds";
import { kindOf } from "../elements/registry";

// What an element covers, as culling, hit testing and window shapes ask it of
// the element's kind.

export type { ElementLookup };
export { connectorPath, connectorBounds } from "../elements/connector/geometry";
export { guideLines, type GuideSegment } from "../elements/guide/geometry";
export { toLocalFrame, fromLocalFrame } from "../geometry/geometry";
export { TITLE_BAR_EXTENT } from "../elements/titled";

const boundsCache = new WeakMap<Element, Rect | null>();

/** What an element covers on the board, as culling and window shapes need it. */
export function elementBounds(el: Element, lookup: ElementLookup): Rect | null {
  const kind = kindOf(el);
  // Bounds that follow other elements are computed each time.
  if (kind.boundsFollowOthers) return kind.bounds?.(el, lookup) ?? null;
  const hit = boundsCache.get(el);
  if (hit !== undefined) return hit;
  const b = kind.bounds ? kind.bounds(el, lookup) : rotatedBounds(el);
  boundsCache.set(el, b);
  return b;
}

/** Whether an element's bounds follow other elements, so that they cannot be kept between queries. */
export function boundsFollowOthers(el: Element): boolean {
  return kindOf(el).boundsFollowOthers === true;
}
