// A picture of the whole board at a reduced scale, elements only, made in
// slices while the app is idle. While the view zooms out past what the kept
// scene covers, frames are painted from it (one copy instead of a thousand
// elements); the frame that settles the view draws everything sharp again.

import type { Element } from "../../model";
import { elementBounds } from "../elementGeometry";
import type { Rect } from "../../geometry/viewport";
import { extentOf } from "../../geometry/geometry";
import { drawScene, lookupFor, type FrameInput } from "./frame";
import { makeOffscreenCanvas, type MakeSurface, type OffscreenSurface } from "../../draw/offscreen";

type OverviewCanvas = OffscreenSurface;
export type MakeOverviewCanvas = MakeSurface;

/** The overview's longer side, in pixels: 2048 x 2048 at most, 16 MB. */
export const OVERVIEW_MAX_SIDE = 2048;
/** It is drawn in bands this many pixels tall, so no slice of idle work takes long. */
export const OVERVIEW_BAND_PX = 64;
/** Board units around the elements' bounds, for what is drawn just outside them (title labels, strokes). */
const BOUNDS_PAD = 48;

/** What the overview's pixels depend on. */
export interface OverviewKey {
  elements: readonly Element[];
  selectedIds: ReadonlySet<string>;
  theme: string;
  fonts: number;
  version: number;
  /** Grows whenever pictures arrive. */
  pictures?: number;
  /** A board that may only be viewed draws no editing placeholders. */
  readOnly?: boolean;
}

/** Whether the overview of `a` puts every element where `b` has it: same elements, selection and theme. */
function sameLayout(a: OverviewKey, b: OverviewKey): boolean {
  return a.elements === b.elements && a.selectedIds === b.selectedIds && a.theme === b.theme && (a.readOnly ?? false) === (b.readOnly ?? false);
}

function sameKey(a: OverviewKey, b: OverviewKey): boolean {
  return sameLayout(a, b) && a.fonts === b.fonts && a.version === b.version && (a.pictures ?? 0) === (b.pictures ?? 0);
}

/** Where the overview lies on the board: the board point at its pixel (0, 0), and pixels per board unit. */
export interface OverviewPlacement {
  x: number;
  y: number;
  scale: number;
  width: number;
  height: number;
}

/** The union of the elements' bounds; null when there is nothing with finite bounds. */
export function boardBounds(elements: readonly Element[]): Rect | null {
  const lookup = lookupFor(elements);
  const finite: Rect[] = [];
  for (const e of elements) {
    const b = elementBounds(e, lookup);
    if (b && [b.x, b.y, b.width, b.height].every(Number.isFinite)) finite.push(b);
  }
  const { left, top, right, bottom } = extentOf(finite);
  return left <= right && top <= bottom ? { x: left, y: top, width: right - left, height: bottom - top } : null;
}

/**
 * The overview's place and size for elements within `bounds`: at most one
 * pixel per board unit, and no side longer than `maxSide`.
 */
export function overviewPlacement(bounds: Rect, maxSide = OVERVIEW_MAX_SIDE): OverviewPlacement | null {
  const x = bounds.x - BOUNDS_PAD;
  const y = bounds.y - BOUNDS_PAD;
  const w = bounds.width + 2 * BOUNDS_PAD;
  const h = bounds.height + 2 * BOUNDS_PAD;
  const scale = Math.min(1, maxSide / w, maxSide / h);
  if (!(scale > 0) || !Number.isFinite(scale)) return null;
  const width = Math.max(1, Math.min(maxSide, Math.ceil(w * scale)));
  const height = Math.max(1, Math.min(maxSide, Math.ceil(h * scale)));
  return { x, y, scale, width, height };
}

export class BoardOverview {
  private canvas: OverviewCanvas | null = null;
  private key: OverviewKey | null = null;
  private placement: OverviewPlacement | null = null;
  private nextBand = 0;
  private bands = 0;
  /** Every band was drawn for the present layout (a refresh may be redrawing them since). */
  private whole = false;
  private unavailable = false;

  constructor(private readonly makeCanvas: MakeOverviewCanvas = makeOffscreenCanvas) {}

  /** Whether the overview is whole and shows exactly what `key` describes. */
  readyFor(key: OverviewKey): boolean {
    return this.key !== null && sameKey(this.key, key) && this.nextBand >= this.bands;
  }

  /**
   * Whether the overview may stand in for the elements of `key` while the
   * view zooms: whole, with every element where `key` has it. Pictures that
   * arrived or settings changed since it was drawn show as they were until a
   * refresh has redrawn its bands, one at a time, in place.
   */
  usableFor(key: OverviewKey): boolean {
    return this.key !== null && this.whole && sameLayout(this.key, key);
  }

  /** Backing-store pixels per board unit of the overview; 0 before one is made. */
  get scale(): number {
    return this.placement?.scale ?? 0;
  }

