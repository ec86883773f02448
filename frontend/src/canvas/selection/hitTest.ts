import type { Element } from "../../model";
import { isPointInBox, rectsTouch } from "../../geometry/geometry";
import type { ElementLookup } from "../elementGeometry";
import { kindOf } from "../../elements/registry";
import type { Point, Rect } from "../../geometry/viewport";

export { GUIDE_TOLERANCE_PX, guideLineAt, guideTolerance } from "../../elements/guide/geometry";
export { LINE_HIT_PX as CONNECTOR_TOLERANCE_PX } from "../../elements/connector/geometry";
/** A later candidate must be nearer by more than this to win, so among equals the upper one stays. */
const NEARER_BY = 0.001;

export interface HitIndex {
  /** Topmost first: zIndex descending, later in the list first among equals. */
  ordered: readonly Element[];
  byId: ReadonlyMap<string, Element>;
  lookup: ElementLookup;
}

const indexCache = new WeakMap<readonly Element[], HitIndex>();

/** Built once per element list; lists are replaced whole on every change. */
export function hitIndex(elements: readonly Element[]): HitIndex {
  let idx = indexCache.get(elements);
  if (!idx) {
    const ordered = elements
      .map((el, i) => ({ el, i }))
      .sort((a, b) => b.el.zIndex - a.el.zIndex || b.i - a.i)
      .map((e) => e.el);
    const byId = new Map(elements.map((e) => [e.id, e]));
    idx = { ordered, byId, lookup: (id) => byId.get(id) };
    indexCache.set(elements, idx);
  }
  return idx;
}

export function isPointInElement(p: Point, el: { x: number; y: number; width: number; height: number; rotation?: number }): boolean {
  return isPointInBox(p, el);
}

/**
 * The element under a board point. Lines (connectors, composition-grid lines)
 * above a box win over it; a box above a line hides the line.
 */
export function getElementAtPosition(elements: readonly Element[], p: Point, zoom: number): Element | null {
  if (elements.length === 0) return null;
  const idx = hitIndex(elements);
  let best: Element | null = null;
  let bestDistance = Infinity;
  const offer = (el: Element, d: number) => {
    if (best === null || d < bestDistance - NEARER_BY) {
      best = el;
      bestDistance = d;
    }
  };
  for (const el of idx.ordered) {
    const kind = kindOf(el);
    const hit = kind.hitTest ? kind.hitTest(el, p, zoom, idx.lookup) : isPointInBox(p, el) ? "inside" : null;
    if (hit === "inside") return best ?? el;
    if (hit) offer(el, hit.line);
  }
  return best;
}

/**
 * Whether the rubber band catches the element. A connector is caught where
 * it is drawn: its stored box stays where the line was made, while the line
 * follows the elements it is attached to.
 */
export function isCaughtByRect(el: Element, r: Rect, lookup?: ElementLookup): boolean {
  return kindOf(el).caughtByRect?.(el, r, lookup) ?? rectsTouch({ x: el.x, y: el.y, width: el.width, height: el.height }, r);
}

export function elementsInRect(elements: readonly Element[], r: Rect): string[] {
  const { lookup } = hitIndex(elements);
  return elements.filter((el) => isCaughtByRect(el, r, lookup)).map((el) => el.id);
}
