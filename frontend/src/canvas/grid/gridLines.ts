import type { Rect } from "../../geometry/viewport";
import type { CanvasTheme } from "../../draw/theme";
import { gridLinePositions } from "./snapping";

/** Where the grid's lines and the ends of its lines go, in the units of the context drawn into. */
export interface GridPlacement {
  /** Where a line at board x (or y) lies. */
  lineX(x: number): number;
  lineY(y: number): number;
  /** Where the area's edges at board x (or y) lie: the lines' ends. */
  edgeX(x: number): number;
  edgeY(y: number): number;
}

const asIs = (v: number) => v;
const boardUnits: GridPlacement = { lineX: asIs, lineY: asIs, edgeX: asIs, edgeY: asIs };

/**
 * Strokes the grid's lines across `area` (board units): the minor lines, then
 * the major ones over them, in the theme's grid colours, `lineWidth` wide in
 * the context's units. `placement` maps board units to the context's units
 * (the screen strokes in device pixels, each line snapped to whole pixels);
 * by default the context is in board units.
 */
export function strokeGridLines(
  ctx: CanvasRenderingContext2D,
  area: Rect,
  size: number,
  zoom: number,
  colors: Pick<CanvasTheme, "grid" | "gridMajor">,
  lineWidth: number,
  placement: GridPlacement = boardUnits,
): void {
  const xs = gridLinePositions(area.x, area.x + area.width, size, zoom);
  const ys = gridLinePositions(area.y, area.y + area.height, size, zoom);
  const top = placement.edgeY(area.y);
  const bottom = placement.edgeY(area.y + area.height);
  const left = placement.edgeX(area.x);
  const right = placement.edgeX(area.x + area.width);
  const stroke = (color: string, vx: number[], vy: number[]) => {
    if (vx.length === 0 && vy.length === 0) return;
    ctx.beginPath();
    for (const x of vx) {
      const p = placement.lineX(x);
      ctx.moveTo(p, top);
      ctx.lineTo(p, bottom);
    }
    for (const y of vy) {
      const p = placement.lineY(y);
      ctx.moveTo(left, p);
      ctx.lineTo(right, p);
    }
    ctx.strokeStyle = color;
    ctx.lineWidth = lineWidth;
    ctx.stroke();
  };
  stroke(colors.grid, xs.minor, ys.minor);
  stroke(colors.gridMajor, xs.major, ys.major);
}
