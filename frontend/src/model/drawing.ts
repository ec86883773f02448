import { z } from "zod";
import { isHexColor } from "./color";
import { commonFields, finite, hexColor, orDefault, reconstructCommon, withChanges, type Raw } from "./common";
import { BOXED_KIND, type KindTraits } from "./kindTraits";

export const DEFAULT_STROKE_COLOR = "#000000";
export const MAX_STROKES = 500;
export const MAX_POINTS_PER_DRAWING = 50_000;
export const MAX_POINTS_PER_STROKE = 10_000;
export const MAX_COORDINATE = 1_000_000;
export const MAX_STROKE_WIDTH = 10_000;
export const MAX_VIEW_EXTENT = 100_000;

export const strokeSchema = z.object({
  color: hexColor,
  alpha: finite.optional(),
  width: finite,
  points: z.array(finite),
});

export const drawingSchema = z.object({
  ...commonFields,
  type: z.literal("drawing"),
  strokes: z.array(strokeSchema),
  viewWidth: finite,
  viewHeight: finite,
});

export type DrawingStroke = z.infer<typeof strokeSchema>;
export type DrawingElement = z.infer<typeof drawingSchema>;

export function reconstructDrawing(raw: Raw): Raw {
  const out = reconstructCommon(raw, 100, 100);
  out.strokes = orDefault(raw.strokes, []);
  out.viewWidth = orDefault(raw.viewWidth, out.width);
  out.viewHeight = orDefault(raw.viewHeight, out.height);
  return out;
}

/** Point count of a stroke that may be kept, or -1. Strokes are cubic Bézier runs, hence n - 1 divisible by 3. */
function keepablePointCount(stroke: unknown): number {
  if (typeof stroke !== "object" || stroke === null) return -1;
  const s = stroke as Record<string, unknown>;
  const pts = s.points;
  if (!Array.isArray(pts) || pts.length === 0 || pts.length % 2 !== 0) return -1;
  const n = pts.length / 2;
  if (n > MAX_POINTS_PER_STROKE || (n - 1) % 3 !== 0) return -1;
  for (const v of pts) {
    if (typeof v !== "number" || !Number.isFinite(v) || Math.abs(v) > MAX_COORDINATE) return -1;
  }
  if (typeof s.width !== "number" || !Number.isFinite(s.width) || s.width <= 0) return -1;
  return n;
}

function repairStroke(stroke: Record<string, unknown>): Record<string, unknown> {
  let color = isHexColor(stroke.color) ? stroke.color : DEFAULT_STROKE_COLOR;
  if (color.length === 9) color = color.slice(0, 7);
  const alpha =
    typeof stroke.alpha === "number" && Number.isFinite(stroke.alpha) ? Math.min(1, Math.max(0, stroke.alpha)) : undefined;
  return withChanges(stroke, { color, width: Math.min(stroke.width as number, MAX_STROKE_WIDTH), alpha });
}

const validView = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v > 0 && v <= MAX_VIEW_EXTENT;

export function sanitizeDrawing(el: DrawingElement): DrawingElement {
  const raw = el as unknown as Record<string, unknown>;
  const source: unknown[] = Array.isArray(raw.strokes) ? (raw.strokes as unknown[]) : [];
  const kept: unknown[] = [];
  let budget = MAX_POINTS_PER_DRAWING;
  let changed = source !== raw.strokes;
  for (const stroke of source) {
    if (kept.length >= MAX_STROKES) {
      changed = true;
      break;
    }
    const n = keepablePointCount(stroke);
    if (n < 0) {
      changed = true;
      continue;
    }
    if (n > budget) {
      changed = true;
      break;
    }
    budget -= n;
    const repaired = repairStroke(stroke as Record<string, unknown>);
    if (repaired !== stroke) changed = true;
    kept.push(repaired);
  }
  return withChanges(el, {
    strokes: changed ? kept : raw.strokes,
    viewWidth: validView(el.viewWidth) ? el.viewWidth : el.width,
    viewHeight: validView(el.viewHeight) ? el.viewHeight : el.height,
  });
}

export const drawingTraits: KindTraits = { ...BOXED_KIND, shadow: "receives" };
