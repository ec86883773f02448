import type { Element } from "../../model";
import { LruCache } from "../../draw/lru";
import { applyElementShadow, SHADOW_ALPHA, SHADOW_BLUR_PX, SHADOW_OFFSET_PX } from "./shadows";
import { roundedRectPath } from "../../draw/text";
import { traitsOf } from "../../model/traits";
import { kindOf } from "../../elements/registry";

export const SPRITE_CACHE_SIZE = 16;
export const SPRITE_MAX_SIDE = 1024;
export const SPRITE_RETRY_MS = 10_000;
/**
 * Shapes smaller than their blur may get a whole plate of their own size. The
 * plates share a budget of pixels (16 MB), and a frame makes at most a few:
 * the rest of a frame that would need more draws with the context's shadow.
 */
export const PLATE_BUDGET_PX = 4_000_000;
export const PLATES_PER_FRAME = 8;
/** A plate larger than this on a side is made at a lower resolution and drawn enlarged. */
export const PLATE_MAX_SIDE = 1024;

export interface SpriteGeometry {
  spread: number;
  /** The shape's minimum extent in device pixels: smaller elements use a whole plate. */
  minExtent: number;
  side: number;
  /** Width of the corner cells of the nine slices. */
  corner: number;
}

const spreadFor = (blur: number) => Math.ceil(1.5 * blur) + 1;

export function spriteGeometry(radius: number, blur: number): SpriteGeometry | null {
  const spread = spreadFor(blur);
  const minExtent = 2 * radius + 2 * spread + 1;
  const side = minExtent + 2 * spread;
  if (side > SPRITE_MAX_SIDE) return null;
  return { spread, minExtent, side, corner: radius + 2 * spread };
}

/**
 * A kind's cached shadow: the corner radius and outset of its box in board
 * units; for a box whose outline is stroked after it is filled, the outline's
 * width in CSS pixels (its shadow falls over the box as well); whether a
 * box smaller than its sprite takes a plate of its own size rather than the
 * context's shadow; and whether the box keeps its cached shadow while it is
 * selected (a kind drawn alike selected or not), where other kinds take the
 * context's shadow then.
 */
export interface SpriteShape {
  radius: number;
  outset: number;
  outlinePx?: number;
  platesWhenSmall?: boolean;
  keptWhenSelected?: boolean;
}

/** Sprite shape per kind; null draws with the context's shadow. */
export function spriteShape(el: Element, images?: PictureLookup): SpriteShape | null {
  return kindOf(el).shadowSprite?.(el, images) ?? null;
}

export type PictureLookup = { get(src: string): CanvasImageSource | undefined };

export type SurfaceFactory = (width: number, height: number) => { canvas: CanvasImageSource; ctx: CanvasRenderingContext2D } | null;

const defaultFactory: SurfaceFactory = (width, height) => {
  const canvas: OffscreenCanvas | HTMLCanvasElement =
    typeof OffscreenCanvas === "function" ? new OffscreenCanvas(width, height) : Object.assign(document.createElement("canvas"), { width, height });
  const ctx = canvas.getContext("2d") as CanvasRenderingContext2D | null;
  if (ctx && "addEventListener" in canvas) canvas.addEventListener("contextlost", () => clearShadowSprites());
  return ctx ? { canvas: canvas as CanvasImageSource, ctx } : null;
};

/**
 * What casts, in device pixels: a rounded box of `radius`, with its outline
 * of `line` wide where it has one (0 where it has none), under a shadow of
 * `blur`, cast `offset` down.
 */
interface Caster {
  radius: number;
  blur: number;
  offset: number;
  line: number;
}

/**
 * Which part of the caster's shadow a surface holds. "beside": the shadow of
 * the filled box, and of its outline, where it shows beside the box (for
 * under a box that lets no light through). "outline": the whole shadow of
 * the outline alone. "over": the outline's shadow where it falls on the box
 * itself (for over the box, once it is drawn).
 */
type Part = "beside" | "outline" | "over";

interface Sprite extends SpriteGeometry {
  image: CanvasImageSource;
}
type Entry = { sprite: Sprite } | { unavailableUntil: number };

/**
 * A whole shape's shadow, made for one size: `width` × `height` of `image`
 * cover the shape's box grown by `spread` on every side, at `scale` device
 * pixels a pixel of the plate.
 */
