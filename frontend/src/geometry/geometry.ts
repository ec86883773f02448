import type { Point, Rect } from "./viewport";

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
  rotation?: number;
}

const rad = (deg: number) => (deg * Math.PI) / 180;

export function rotateAbout(p: Point, c: Point, deg: number): Point {
  if (!deg) return p;
  const a = rad(deg);
  const cos = Math.cos(a);
  const sin = Math.sin(a);
  const dx = p.x - c.x;
  const dy = p.y - c.y;
  return { x: c.x + dx * cos - dy * sin, y: c.y + dx * sin + dy * cos };
}

export function boxCentre(b: Box): Point {
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

export function rotationOf(b: Box): number {
  return typeof b.rotation === "number" && Number.isFinite(b.rotation) ? b.rotation : 0;
}

/** The four corners of the box as drawn, turned about its centre. */
export function rotatedCorners(b: Box): Point[] {
  const c = boxCentre(b);
  const r = rotationOf(b);
  return [
    { x: b.x, y: b.y },
    { x: b.x + b.width, y: b.y },
    { x: b.x + b.width, y: b.y + b.height },
    { x: b.x, y: b.y + b.height },
  ].map((p) => rotateAbout(p, c, r));
}

/** The axis-aligned bounding box of the box's rotated outline. */
export function rotatedBounds(b: Box): Rect {
  if (!rotationOf(b)) return { x: b.x, y: b.y, width: b.width, height: b.height };
  const pts = rotatedCorners(b);
  const xs = pts.map((p) => p.x);
  const ys = pts.map((p) => p.y);
  const minX = Math.min(...xs);
  const minY = Math.min(...ys);
  return { x: minX, y: minY, width: Math.max(...xs) - minX, height: Math.max(...ys) - minY };
}

export function rectsTouch(a: Rect, b: Rect): boolean {
  return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

export function normalizeRect(a: Point, b: Point): Rect {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(a.x - b.x), height: Math.abs(a.y - b.y) };
}

export interface Extent {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** The edges of the smallest upright box around every box; infinite (left > right) when there are none. */
export function extentOf(boxes: Iterable<Rect>): Extent {
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const b of boxes) {
    left = Math.min(left, b.x);
    top = Math.min(top, b.y);
    right = Math.max(right, b.x + b.width);
    bottom = Math.max(bottom, b.y + b.height);
  }
  return { left, top, right, bottom };
}

export function unionRect(rects: readonly Rect[]): Rect | null {
  if (rects.length === 0) return null;
  const e = extentOf(rects);
  return { x: e.left, y: e.top, width: e.right - e.left, height: e.bottom - e.top };
}

export function distanceToSegment(p: Point, a: Point, b: Point): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len2 = dx * dx + dy * dy;
  let t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = Math.max(0, Math.min(1, t));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

/** Whether the segment crosses or lies in the rectangle (Liang–Barsky clipping). */
export function segmentTouchesRect(a: Point, b: Point, r: Rect): boolean {
  let t0 = 0;
  let t1 = 1;
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const checks: [number, number][] = [
    [-dx, a.x - r.x],
    [dx, r.x + r.width - a.x],
    [-dy, a.y - r.y],
    [dy, r.y + r.height - a.y],
  ];
  for (const [p, q] of checks) {
    if (p === 0) {
      if (q < 0) return false;
    } else {
      const t = q / p;
      if (p < 0) {
        if (t > t1) return false;
        if (t > t0) t0 = t;
      } else {
        if (t < t0) return false;
        if (t < t1) t1 = t;
      }
    }
  }
  return true;
}

type Mirrored = Box & { mirroredX?: boolean | null; mirroredY?: boolean | null };

/** Takes a board point into the box's own frame: unturned, then unmirrored about the centre. */
export function toLocalFrame(p: Point, el: Mirrored): Point {
  const c = boxCentre(el);
  let q = rotateAbout(p, c, -rotationOf(el));
  if (el.mirroredX) q = { x: 2 * c.x - q.x, y: q.y };
  if (el.mirroredY) q = { x: q.x, y: 2 * c.y - q.y };
  return q;
}

/** The reverse of `toLocalFrame`: mirror, then turn, into board coordinates. */
export function fromLocalFrame(p: Point, el: Mirrored): Point {
  const c = boxCentre(el);
  let q = p;
  if (el.mirroredX) q = { x: 2 * c.x - q.x, y: q.y };
  if (el.mirroredY) q = { x: q.x, y: 2 * c.y - q.y };
  return rotateAbout(q, c, rotationOf(el));
}

/** Whether a board point lies in the box, turned as it is drawn. */
export function isPointInBox(p: Point, el: Box): boolean {
  let q = p;
  const r = rotationOf(el);
  if (r) q = rotateAbout(p, boxCentre(el), -r);
  return q.x >= el.x && q.x <= el.x + el.width && q.y >= el.y && q.y <= el.y + el.height;
}
