import { elementOpacity } from "../../draw/text";
import type { DrawingElement } from "../../model/drawing";
import type { PenPreview } from "./penTool";
import { applyTurn } from "../../draw/turn";

export function drawDrawing(ctx: CanvasRenderingContext2D, d: DrawingElement): void {
  if (d.strokes.length === 0 || !(d.viewWidth > 0) || !(d.viewHeight > 0)) return;
  const sx = d.width / d.viewWidth;
  const sy = d.height / d.viewHeight;
  const s = (sx + sy) / 2;
  ctx.save();
  applyTurn(ctx, d);
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  const base = elementOpacity(d);
  const px = (v: number) => d.x + v * sx;
  const py = (v: number) => d.y + v * sy;
  for (const stroke of d.strokes) {
    const p = stroke.points;
    if (p.length < 2) continue;
    ctx.globalAlpha = base * (stroke.alpha ?? 1);
    ctx.beginPath();
    if (p.length < 8) {
      ctx.arc(px(p[0]), py(p[1]), (stroke.width * s) / 2, 0, Math.PI * 2);
      ctx.fillStyle = stroke.color;
      ctx.fill();
      continue;
    }
    ctx.moveTo(px(p[0]), py(p[1]));
    for (let i = 2; i + 5 < p.length; i += 6) ctx.bezierCurveTo(px(p[i]), py(p[i + 1]), px(p[i + 2]), py(p[i + 3]), px(p[i + 4]), py(p[i + 5]));
    ctx.strokeStyle = stroke.color;
    ctx.lineWidth = stroke.width * s;
    ctx.stroke();
  }
  ctx.restore();
}

/** The stroke in progress, as the raw samples, on top of everything. */
export function drawPenPreview(ctx: CanvasRenderingContext2D, preview: PenPreview): void {
  const { samples, ink } = preview;
  if (samples.length === 0) return;
  ctx.save();
  ctx.globalAlpha = ink.alpha;
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  ctx.beginPath();
  if (samples.length === 1) {
    ctx.arc(samples[0].x, samples[0].y, ink.width / 2, 0, Math.PI * 2);
    ctx.fillStyle = ink.color;
    ctx.fill();
  } else {
    samples.forEach((p, i) => (i === 0 ? ctx.moveTo(p.x, p.y) : ctx.lineTo(p.x, p.y)));
    ctx.strokeStyle = ink.color;
    ctx.lineWidth = ink.width;
    ctx.stroke();
  }
  ctx.restore();
}