interface Plate {
  image: CanvasImageSource;
  width: number;
  height: number;
  spread: number;
  scale: number;
  pixels: number;
}

const sprites = new LruCache<string, Entry>(SPRITE_CACHE_SIZE);
const plates = new Map<string, Plate>();
let platePixels = 0;
const plateFrame = { now: Number.NaN, made: 0 };

export function clearShadowSprites(): void {
  sprites.clear();
  plates.clear();
  platePixels = 0;
}

const keyOf = (c: Caster, part: Part) => `${c.radius}|${c.blur}|${c.offset}|${c.line}|${part}`;

/** The blurred shadow of the box (or its outline) at (`spread`, `spread`), from a caster outside the surface. */
function castShadow(ctx: CanvasRenderingContext2D, surfaceW: number, w: number, h: number, spread: number, c: Caster, outline: boolean): void {
  const push = surfaceW + w + spread;
  ctx.save();
  ctx.shadowColor = "#000";
  ctx.shadowBlur = c.blur;
  ctx.shadowOffsetX = push;
  ctx.shadowOffsetY = 0;
  roundedRectPath(ctx, spread - push, spread, w, h, c.radius);
  if (outline) {
    ctx.strokeStyle = "#000";
    ctx.lineWidth = c.line;
    ctx.stroke();
  } else {
    ctx.fillStyle = "#000";
    ctx.fill();
  }
  ctx.restore();
}

/**
 * Paints, on a surface of `surfaceW` wide, the `part` of the blurred shadow
 * of a `w` × `h` caster at (`spread`, `spread`), as it falls when cast
 * `offset` down and moved back up by it. The caster sits outside the
 * surface; only its shadow, pushed in by the horizontal offset, falls onto
 * it. The box's own place, moved up by the offset, is then cut out of the
 * part beside it, or kept alone of the part over it.
 *
 * The shadow is painted at full strength and drawn at the shadow's alpha: a
 * faint shadow kept at its own alpha would keep only a few levels, and the
 * many faint shadows of a board zoomed far out would add up otherwise than
 * the context's shadows do.
 */
function paintShadow(ctx: CanvasRenderingContext2D, surfaceW: number, w: number, h: number, spread: number, c: Caster, part: Part): void {
  if (part === "beside") {
    castShadow(ctx, surfaceW, w, h, spread, c, false);
    if (c.line > 0) {
      // Two faint shadows laid one over the other add up, to the first order.
      ctx.save();
      ctx.globalCompositeOperation = "lighter";
      castShadow(ctx, surfaceW, w, h, spread, c, true);
      ctx.restore();
    }
  } else {
    castShadow(ctx, surfaceW, w, h, spread, c, true);
  }
  if (part === "outline") return;
  ctx.save();
  ctx.globalCompositeOperation = part === "beside" ? "destination-out" : "destination-in";
  roundedRectPath(ctx, spread, spread - c.offset, w, h, c.radius);
  ctx.fill();
  ctx.restore();
}

function makeSurface(factory: SurfaceFactory, width: number, height: number): ReturnType<SurfaceFactory> {
  try {
    return factory(width, height);
  } catch {
    return null;
  }
}

/**
 * The shadow beside a filled box (`line` 0), or of its outline (`line` wide),
 * for any box at least `minExtent` on a side: made once per radius, blur,
 * offset and line.
 */
export function shadowSprite(radius: number, blur: number, offset: number, now: number, factory: SurfaceFactory = defaultFactory, line = 0): Sprite | null {
  const caster = { radius, blur, offset, line };
  const part: Part = line > 0 ? "outline" : "beside";
  const key = keyOf(caster, part);
  const hit = sprites.get(key);
  if (hit) return "sprite" in hit ? hit.sprite : hit.unavailableUntil > now ? null : makeAndStore();
  return makeAndStore();

  function makeAndStore(): Sprite | null {
    const g = spriteGeometry(radius, blur);
    if (!g) return null;
    const surface = makeSurface(factory, g.side, g.side);
    if (!surface) {
      sprites.set(key, { unavailableUntil: now + SPRITE_RETRY_MS });
      return null;
    }
    paintShadow(surface.ctx, g.side, g.minExtent, g.minExtent, g.spread, caster, part);
    const sprite = { ...g, image: surface.canvas };
    sprites.set(key, { sprite });
    return sprite;
  }
}

