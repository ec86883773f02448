import { rotateAbout } from "../../geometry/geometry";
import type { Element } from "../../model/element";
import { anchorPoint, NAMED_ANCHORS } from "../../model/anchors";
import type { ConnectorElement, ConnectorEndpoint } from "../../model/connector";

// Where a connector runs. Attached ends are resolved from the elements every
// time, so a connector follows its elements without ever being rewritten.

export interface Pt {
  x: number;
  y: number;
}
export interface BoxRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export type Lookup = (id: string) => Element | undefined;

/** Screen-pixel constants of the tool, the editor and picking. */
export const ANCHOR_SNAP_PX = 20;
export const HANDLE_HIT_PX = 8;
export const LINE_HIT_PX = 5;
export const FACE_ANCHOR_MARGIN_PX = 40;
export const BOX_MARGIN = 4;
export const CURVE_STEPS = 20;

export const DEFAULT_THICKNESS = 2;
export const DEFAULT_LABEL_SIZE = 14;

const lookups = new WeakMap<readonly Element[], Lookup>();

/** An id lookup over a list, built once per list (lists are replaced whole on change). */
export function lookupOf(elements: readonly Element[] | Lookup): Lookup {
  if (typeof elements === "function") return elements;
  let l = lookups.get(elements);
  if (!l) {
    const byId = new Map(elements.map((e) => [e.id, e]));
    l = (id) => byId.get(id);
    lookups.set(elements, l);
  }
  return l;
}

/** The free point, the anchor point of the attached element, or null when that element is missing. */
export function resolveEndpoint(ep: ConnectorEndpoint, elements: readonly Element[] | Lookup): Pt | null {
  if (ep.kind === "free") return Number.isFinite(ep.x) && Number.isFinite(ep.y) ? { x: ep.x, y: ep.y } : null;
  const target = lookupOf(elements)(ep.elementId);
  // Connectors offer no anchors; an end pointing at one has nothing to stand on.
  if (!target || target.type === "connector") return null;
  return anchorPoint(target, ep.anchor);
}

export interface ResolvedConnector {
  start: Pt;
  end: Pt;
  /** Present only for a curve that has its control point. */
  control: Pt | null;
}

export function resolveConnector(c: ConnectorElement, elements: readonly Element[] | Lookup): ResolvedConnector | null {
  const start = resolveEndpoint(c.startEndpoint, elements);
  const end = resolveEndpoint(c.endEndpoint, elements);
  if (!start || !end) return null;
  const cp = c.lineType === "quadratic" && c.controlPoint ? c.controlPoint : null;
  return { start, end, control: cp ? { x: cp.x, y: cp.y } : null };
}

/** The drawn line as a polyline: the segment, or the curve in 20 equal parameter steps. */
export function connectorPolyline(r: ResolvedConnector): Pt[] {
  if (!r.control) return [r.start, r.end];
  const out: Pt[] = [];
  for (let i = 0; i <= CURVE_STEPS; i++) out.push(quadAt(r.start, r.control, r.end, i / CURVE_STEPS));
  return out;
}

export function quadAt(a: Pt, c: Pt, b: Pt, t: number): Pt {
  const u = 1 - t;
  return { x: u * u * a.x + 2 * u * t * c.x + t * t * b.x, y: u * u * a.y + 2 * u * t * c.y + t * t * b.y };
}

function segmentDistance(p: Pt, a: Pt, b: Pt): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len2 = dx * dx + dy * dy;
  const t = len2 === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

/** Distance from a point to the drawn line; Infinity when an endpoint doesn't resolve. */
export function connectorDistance(x: number, y: number, c: ConnectorElement, elements: readonly Element[] | Lookup): number {
  const r = resolveConnector(c, elements);
  if (!r) return Infinity;
  const pts = connectorPolyline(r);
  let d = Infinity;
  for (let i = 1; i < pts.length; i++) d = Math.min(d, segmentDistance({ x, y }, pts[i - 1], pts[i]));
  return d;
}

export function isConnectorHit(x: number, y: number, c: ConnectorElement, elements: readonly Element[] | Lookup, zoom: number): boolean {
  return connectorDistance(x, y, c, elements) <= LINE_HIT_PX / zoom;
}

