import { GUIDE_LINES, isKnownGuideLine, type ConnectorElement, type Element, type GuideElement } from "../model";
import { connectorPolyline, resolveConnector, resolveEndpoint } from "../elements/connector/geometry";
import { boxCentre, rotateAbout, rotatedBounds, rotationOf, type Box } from "../geometry/geometry";
import type { Point, Rect } from "../geometry/viewport";
import type { ElementLookup } from "../draw/kinds";

// Geometry of element kinds that is not just their box: connector paths and
// composition-grid lines, shared by hit testing, culling and the rubber band.

export type { ElementLookup };

/** The connector's path as a polyline, or null when an endpoint cannot be resolved. */
export function connectorPath(c: ConnectorElement, lookup: ElementLookup): Point[] | null {
  const r = resolveConnector(c, lookup);
  return r ? connectorPolyline(r) : null;
}

/** Box of the resolved endpoints and control point, or null when nothing resolves. */
export function connectorBounds(c: ConnectorElement, lookup: ElementLookup): Rect | null {
  const pts = [resolveEndpoint(c.startEndpoint, lookup), resolveEndpoint(c.endEndpoint, lookup)].filter(
    (p): p is Point => p !== null,
  );
  if (pts.length === 0) return null;
  if (c.controlPoint) pts.push(c.controlPoint);
  const xs = pts.map((p) => p.x);
  const ys = pts.map((p) => p.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, width: Math.max(...xs) - x, height: Math.max(...ys) - y };
}

export interface GuideSegment {
  id: string;
  a: Point;
  b: Point;
}

/** The guide's drawable lines in its own unrotated, unmirrored frame. */
export function guideLines(g: GuideElement): GuideSegment[] {
  if (g.guideKind !== "armature") return [];
  const on = new Set(g.enabledLines.filter(isKnownGuideLine));
  return GUIDE_LINES.filter((l) => on.has(l.id)).map((l) => ({
    id: l.id,
    a: { x: g.x + l.x1 * g.width, y: g.y + l.y1 * g.height },
    b: { x: g.x + l.x2 * g.width, y: g.y + l.y2 * g.height },
  }));
}

/** Takes a board point into the box's own frame: unturned, then unmirrored about the centre. */
export function toLocalFrame(p: Point, el: Box & { mirroredX?: boolean | null; mirroredY?: boolean | null }): Point {
  const c = boxCentre(el);
  let q = rotateAbout(p, c, -rotationOf(el));
  if (el.mirroredX) q = { x: 2 * c.x - q.x, y: q.y };
  if (el.mirroredY) q = { x: q.x, y: 2 * c.y - q.y };
  return q;
}

/** The reverse of `toLocalFrame`: mirror, then turn, into board coordinates. */
export function fromLocalFrame(p: Point, el: Box & { mirroredX?: boolean | null; mirroredY?: boolean | null }): Point {
  const c = boxCentre(el);
  let q = p;
  if (el.mirroredX) q = { x: 2 * c.x - q.x, y: q.y };
  if (el.mirroredY) q = { x: q.x, y: 2 * c.y - q.y };
  return rotateAbout(q, c, rotationOf(el));
}

export const TITLE_BAR_EXTENT = 28;

const boundsCache = new WeakMap<Element, Rect>();

/** What an element covers on the board, as culling and window shapes need it. */
export function elementBounds(el: Element, lookup: ElementLookup): Rect | null {
  // A connector follows the elements it is attached to, so only its bounds are computed each time.
  if (el.type === "connector") return connectorBounds(el, lookup);
  const hit = boundsCache.get(el);
  if (hit) return hit;
  const b = ownBounds(el);
  boundsCache.set(el, b);
  return b;
}

function ownBounds(el: Exclude<Element, ConnectorElement>): Rect {
  const r = rotatedBounds(el);
  if ((el.type === "image" || el.type === "swatch") && typeof el.title === "string" && el.title !== "") {
    return { x: r.x, y: r.y - TITLE_BAR_EXTENT, width: r.width, height: r.height + TITLE_BAR_EXTENT };
  }
  return r;
}
