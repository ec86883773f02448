import type { Element, GuideElement } from "../../model";
import { distanceToSegment, segmentTouchesRect, rectsTouch, boxCentre, rotateAbout, rotationOf } from "../../geometry/geometry";
import { connectorPath, fromLocalFrame, guideLines, toLocalFrame, type ElementLookup } from "../elementGeometry";
import type { Point, Rect } from "../../geometry/viewport";

export const CONNECTOR_TOLERANCE_PX = 5;
export const GUIDE_TOLERANCE_PX = 8;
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
  let q = p;
  const r = rotationOf(el);
  if (r) q = rotateAbout(p, boxCentre(el), -r);
  return q.x >= el.x && q.x <= el.x + el.width && q.y >= el.y && q.y <= el.y + el.height;
}

export function guideTolerance(g: GuideElement, zoom: number): number {
  return Math.max(GUIDE_TOLERANCE_PX / zoom, g.lineWidth / 2);
}

/** The nearest drawable line within `radius`, with its distance, or null. */
export function guideLineAt(p: Point, g: GuideElement, radius: number): { id: string; distance: number } | null {
  const lines = guideLines(g);
  if (lines.length === 0) return null;
  const q = toLocalFrame(p, g);
  if (q.x < g.x - radius || q.x > g.x + g.width + radius || q.y < g.y - radius || q.y > g.y + g.height + radius) return null;
  let best: { id: string; distance: number } | null = null;
  for (const l of lines) {
    const d = distanceToSegment(q, l.a, l.b);
    if (d <= radius && (best === null || d < best.distance - NEARER_BY)) best = { id: l.id, distance: d };
  }
  return best;
}

function pathDistance(p: Point, path: readonly Point[]): number {
  let d = Infinity;
  for (let i = 1; i < path.length; i++) d = Math.min(d, distanceToSegment(p, path[i - 1], path[i]));
  return d;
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
    if (el.type === "connector") {
      const path = connectorPath(el, idx.lookup);
      if (!path) continue;
      const d = pathDistance(p, path);
      if (d <= CONNECTOR_TOLERANCE_PX / zoom) offer(el, d);
      continue;
    }
    if (el.type === "guide" && guideLines(el).length > 0) {
      const hit = guideLineAt(p, el, guideTolerance(el, zoom));
      if (hit) offer(el, hit.distance);
      continue;
    }
    if (isPointInElement(p, el)) return best ?? el;
  }
  return best;
}

/**
 * Whether the rubber band catches the element. A connector is caught where
 * it is drawn: its stored box stays where the line was made, while the line
 * follows the elements it is attached to.
 */
export function isCaughtByRect(el: Element, r: Rect, lookup?: ElementLookup): boolean {
  if (el.type === "connector" && lookup) {
    const path = connectorPath(el, lookup);
    if (path) return path.some((p, i) => i > 0 && segmentTouchesRect(path[i - 1], p, r));
  }
  if (el.type === "guide") {
    const lines = guideLines(el);
    if (lines.length > 0) return lines.some((l) => segmentTouchesRect(fromLocalFrame(l.a, el), fromLocalFrame(l.b, el), r));
  }
  return rectsTouch({ x: el.x, y: el.y, width: el.width, height: el.height }, r);
}

export function elementsInRect(elements: readonly Element[], r: Rect): string[] {
  const { lookup } = hitIndex(elements);
  return elements.filter((el) => isCaughtByRect(el, r, lookup)).map((el) => el.id);
}