/** The stored box: bounds of the resolved ends and control point, widened by 4, at least 1 × 1. */
export function connectorBox(points: readonly (Pt | null | undefined)[]): BoxRect {
  const pts = points.filter((p): p is Pt => !!p && Number.isFinite(p.x) && Number.isFinite(p.y));
  if (pts.length === 0) return { x: 0, y: 0, width: 1, height: 1 };
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const p of pts) {
    minX = Math.min(minX, p.x);
    minY = Math.min(minY, p.y);
    maxX = Math.max(maxX, p.x);
    maxY = Math.max(maxY, p.y);
  }
  return {
    x: minX - BOX_MARGIN,
    y: minY - BOX_MARGIN,
    width: Math.max(1, maxX - minX + 2 * BOX_MARGIN),
    height: Math.max(1, maxY - minY + 2 * BOX_MARGIN),
  };
}

/** The box a connector should store for these ends and control point, resolved against the board. */
export function boxForEndpoints(
  start: ConnectorEndpoint,
  end: ConnectorEndpoint,
  control: Pt | null | undefined,
  elements: readonly Element[] | Lookup,
): BoxRect {
  return connectorBox([resolveEndpoint(start, elements), resolveEndpoint(end, elements), control]);
}

// ---- Anchors offered per kind ----

export const NAMED_ANCHOR_NAMES: readonly string[] = Object.keys(NAMED_ANCHORS);
const SIDES = ["top", "right", "bottom", "left"] as const;
/** Side anchors of images; 4, 8 and 12 coincide with named anchors and are left out. */
export const IMAGE_SIDE_ANCHORS: readonly string[] = SIDES.flatMap((s) =>
  Array.from({ length: 15 }, (_, i) => i + 1)
    .filter((n) => n % 4 !== 0)
    .map((n) => `${s}-${n}`),
);
export const FACE_ANCHORS: readonly string[] = Array.from({ length: 15 * 15 }, (_, k) => `face-${Math.floor(k / 15) + 1}-${(k % 15) + 1}`);

export type AnchorStyle = "named" | "side" | "face";

export function anchorStyle(name: string): AnchorStyle {
  if (name.startsWith("face-")) return "face";
  return Object.hasOwn(NAMED_ANCHORS, name) ? "named" : "side";
}

/** The anchors an element offers; face anchors only when asked for (they are many). */
export function offeredAnchors(el: Element, withFaces = true): readonly string[] {
  if (el.type === "connector") return [];
  if (el.type !== "image") return NAMED_ANCHOR_NAMES;
  return withFaces ? [...NAMED_ANCHOR_NAMES, ...IMAGE_SIDE_ANCHORS, ...FACE_ANCHORS] : [...NAMED_ANCHOR_NAMES, ...IMAGE_SIDE_ANCHORS];
}

export interface AnchorHit {
  element: Element;
  anchor: string;
  point: Pt;
  distance: number;
}

/** Whether a point lies within `margin` of the element's turned box. */
export function nearBox(p: Pt, el: BoxRect & { rotation?: number }, margin: number): boolean {
  const rot = Number.isFinite(el.rotation) ? (el.rotation as number) : 0;
  // The point in the box's unturned frame.
  const { x: qx, y: qy } = rotateAbout(p, { x: el.x + el.width / 2, y: el.y + el.height / 2 }, -rot);
  return qx >= el.x - margin && qx <= el.x + el.width + margin && qy >= el.y - margin && qy <= el.y + el.height + margin;
}

/**
 * The anchor nearest to (x, y) within `radius`, over every non-connector
 * element, face anchors of images included; null when none is within reach.
 * Among equally near anchors the element drawn on top wins.
 */
export function nearestAnchor(x: number, y: number, elements: readonly Element[], radius: number): AnchorHit | null {
  const p = { x, y };
  let best: AnchorHit | null = null;
  for (let i = 0; i < elements.length; i++) {
    const el = elements[i];
    if (el.type === "connector") continue;
    // Every anchor lies on or inside the box, so a box out of reach has none in reach.
    if (!nearBox(p, el, radius)) continue;
    for (const anchor of offeredAnchors(el)) {
      const q = anchorPoint(el, anchor);
      if (!q) continue;
      const d = Math.hypot(q.x - x, q.y - y);
      if (d > radius) continue;
      if (!best || d < best.distance || (d === best.distance && el.zIndex >= best.element.zIndex)) {
        best = { element: el, anchor, point: q, distance: d };
      }
    }
  }
  return best;
}

/** The endpoint a press at p makes: attached to the nearest anchor in reach, else free there. */
export function endpointAt(p: Pt, elements: readonly Element[], radius: number): { endpoint: ConnectorEndpoint; hit: AnchorHit | null } {
  const hit = nearestAnchor(p.x, p.y, elements, radius);
  return hit
    ? { endpoint: { kind: "attached", elementId: hit.element.id, anchor: hit.anchor }, hit }
    : { endpoint: { kind: "free", x: p.x, y: p.y }, hit: null };
}

