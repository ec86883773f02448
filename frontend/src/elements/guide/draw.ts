import { GUIDE_LINES, isKnownGuideLine, type GuideLineDef } from "../../model/guideLines";
import type { GuideElement } from "../../model/guide";
import { applyTurn } from "../../draw/turn";

/** The lines a guide draws: its known enabled ids, in canonical order; none for a kind other than "armature". */
export function drawableLines(g: Pick<GuideElement, "guideKind" | "enabledLines">): GuideLineDef[] {
  if (g.guideKind !== "armature") return [];
  const on = new Set(g.enabledLines.filter(isKnownGuideLine));
  return GUIDE_LINES.filter((l) => on.has(l.id));
}

/** The guide's lines, turned and mirrored about its centre; strokes in board units so they scale with the zoom. */
export function drawGuide(ctx: CanvasRenderingContext2D, g: GuideElement): void {
  const lines = drawableLines(g);
  if (lines.length === 0) return;
  ctx.save();
  applyTurn(ctx, g);
  ctx.beginPath();
  for (const l of lines) {
    ctx.moveTo(g.x + l.x1 * g.width, g.y + l.y1 * g.height);
    ctx.lineTo(g.x + l.x2 * g.width, g.y + l.y2 * g.height);
  }
  ctx.strokeStyle = g.lineColor;
  ctx.lineWidth = g.lineWidth;
  ctx.lineCap = "round";
  ctx.stroke();
  ctx.restore();
}
