import { preloadFonts } from "../ui/fontPreload";
import { strokeGridLines } from "../canvas/grid/gridLines";
import { drawOrder, lookupFor } from "../canvas/render/frame";
import { drawKind } from "../canvas/render/kinds";
import { elementOpacity } from "../draw/text";
import { CANVAS_THEMES, DEFAULT_CANVAS_BACKGROUND, type ThemeName } from "../draw/theme";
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
  // The grid as the screen draws it at zoom 1, over the exported area only.
  if (options.includeGrid) strokeGridLines(ctx, bounds, options.gridSize ?? EXPORT_GRID_SIZE, 1, CANVAS_THEMES[theme], 1);

  const lookup = lookupFor(elements);
  const images = options.images;
  const pictures = { get: (src: string) => images?.get(src) };
  const colors = CANVAS_THEMES[theme];
  const batch = Math.max(1, options.batchSize ?? EXPORT_BATCH_SIZE);
  const yieldToLoop = options.yieldToLoop ?? nextTask;
  // Lowest zIndex first; equal ones keep their list order.
  const order = drawOrder(elements, undefined);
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
