import type { ElementKind } from "../../draw/elementKind";
import type { DrawingElement } from "../../model";
import { drawingTraits } from "../../model/drawing";
import { installDrawingRenderer } from "./renderer";
import { withTurn } from "../../draw/plainForms";

function plainStrokes(ctx: CanvasRenderingContext2D, e: DrawingElement) {
  const sx = e.width / (e.viewWidth || 1);
  const sy = e.height / (e.viewHeight || 1);
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  for (const s of e.strokes) {
    ctx.beginPath();
    for (let i = 0; i < s.points.length; i += 2) {
      const x = e.x + s.points[i] * sx;
      const y = e.y + s.points[i + 1] * sy;
      if (i === 0) ctx.moveTo(x, y);
      else ctx.lineTo(x, y);
    }
    ctx.strokeStyle = s.color;
    ctx.globalAlpha *= s.alpha ?? 1;
    ctx.lineWidth = s.width * sx;
    ctx.stroke();
  }
}

export const drawingKind: ElementKind<DrawingElement> = {
  type: "drawing",
  traits: drawingTraits,
  install: installDrawingRenderer,
  plain: (d) => withTurn(d, false, () => plainStrokes(d.ctx, d.element)),
};
