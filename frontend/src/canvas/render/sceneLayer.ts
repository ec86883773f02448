import type { Rect } from "../viewport/viewport";
import { renderTransform } from "../viewport/viewport";
import { drawDecorations, drawScene, type FrameInput, type FrameReport } from "./frame";
import { currentFontGeneration } from "./text";

type LayerCanvas = HTMLCanvasElement | OffscreenCanvas;
export type MakeLayerCanvas = (width: number, height: number) => LayerCanvas | null;

function defaultMakeLayer(width: number, height: number): LayerCanvas | null {
  if (typeof OffscreenCanvas === "function") return new OffscreenCanvas(width, height);
  if (typeof document === "undefined") return null;
  const c = document.createElement("canvas");
  c.width = width;
  c.height = height;
  return c;
}

/** Everything the scene's pixels depend on, other than the pan. */
interface SceneKey {
  elements: FrameInput["elements"];
  selectedIds: FrameInput["selectedIds"];
  theme: string;
  background: string | null;
  seeThrough: boolean;
  gridVisible: boolean;
  gridSize: number;
  shadows: boolean;
  zoom: number;
  ratio: number;
  width: number;
  height: number;
  fonts: number;
  version: number;
}

function sameScene(a: SceneKey, b: SceneKey): boolean {
  return (
    a.elements === b.elements &&
    a.selectedIds === b.selectedIds &&
    a.theme === b.theme &&
    a.background === b.background &&
    a.seeThrough === b.seeThrough &&
    a.gridVisible === b.gridVisible &&
    a.gridSize === b.gridSize &&
    a.shadows === b.shadows &&
    a.zoom === b.zoom &&
    a.ratio === b.ratio &&
    a.width === b.width &&
    a.height === b.height &&
    a.fonts === b.fonts &&
    a.version === b.version
  );
}

export interface LayerFrameOptions {
  /**
   * May the previous scene be moved instead of drawn again? Only while the
   * view moves: whatever the scene depends on beyond the key is then redrawn
   * at the latest when the view settles.
   */
  reuse: boolean;
  /** Grows whenever something the kinds draw from changes outside the element list (images, settings, editors). */
  version?: number;
}

export interface LayerFrameReport extends FrameReport {
  /** Whether the scene was moved rather than drawn whole. */
  reused: boolean;
}

const WHOLE = 1e-6;

/**
 * Draws frames through a scene layer: the background, grid and elements live
 * in an offscreen canvas, the decorations are drawn over a copy of it. While
 * the view pans by whole backing-store pixels at one zoom, the scene is moved
 * and only the strips that came into view are drawn: the transform moves by
 * whole pixels, so those strips come out exactly as a full frame would draw
 * them, and a pan costs two copies and a few elements instead of the board.
 */
export class SceneLayerRenderer {
  private layer: LayerCanvas | null = null;
  private spare: LayerCanvas | null = null;
  private key: SceneKey | null = null;
  private tx = 0;
  private ty = 0;
  private unavailable = false;

  constructor(private readonly makeCanvas: MakeLayerCanvas = defaultMakeLayer) {}

  /** Forgets the scene, so the next frame draws it whole. */
  invalidate(): void {
    this.key = null;
  }

  draw(ctx: CanvasRenderingContext2D, input: FrameInput, options: LayerFrameOptions): LayerFrameReport {
    const w = ctx.canvas.width;
    const h = ctx.canvas.height;
    const layerCtx = this.layerContext(w, h);
    if (!layerCtx) {
      const drawn = drawScene(ctx, input);
      drawDecorations(ctx, input);
      return { drawn, reused: false };
    }
    const key: SceneKey = {
      elements: input.elements,
      selectedIds: input.selectedIds,
      theme: input.theme,
      background: input.background,
      seeThrough: input.seeThrough === true,
      gridVisible: input.grid.visible,
      gridSize: input.grid.size,
      shadows: input.shadows === true,
      zoom: input.viewport.zoom,
      ratio: input.pixelRatio,
      width: w,
      height: h,
      fonts: currentFontGeneration(),
      version: options.version ?? 0,
    };
    const [, , , , tx, ty] = renderTransform(input.viewport, input.pixelRatio, w, h);
    const dx = tx - this.tx;
    const dy = ty - this.ty;
    const lifted = input.liftedIds !== undefined && input.liftedIds.size > 0;
    const movable =
      options.reuse &&
      !lifted &&
      this.key !== null &&
      sameScene(this.key, key) &&
      Math.abs(dx - Math.round(dx)) < WHOLE &&
      Math.abs(dy - Math.round(dy)) < WHOLE &&
      Math.abs(dx) < w &&
      Math.abs(dy) < h;
    let drawn: string[];
    if (movable) {
      drawn = this.move(Math.round(dx), Math.round(dy), input, w, h);
    } else {
      drawn = drawScene(layerCtx, input);
    }
    this.key = lifted ? null : key;
    this.tx = tx;
    this.ty = ty;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = "copy";
    ctx.drawImage(this.layer!, 0, 0);
    ctx.restore();
    drawDecorations(ctx, input);
    return { drawn, reused: movable };
  }

  private move(dx: number, dy: number, input: FrameInput, w: number, h: number): string[] {
    if (dx === 0 && dy === 0) return [];
    const from = this.layer!;
    const to = this.spare!;
    const toCtx = to.getContext("2d") as CanvasRenderingContext2D;
    toCtx.save();
    toCtx.setTransform(1, 0, 0, 1, 0, 0);
    toCtx.globalAlpha = 1;
    toCtx.globalCompositeOperation = "copy";
    toCtx.drawImage(from, dx, dy);
    toCtx.restore();
    this.layer = to;
    this.spare = from;
    return exposedStrips(dx, dy, w, h).flatMap((strip) => drawScene(toCtx, input, strip));
  }

  private layerContext(w: number, h: number): CanvasRenderingContext2D | null {
    if (this.unavailable || !(w > 0) || !(h > 0)) return null;
    if (!this.layer || !this.spare) {
      this.layer = this.makeCanvas(w, h);
      this.spare = this.makeCanvas(w, h);
      if (!this.layer || !this.spare || !this.layer.getContext("2d") || !this.spare.getContext("2d")) {
        this.unavailable = true;
        this.layer = this.spare = null;
        return null;
      }
    }
    for (const c of [this.layer, this.spare]) {
      if (c.width !== w || c.height !== h) {
        c.width = w;
        c.height = h;
        this.key = null;
      }
    }
    return this.layer.getContext("2d") as CanvasRenderingContext2D;
  }
}

/** The backing-store rectangles a move by (dx, dy) uncovers: a column and a row, never overlapping. */
export function exposedStrips(dx: number, dy: number, w: number, h: number): Rect[] {
  const strips: Rect[] = [];
  // The row leaves out the column's part, so no pixel is painted twice.
  let x = 0;
  let rowWidth = w;
  if (dx > 0) {
    strips.push({ x: 0, y: 0, width: dx, height: h });
    x = dx;
    rowWidth = w - dx;
  } else if (dx < 0) {
    strips.push({ x: w + dx, y: 0, width: -dx, height: h });
    rowWidth = w + dx;
  }
  if (dy > 0) strips.push({ x, y: 0, width: rowWidth, height: dy });
  else if (dy < 0) strips.push({ x, y: h + dy, width: rowWidth, height: -dy });
  return strips;
}
