import type { Element } from "../../model";
import { rotatedBounds, rectsTouch } from "../../geometry/geometry";
import { traitsOf } from "../../model/traits";

export const SHADOW_ALPHA = 0.15;
export const SHADOW_COLOR = `rgba(0, 0, 0, ${SHADOW_ALPHA})`;
export const SHADOW_BLUR_PX = 8;
export const SHADOW_OFFSET_PX = 2;
export const SHADOW_CELL = 256;

const castsNothing = (e: Element) => traitsOf(e).shadow !== "casts";

const casterCache = new WeakMap<readonly Element[], ReadonlySet<string>>();

/**
 * Elements whose box overlaps a lower element's box cast a shadow. A spatial
 * grid of 256-unit cells keeps this near linear on large boards.
 */
export function computeShadowCasters(elements: readonly Element[]): ReadonlySet<string> {
  const hit = casterCache.get(elements);
  if (hit) return hit;
  const cells = new Map<string, Element[]>();
  const cellsOf = new Map<Element, string[]>();
  for (const el of elements) {
    if (traitsOf(el).shadow === "none") continue;
    const b = rotatedBounds(el);
    if (![b.x, b.y, b.width, b.height].every(Number.isFinite)) continue;
    const keys: string[] = [];
    const c0 = Math.floor(b.x / SHADOW_CELL);
    const c1 = Math.floor((b.x + b.width) / SHADOW_CELL);
    const r0 = Math.floor(b.y / SHADOW_CELL);
    const r1 = Math.floor((b.y + b.height) / SHADOW_CELL);
    // A huge element would register in millions of cells; such boxes are rare
    // enough to test against everything instead.
    if ((c1 - c0 + 1) * (r1 - r0 + 1) > 4096) keys.push("*");
    else for (let c = c0; c <= c1; c++) for (let r = r0; r <= r1; r++) keys.push(`${c},${r}`);
    cellsOf.set(el, keys);
    for (const k of keys) {
      let list = cells.get(k);
      if (!list) cells.set(k, (list = []));
      list.push(el);
    }
  }
  const huge = cells.get("*") ?? [];
  const out = new Set<string>();
  for (const [el, keys] of cellsOf) {
    if (castsNothing(el)) continue;
    const box = { x: el.x, y: el.y, width: el.width, height: el.height };
    const seen = new Set<Element>();
    const candidates = keys.includes("*") ? [...cellsOf.keys()] : [...keys.flatMap((k) => cells.get(k) ?? []), ...huge];
    for (const other of candidates) {
      if (other === el || seen.has(other)) continue;
      seen.add(other);
      if (other.zIndex < el.zIndex && rectsTouch(box, { x: other.x, y: other.y, width: other.width, height: other.height })) {
        out.add(el.id);
        break;
      }
    }
  }
  casterCache.set(elements, out);
  return out;
}

export interface ShadowContext {
  shadowColor: string;
  shadowBlur: number;
  shadowOffsetX: number;
  shadowOffsetY: number;
}

/** Sets the context's own shadow for the element about to be drawn; the caller clears it afterwards. */
export function applyElementShadow(ctx: ShadowContext, el: Element, casters: ReadonlySet<string>, zoom: number, pixelRatio: number): boolean {
  if (castsNothing(el) || !casters.has(el.id)) return false;
  ctx.shadowColor = SHADOW_COLOR;
  // Context shadows ignore the transform: these are backing-store pixels, and
  // dividing by the zoom makes the shadow look smaller when zoomed in.
  ctx.shadowBlur = (SHADOW_BLUR_PX / zoom) * pixelRatio;
  ctx.shadowOffsetX = 0;
  ctx.shadowOffsetY = (SHADOW_OFFSET_PX / zoom) * pixelRatio;
  return true;
}

export function clearShadow(ctx: ShadowContext): void {
  ctx.shadowColor = "rgba(0, 0, 0, 0)";
  ctx.shadowBlur = 0;
  ctx.shadowOffsetX = 0;
  ctx.shadowOffsetY = 0;
}
