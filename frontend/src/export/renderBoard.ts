import { preloadFonts } from "../ui/fontPreload";
import type { ElementLookup } from "../canvas/elementGeometry";
import { gridLinePositions } from "../canvas/grid/snapping";
import { drawKind } from "../canvas/render/kinds";
import { elementOpacity } from "../draw/text";
import { CANVAS_THEMES, DEFAULT_CANVAS_BACKGROUND, type ThemeName } from "../draw/theme";
import type { Rect } from "../geometry/viewport";
import type { Element } from "../model";
import { exportBounds, exportPixelSize } from "./bounds";
import { EXPORT_BATCH_SIZE, EXPORT_GRID_SIZE } from "./options";

/** The little of a canvas the export needs, so tests can hand in their own. */
export interface ExportCanvas {
  width: number;
  height: number;
  getContext(kind: "2d"): CanvasRenderingContext2D | null;
  toBlob(callback: (blob: Blob | null) => void, type?: string, quality?: number): void;
}

/** Decoded pictures by element `src`. */
export type ExportImageSet = ReadonlyMap<string, CanvasImageSource>;

export interface RenderOptions {
  theme: ThemeName;
  images?: ExportImageSet;
  scale: number;
  padding: number;
  transparent: boolean;
  /** The board's background; the theme's canvas colour when absent. */
  backgroundColor?: string | null;
  includeGrid: boolean;
  gridSize?: number;
  batchSize?: number;
  signal?: AbortSignal;
  createCanvas?: (width: number, height: number) => ExportCanvas;
  waitForFonts?: () => Promise<void>;
  /** Lets the page breathe between batches. */
  yieldToLoop?: () => Promise<void>;
}

function documentCanvas(width: number, height: number): ExportCanvas {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** The grid as the screen draws it at zoom 1, over the exported area only. */
function drawGrid(ctx: CanvasRenderingContext2D, area: Rect, size: number, theme: ThemeName): void {
  const colors = CANVAS_THEMES[theme];
  const xs = gridLinePositions(area.x, area.x + area.width, size, 1);
  const ys = gridLinePositions(area.y, area.y + area.height, size, 1);
  const stroke = (color: string, vx: number[], vy: number[]) => {
    if (vx.length === 0 && vy.length === 0) return;
    ctx.beginPath();
    for (const x of vx) {
      ctx.moveTo(x, area.y);
      ctx.lineTo(x, area.y + area.height);
    }
    for (const y of vy) {
      ctx.moveTo(area.x, y);
      ctx.lineTo(area.x + area.width, y);
    }
    ctx.strokeStyle = color;
    ctx.lineWidth = 1;
    ctx.stroke();
  };
  stroke(colors.grid, xs.minor, ys.minor);
  stroke(colors.gridMajor, xs.major, ys.major);
}

/** Lowest zIndex first; equal ones keep their list order. */
function paintOrder(elements: readonly Element[]): Element[] {
  return elements
    .map((e, i) => ({ e, i }))
    .sort((a, b) => a.e.zIndex - b.e.zIndex || a.i - b.i)
    .map((x) => x.e);
}

/**
 * Draws the whole board off screen with the screen's own element painters:
 * nothing selected, no handles, the view at zoom 1 and the output scale as
 * the pixel ratio. Null when there is nothing to draw, no 2D context, or the
 * render was aborted.
 */
export async function renderBoardToCanvas(elements: readonly Element[], options: RenderOptions): Promise<ExportCanvas | null> {
  await (options.waitForFonts ?? preloadFonts)();
  const bounds = exportBounds(elements, options.padding);
  if (!bounds) return null;
  const { width, height } = exportPixelSize(bounds, options.scale);
  if (!(width > 0) || !(height > 0)) return null;
  const canvas = (options.createCanvas ?? documentCanvas)(width, height);
  const ctx = canvas.getContext("2d");
  if (!ctx) return null;

  const { scale, theme } = options;
  ctx.scale(scale, scale);
  if (options.transparent) ctx.clearRect(0, 0, bounds.width, bounds.height);
  else {
    ctx.fillStyle = options.backgroundColor || DEFAULT_CANVAS_BACKGROUND[theme];
    ctx.fillRect(0, 0, bounds.width, bounds.height);
  }
  ctx.translate(-bounds.x, -bounds.y);
  if (options.includeGrid) drawGrid(ctx, bounds, options.gridSize ?? EXPORT_GRID_SIZE, theme);

  const byId = new Map(elements.map((e) => [e.id, e]));
  const lookup: ElementLookup = (id) => byId.get(id);
  const images = options.images;
  const pictures = { get: (src: string) => images?.get(src) };
  const colors = CANVAS_THEMES[theme];
  const batch = Math.max(1, options.batchSize ?? EXPORT_BATCH_SIZE);
  const yieldToLoop = options.yieldToLoop ?? nextTask;
  const order = paintOrder(elements);
  for (let start = 0; start < order.length; start += batch) {
    if (options.signal?.aborted) return null;
    for (const element of order.slice(start, start + batch)) {
      ctx.save();
      ctx.globalAlpha = elementOpacity(element);
      drawKind({ ctx, element, selected: false, zoom: 1, pixelRatio: scale, theme, colors, lookup, images: pictures });
      ctx.restore();
    }
    if (start + batch < order.length) await yieldToLoop();
  }
  if (options.signal?.aborted) return null;
  return canvas;
}