// ---- Curves, arrowheads, labels ----

/** The control point "Switch to Curve" gives: off the box centre, across the box diagonal. */
export function curveControlPoint(box: BoxRect): Pt {
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  const w = box.width;
  const h = box.height;
  const d = Math.hypot(w, h) || 1;
  const s = Math.min(0.25 * d, 80);
  return { x: cx - (h / d) * s, y: cy + (w / d) * s };
}

export interface Arrowhead {
  tip: Pt;
  left: Pt;
  right: Pt;
}

export function arrowSize(thickness: number, zoom: number): { length: number; halfWidth: number } {
  return { length: Math.max(12, 2 * thickness) / zoom, halfWidth: Math.max(5, 0.75 * thickness) / zoom };
}

/**
 * A triangle with its tip on `tip`, pointing away from `from`. A zero-length
 * last segment has no direction: the caller's fallback is tried, and when
 * that is degenerate too no head is drawn rather than one of NaN corners.
 */
export function arrowhead(tip: Pt, from: Pt, fallbackFrom: Pt | null, length: number, halfWidth: number): Arrowhead | null {
  let dx = tip.x - from.x;
  let dy = tip.y - from.y;
  let len = Math.hypot(dx, dy);
  if (len === 0 && fallbackFrom) {
    dx = tip.x - fallbackFrom.x;
    dy = tip.y - fallbackFrom.y;
    len = Math.hypot(dx, dy);
  }
  if (!(len > 0) || !Number.isFinite(len)) return null;
  const ux = dx / len;
  const uy = dy / len;
  const bx = tip.x - ux * length;
  const by = tip.y - uy * length;
  return { tip, left: { x: bx - uy * halfWidth, y: by + ux * halfWidth }, right: { x: bx + uy * halfWidth, y: by - ux * halfWidth } };
}

export type ArrowDirection = "none" | "start" | "end" | "both";

/** The heads a connector draws, each pointing outward along its end's last segment. */
export function arrowheads(r: ResolvedConnector, direction: ArrowDirection, thickness: number, zoom: number): Arrowhead[] {
  const { length, halfWidth } = arrowSize(thickness, zoom);
  const heads: Arrowhead[] = [];
  if (direction === "end" || direction === "both") {
    const h = arrowhead(r.end, r.control ?? r.start, r.control ? r.start : null, length, halfWidth);
    if (h) heads.push(h);
  }
  if (direction === "start" || direction === "both") {
    const h = arrowhead(r.start, r.control ?? r.end, r.control ? r.end : null, length, halfWidth);
    if (h) heads.push(h);
  }
  return heads;
}

/** Where the label sits: the segment's midpoint, or the curve's point at t = 0.5. */
export function labelPoint(r: ResolvedConnector): Pt {
  if (!r.control) return { x: (r.start.x + r.end.x) / 2, y: (r.start.y + r.end.y) / 2 };
  return quadAt(r.start, r.control, r.end, 0.5);
}

/** A thickness the canvas can stroke: absent, non-positive or non-finite values fall back to 2. */
export function effectiveThickness(c: { lineThickness?: number }): number {
  const t = c.lineThickness;
  return typeof t === "number" && Number.isFinite(t) && t > 0 ? t : DEFAULT_THICKNESS;
}

export function dashPattern(style: ConnectorElement["dashStyle"], zoom: number): number[] {
  if (style === "dashed") return [8 / zoom, 4 / zoom];
  if (style === "dotted") return [2 / zoom, 4 / zoom];
  return [];
}

/** The connector's path as a polyline, or null when an endpoint cannot be resolved. */
export function connectorPath(c: ConnectorElement, lookup: Lookup): Pt[] | null {
  const r = resolveConnector(c, lookup);
  return r ? connectorPolyline(r) : null;
}

/** Box of the resolved endpoints and control point, or null when nothing resolves. */
export function connectorBounds(c: ConnectorElement, lookup: Lookup): BoxRect | null {
  const pts = [resolveEndpoint(c.startEndpoint, lookup), resolveEndpoint(c.endEndpoint, lookup)].filter((p): p is Pt => p !== null);
  if (pts.length === 0) return null;
  if (c.controlPoint) pts.push(c.controlPoint);
  const xs = pts.map((p) => p.x);
  const ys = pts.map((p) => p.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, width: Math.max(...xs) - x, height: Math.max(...ys) - y };
}