  /** Drops the picture (a resize, a board closed). */
  clear(): void {
    this.key = null;
    this.placement = null;
    this.nextBand = 0;
    this.bands = 0;
    this.whole = false;
  }

  /** Drops the picture and gives up the canvas's pixels (the page is going away); a later build makes it again. */
  release(): void {
    this.clear();
    if (this.canvas) {
      this.canvas.width = 0;
      this.canvas.height = 0;
    }
    this.canvas = null;
  }

  /**
   * Draws the next bands of the overview for `input` until `budgetMs` is
   * spent, beginning again when what it shows changed. Returns whether the
   * overview is whole.
   */
  build(input: FrameInput, key: OverviewKey, budgetMs: number, now: () => number = () => performance.now()): boolean {
    if (this.unavailable) return false;
    if (this.key !== null && this.whole && sameLayout(this.key, key) && !sameKey(this.key, key)) {
      // Same layout, other pictures or settings: redraw the bands over the old ones.
      this.key = key;
      this.nextBand = 0;
    } else if (this.key === null || !sameKey(this.key, key)) {
      if (!this.begin(input.elements, key)) return false;
    }
    if (this.nextBand >= this.bands) return true;
    const p = this.placement;
    const ctx = this.canvas?.getContext("2d") as CanvasRenderingContext2D | null | undefined;
    if (!p || !ctx) return false;
    const frameInput: FrameInput = {
      elements: input.elements,
      selectedIds: input.selectedIds,
      // The transform s * q + t with t = -s * (x, y) puts board point (x, y) at pixel (0, 0).
      viewport: { zoom: p.scale, panX: p.x + p.width / (2 * p.scale), panY: p.y + p.height / (2 * p.scale), canvasWidth: p.width, canvasHeight: p.height },
      pixelRatio: 1,
      theme: input.theme,
      background: null,
      grid: { visible: false, size: input.grid.size },
      images: input.images,
      now: input.now,
      readOnly: input.readOnly,
    };
    const start = now();
    while (this.nextBand < this.bands) {
      const top = this.nextBand * OVERVIEW_BAND_PX;
      drawScene(ctx, frameInput, { x: 0, y: top, width: p.width, height: Math.min(OVERVIEW_BAND_PX, p.height - top) }, { backdrop: false });
      // Engines that record drawing and paint it later would otherwise paint every band at once, in the frame that first copies the overview.
      ctx.getImageData(0, top, 1, 1);
      this.nextBand++;
      if (now() - start >= budgetMs) break;
    }
    if (this.nextBand >= this.bands) this.whole = true;
    return this.nextBand >= this.bands;
  }

  /**
   * Paints the overview into `ctx`, whose board transform is s * q + (tx, ty)
   * in backing-store pixels, only over the rectangles `within` when given
   * (each copied from its own part of the overview: a copy under a clip
   * costs engines nearly as much as the whole canvas).
   */
  paint(ctx: CanvasRenderingContext2D, s: number, tx: number, ty: number, within?: readonly Rect[]): void {
    const p = this.placement;
    if (!p || !this.canvas || !this.whole) return;
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = "source-over";
    ctx.imageSmoothingEnabled = true;
    const k = s / p.scale;
    // The overview's pixel (u, v) lands at (s * p.x + tx + k * u, s * p.y + ty + k * v).
    const x0 = s * p.x + tx;
    const y0 = s * p.y + ty;
    if (!within) ctx.drawImage(this.canvas, 0, 0, p.width, p.height, x0, y0, p.width * k, p.height * k);
    else {
      for (const r of within) {
        const left = Math.max(r.x, x0);
        const top = Math.max(r.y, y0);
        const right = Math.min(r.x + r.width, x0 + p.width * k);
        const bottom = Math.min(r.y + r.height, y0 + p.height * k);
        if (!(right > left && bottom > top)) continue;
        ctx.drawImage(this.canvas, (left - x0) / k, (top - y0) / k, (right - left) / k, (bottom - top) / k, left, top, right - left, bottom - top);
      }
    }
    ctx.restore();
  }

  private begin(elements: readonly Element[], key: OverviewKey): boolean {
    this.key = key;
    const bounds = boardBounds(elements);
    this.placement = bounds ? overviewPlacement(bounds) : null;
    this.nextBand = 0;
    this.bands = 0;
    this.whole = false;
    const p = this.placement;
    if (!p) {
      this.whole = true; // nothing to show: whole at once
      return true;
    }
    if (!this.canvas) {
      this.canvas = this.makeCanvas(p.width, p.height);
      if (!this.canvas || !this.canvas.getContext("2d")) {
        this.unavailable = true;
        this.key = null;
        return false;
      }
    }
    if (this.canvas.width !== p.width || this.canvas.height !== p.height) {
      this.canvas.width = p.width;
      this.canvas.height = p.height;
    }
    this.bands = Math.ceil(p.height / OVERVIEW_BAND_PX);
    return true;
  }
}