/**
 * The `part` of the whole shadow of a `w` × `h` device-pixel caster, as a
 * sprite's is but for one size: kept while the budget allows, the least
 * recently drawn let go first. Null when this frame has made its share, or no
 * surface can be had.
 */
export function shadowPlate(
  w: number,
  h: number,
  radius: number,
  blur: number,
  offset: number,
  now: number,
  factory: SurfaceFactory = defaultFactory,
  line = 0,
  part: "beside" | "over" = "beside",
): Plate | null {
  const caster = { radius, blur, offset, line };
  const key = `${w}x${h}|${keyOf(caster, part)}`;
  const hit = plates.get(key);
  if (hit) {
    plates.delete(key);
    plates.set(key, hit);
    return hit;
  }
  if (plateFrame.now !== now) {
    plateFrame.now = now;
    plateFrame.made = 0;
  }
  if (plateFrame.made >= PLATES_PER_FRAME) return null;
  plateFrame.made++;
  const spread = spreadFor(blur);
  // A very blurred shadow is smooth enough to be made smaller and drawn enlarged.
  const scale = Math.max(1, (Math.max(w, h) + 2 * spread) / PLATE_MAX_SIDE);
  const width = (w + 2 * spread) / scale;
  const height = (h + 2 * spread) / scale;
  const pixels = Math.ceil(width) * Math.ceil(height);
  if (pixels > PLATE_BUDGET_PX) return null;
  const surface = makeSurface(factory, Math.ceil(width), Math.ceil(height));
  if (!surface) return null;
  const scaled = { radius: radius / scale, blur: blur / scale, offset: offset / scale, line: line / scale };
  paintShadow(surface.ctx, Math.ceil(width), w / scale, h / scale, spread / scale, scaled, part);
  const plate = { image: surface.canvas, width, height, spread, scale, pixels };
  plates.set(key, plate);
  platePixels += pixels;
  for (const [k, p] of plates) {
    if (platePixels <= PLATE_BUDGET_PX || p === plate) break;
    plates.delete(k);
    platePixels -= p.pixels;
  }
  return plate;
}

const quarter = (v: number) => Math.round(v * 4) / 4;

/** How an element's shadow was drawn: not at all, by the context (cleared by the caller after the element), or from sprites. */
export type ShadowDrawn = "none" | "context" | "sprite";

/**
 * Draws, under the element, the shadow of the box `shape` gives: a nine-slice
 * sprite, or a whole plate when the box is smaller than its blur and its kind
 * takes plates. False when neither can be had (a box too small for a sprite
 * whose kind takes no plate, the frame has made its share of plates, no
 * surface).
 */
function drawCachedShadow(ctx: CanvasRenderingContext2D, el: Element, shape: SpriteShape, zoom: number, ratio: number, now: number, factory: SurfaceFactory | undefined, over: boolean): boolean {
  const alpha = ctx.globalAlpha;
  ctx.globalAlpha = alpha * SHADOW_ALPHA;
  try {
    return drawSpriteOrPlate(ctx, el, shape, zoom, ratio, now, factory, over);
  } finally {
    ctx.globalAlpha = alpha;
  }
}

/**
 * Under the box (`over` false): the shadow beside it. Over it, once drawn:
 * its outline's shadow, whole from a sprite (the sprite under held none of
 * it), or where it falls on the box from a plate (the plate under held the
 * rest).
 */
