import type { Element } from "../../model";
import { LruCache } from "../../draw/lru";
import { applyElementShadow, SHADOW_BLUR_PX, SHADOW_COLOR, SHADOW_OFFSET_PX } from "./shadows";
import { roundedRectPath } from "../../draw/text";
import { traitsOf } from "../../model/traits";
import { kindOf } from "../../elements/registry";

export const SPRITE_CACHE_SIZE = 16;
export const SPRITE_MAX_SIDE = 1024;
export const SPRITE_RETRY_MS = 10_000;

export interface SpriteGeometry {
  spread: number;
  /** The shape's minimum extent in device pixels: smaller elements use the context's shadow. */
  minExtent: number;
  side: number;
  /** Width of the corner cells of the nine slices. */
  corner: number;
}

export function spriteGeometry(radius: number, blur: number): SpriteGeometry | null {
  const spread = Math.ceil(1.5 * blur) + 1;
  const minExtent = 2 * radius + 2 * spread + 1;
  const side = minExtent + 2 * spread;
  if (side > SPRITE_MAX_SIDE) return null;
  return { spread, minExtent, side, corner: radius + 2 * spread };
}

/** Sprite shape per kind: corner radius and outset in board units; null draws with the context's shadow. */
export function spriteShape(el: Element): { radius: number; outset: number } | null {
  return kindOf(el).shadowSprite?.(el) ?? null;
}

export type SurfaceFactory = (side: number) => { canvas: CanvasImageSource; ctx: CanvasRenderingContext2D } | null;

const defaultFactory: SurfaceFactory = (side) => {
  const canvas: OffscreenCanvas | HTMLCanvasElement =
    typeof OffscreenCanvas === "function" ? new OffscreenCanvas(side, side) : Object.assign(document.createElement("canvas"), { width: side, height: side });
  const ctx = canvas.getContext("2d") as CanvasRenderingContext2D | null;
  if (ctx && "addEventListener" in canvas) canvas.addEventListener("contextlost", () => clearShadowSprites());
  return ctx ? { canvas: canvas as CanvasImageSource, ctx } : null;
};

interface Sprite extends SpriteGeometry {
  image: CanvasImageSource;
}
type Entry = { sprite: Sprite } | { unavailableUntil: number };

const sprites = new LruCache<string, Entry>(SPRITE_CACHE_SIZE);

export function clearShadowSprites(): void {
  sprites.clear();
}

/** The blurred shape's shadow around a hole where the shape is, made once per radius, blur and offset. */
export function shadowSprite(radius: number, blur: number, offset: number, now: number, factory: SurfaceFactory = defaultFactory): Sprite | null {
  const key = `${radius}|${blur}|${offset}`;
  const hit = sprites.get(key);
  if (hit) return "sprite" in hit ? hit.sprite : hit.unavailableUntil > now ? null : makeAndStore();
  return makeAndStore();

  function makeAndStore(): Sprite | null {
    const g = spriteGeometry(radius, blur);
    if (!g) return null;
    let surface: ReturnType<SurfaceFactory> = null;
    try {
      surface = factory(g.side);
    } catch {
      surface = null;
    }
    if (!surface) {
      sprites.set(key, { unavailableUntil: now + SPRITE_RETRY_MS });
      return null;
    }
    const { ctx } = surface;
    // The shape sits outside the square; only its shadow, pushed in by the
    // horizontal offset, falls onto it.
    const push = g.side + g.minExtent;
    ctx.save();
    ctx.shadowColor = SHADOW_COLOR;
    ctx.shadowBlur = blur;
    ctx.shadowOffsetX = push;
    ctx.shadowOffsetY = 0;
    ctx.fillStyle = "#000";
    roundedRectPath(ctx, g.spread - push, g.spread, g.minExtent, g.minExtent, radius);
    ctx.fill();
    ctx.restore();
    ctx.save();
    ctx.globalCompositeOperation = "destination-out";
    roundedRectPath(ctx, g.spread, g.spread - offset, g.minExtent, g.minExtent, radius);
    ctx.fill();
    ctx.restore();
    const sprite = { ...g, image: surface.canvas };
    sprites.set(key, { sprite });
    return sprite;
  }
}

const quarter = (v: number) => Math.round(v * 4) / 4;

/**
 * Draws the element's shadow: a nine-slice sprite for the plain rounded
 * kinds, the context's own shadow for the rest. Answers true when it set the
 * context's shadow, which the caller clears after drawing the element.
 */
export function drawElementShadow(
  ctx: CanvasRenderingContext2D,
  el: Element,
  selected: boolean,
  zoom: number,
  ratio: number,
  casters: ReadonlySet<string>,
  now: number,
  factory?: SurfaceFactory,
): boolean {
  if (traitsOf(el).shadow !== "casts" || !casters.has(el.id)) return false;
  const shape = selected ? null : spriteShape(el);
  if (shape) {
    const px = zoom * ratio; // device pixels per board unit
    const radius = Math.round(shape.radius * px);
    const blur = quarter((SHADOW_BLUR_PX / zoom) * ratio);
    const offset = quarter((SHADOW_OFFSET_PX / zoom) * ratio);
    const sprite = shadowSprite(radius, blur, offset, now, factory);
    const bw = (el.width + 2 * shape.outset) * px;
    const bh = (el.height + 2 * shape.outset) * px;
    if (sprite && bw >= sprite.minExtent && bh >= sprite.minExtent) {
      const k = 1 / px;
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
      return false;
    }
  }
  return applyElementShadow(ctx, el, casters, zoom, ratio);
}
