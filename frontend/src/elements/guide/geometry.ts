import { GUIDE_LINES, isKnownGuideLine, type GuideElement } from "../../model";
import type { Point } from "../../geometry/viewport";
import { distanceToSegment, toLocalFrame } from "../../geometry/geometry";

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

export const GUIDE_TOLERANCE_PX = 8;
/** A later candidate must be nearer by more than this to win, so among equals the upper one stays. */
const NEARER_BY = 0.001;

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