function drawSpriteOrPlate(ctx: CanvasRenderingContext2D, el: Element, shape: SpriteShape, zoom: number, ratio: number, now: number, factory: SurfaceFactory | undefined, over: boolean): boolean {
  const line = (shape.outlinePx ?? 0) * ratio;
  const px = zoom * ratio; // device pixels per board unit
  const radius = Math.round(shape.radius * px);
  const blur = quarter((SHADOW_BLUR_PX / zoom) * ratio);
  const offset = quarter((SHADOW_OFFSET_PX / zoom) * ratio);
  const bw = (el.width + 2 * shape.outset) * px;
  const bh = (el.height + 2 * shape.outset) * px;
  const k = 1 / px;
  const fits = spriteGeometry(radius, blur);
  const sprite = fits && bw >= fits.minExtent && bh >= fits.minExtent ? shadowSprite(radius, blur, offset, now, factory, over ? line : 0) : null;
  if (sprite) {
    const x0 = el.x - shape.outset - sprite.spread * k;
    const y0 = el.y - shape.outset - sprite.spread * k + offset * k;
    const w = bw * k + 2 * sprite.spread * k;
    const h = bh * k + 2 * sprite.spread * k;
    const c = sprite.corner;
    const mid = sprite.side - 2 * c;
    const ck = c * k;
    const cols = [
      [0, c, x0, ck],
      [c, mid, x0 + ck, w - 2 * ck],
      [c + mid, c, x0 + w - ck, ck],
    ];
    const rows = [
      [0, c, y0, ck],
      [c, mid, y0 + ck, h - 2 * ck],
      [c + mid, c, y0 + h - ck, ck],
    ];
    for (let r = 0; r < 3; r++) {
      for (let q = 0; q < 3; q++) {
        if (r === 1 && q === 1) continue;
        const [sx, sw, dx, dw] = cols[q];
        const [sy, sh, dy, dh] = rows[r];
        ctx.drawImage(sprite.image, sx, sy, sw, sh, dx, dy, dw, dh);
      }
    }
    return true;
  }
  if (!shape.platesWhenSmall) return false;
  const plate = shadowPlate(Math.max(1, Math.round(bw)), Math.max(1, Math.round(bh)), radius, blur, offset, now, factory, line, over ? "over" : "beside");
  if (!plate) return false;
  const grow = plate.spread * k;
  const x = el.x - shape.outset - grow;
  const y = el.y - shape.outset - grow + offset * k;
  const m = plate.scale === 1 && typeof ctx.getTransform === "function" ? ctx.getTransform() : null;
  const same = (v: number) => Math.abs(v - px) <= 1e-6 * px;
  if (m && m.b === 0 && m.c === 0 && same(m.a) && same(m.d)) {
    // Made at the box's size in device pixels: laid pixel on pixel, which
    // the engines blend several times faster than a resampled draw. The
    // shadow moves by under half a pixel.
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    const left = Math.round(m.a * x + m.e);
    const top = Math.round(m.d * y + m.f);
    if (over) {
      // Only the box's own place holds anything: that is all there is to lay.
      const sx = Math.floor(plate.spread);
      const sy = Math.floor(plate.spread - offset);
      const sw = Math.min(plate.width - sx, Math.ceil(bw) + 1);
      const sh = Math.min(plate.height - sy, Math.ceil(bh) + 1);
      ctx.drawImage(plate.image, sx, sy, sw, sh, left + sx, top + sy, sw, sh);
    } else {
      ctx.drawImage(plate.image, left, top);
    }
    ctx.restore();
    return true;
  }
  ctx.drawImage(plate.image, 0, 0, plate.width, plate.height, x, y, bw * k + 2 * grow, bh * k + 2 * grow);
  return true;
}

/**
 * Draws the element's shadow before the element: for the plain rounded kinds
 * from a nine-slice sprite, or, for kinds that take them, from a whole plate
 * when the element is smaller than its blur; the context's own shadow for the
 * rest. After a "context"
 * answer the caller clears the context's shadow once the element is drawn;
 * after "sprite", it calls `drawOutlineShadow`.
 */
export function drawElementShadow(
  ctx: CanvasRenderingContext2D,
  el: Element,
  selected: boolean,
  zoom: number,
  ratio: number,
  casters: ReadonlySet<string>,
  now: number,
  images?: PictureLookup,
  factory?: SurfaceFactory,
): ShadowDrawn {
  if (traitsOf(el).shadow !== "casts" || !casters.has(el.id)) return "none";
  const found = spriteShape(el, images);
  const shape = selected && !found?.keptWhenSelected ? null : found;
  if (shape && drawCachedShadow(ctx, el, shape, zoom, ratio, now, factory, false)) return "sprite";
  return applyElementShadow(ctx, el, casters, zoom, ratio) ? "context" : "none";
}

/**
 * After an element whose shadow came from a sprite: the shadow its outline
 * casts, over the element as over what lies beside it, as a context shadow
 * would have cast it while the outline was stroked.
 */
export function drawOutlineShadow(ctx: CanvasRenderingContext2D, el: Element, zoom: number, ratio: number, now: number, images?: PictureLookup, factory?: SurfaceFactory): void {
  const shape = spriteShape(el, images);
  if (!shape?.outlinePx) return;
  drawCachedShadow(ctx, el, shape, zoom, ratio, now, factory, true);
}
