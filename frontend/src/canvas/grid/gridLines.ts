import type { Rect } from "../../geometry/viewport";
import type { CanvasTheme } from "../../draw/theme";
import { gridLinePositions } from "./snapping";

const asIs = (v: number) => v;

/**
 * Strokes the grid's lines across `area`: the minor lines, then the major
 * ones over them, in the theme's grid colours. `placeX` and `placeY` may move
 * each line (the screen snaps them to whole device pixels).
 */
export function strokeGridLines(
  ctx: CanvasRenderingContext2D,
  area: Rect,
  size: number,
  zoom: number,
  colors: Pick<CanvasTheme, "grid" | "gridMajor">,
  lineWidth: number,
  placeX: (x: number) => number = asIs,
  placeY: (y: number) => number = asIs,
): void {
  const xs = gridLinePositions(area.x, area.x + area.width, size, zoom);
  const ys = gridLinePositions(area.y, area.y + area.height, size, zoom);
  const stroke = (color: string, vx: number[], vy: number[]) => {
    if (vx.length === 0 && vy.length === 0) return;
    ctx.beginPath();
    for (const x of vx) {
      const p = placeX(x);
      ctx.moveTo(p, area.y);
      ctx.lineTo(p, area.y + area.height);
    }
    for (const y of vy) {
      const p = placeY(y);
      ctx.moveTo(area.x, p);
      ctx.lineTo(area.x + area.width, p);
    }
    ctx.strokeStyle = color;
    ctx.lineWidth = lineWidth;
    ctx.stroke();
  };
  stroke(colors.grid, xs.minor, ys.minor);
  stroke(colors.gridMajor, xs.major, ys.major);
}
