import type { Element } from "../../model";
import { elementBounds, type ElementLookup } from "../elementGeometry";
import { rotatedCorners } from "../../geometry/geometry";
import { boardToScreen, type CanvasRect, type Rect, type ViewState } from "../../geometry/viewport";
import { traitsOf } from "../../model/traits";

const HANDLE_SQUARE = 12;
const ROTATION_SQUARE = 14;
const ROTATION_REACH = 32;
const ROTATION_STRIP = 4;

/** Clipped to the canvas, floored at the start and ceiled at the end; empty ones are dropped. */
function clip(r: Rect, w: number, h: number): Rect | null {
  const x0 = Math.max(0, Math.floor(r.x));
  const y0 = Math.max(0, Math.floor(r.y));
  const x1 = Math.min(w, Math.ceil(r.x + r.width));
  const y1 = Math.min(h, Math.ceil(r.y + r.height));
  return x1 > x0 && y1 > y0 ? { x: x0, y: y0, width: x1 - x0, height: y1 - y0 } : null;
}

const square = (cx: number, cy: number, side: number): Rect => ({ x: cx - side / 2, y: cy - side / 2, width: side, height: side });

/**
 * The parts of the window that must stay visible and clickable in see-through
 * mode, in canvas pixels: every element but connectors, and the handles of
 * selected elements.
 */
export function seeThroughRects(elements: readonly Element[], selected: ReadonlySet<string>, vp: ViewState, canvas: CanvasRect): Rect[] {
  const byId = new Map(elements.map((e) => [e.id, e]));
  const lookup: ElementLookup = (id) => byId.get(id);
  const local = { left: 0, top: 0, width: canvas.width, height: canvas.height };
  const toScreen = (x: number, y: number) => boardToScreen(x, y, vp, local);
  const out: Rect[] = [];
  const push = (r: Rect) => {
    const c = clip(r, canvas.width, canvas.height);
    if (c) out.push(c);
  };
  for (const e of elements) {
    if (!traitsOf(e).ownBox) continue;
    const b = elementBounds(e, lookup);
    if (!b) continue;
    const a = toScreen(b.x, b.y);
    const z = toScreen(b.x + b.width, b.y + b.height);
    push({ x: a.x, y: a.y, width: z.x - a.x, height: z.y - a.y });
    if (!selected.has(e.id)) continue;
    const corners = rotatedCorners(e).map((p) => toScreen(p.x, p.y));
    const points = corners.flatMap((p, i) => {
      const q = corners[(i + 1) % 4];
      return [p, { x: (p.x + q.x) / 2, y: (p.y + q.y) / 2 }];
    });
    for (const p of points) push(square(p.x, p.y, HANDLE_SQUARE));
    // The rotation handle: 32 px outward from the top edge's middle, and the strip joining them.
    const top = points[1];
    const centre = toScreen(e.x + e.width / 2, e.y + e.height / 2);
    const dx = top.x - centre.x;
    const dy = top.y - centre.y;
    const len = Math.hypot(dx, dy) || 1;
    const knob = { x: top.x + (dx / len) * ROTATION_REACH, y: top.y + (dy / len) * ROTATION_REACH };
    push(square(knob.x, knob.y, ROTATION_SQUARE));
    // The strip is 4 px across the joining line: widen its box only across it.
    const ex = (ROTATION_STRIP / 2) * Math.abs(dy / len);
    const ey = (ROTATION_STRIP / 2) * Math.abs(dx / len);
    const minX = Math.min(top.x, knob.x) - ex;
    const minY = Math.min(top.y, knob.y) - ey;
    push({ x: minX, y: minY, width: Math.abs(knob.x - top.x) + 2 * ex, height: Math.abs(knob.y - top.y) + 2 * ey });
  }
  return out;
}
