import { rotatedBounds } from "../geometry/geometry";
import type { Rect } from "../geometry/viewport";

/** How far a title drawn above an element (an image's, a swatch's) reaches above its box. */
export const TITLE_BAR_EXTENT = 28;

/** The turned outline, and the title above it when there is one. */
export function titledBounds(el: { x: number; y: number; width: number; height: number; rotation?: number; title?: string | null }): Rect {
  const r = rotatedBounds(el);
  if (typeof el.title === "string" && el.title !== "") return { x: r.x, y: r.y - TITLE_BAR_EXTENT, width: r.width, height: r.height + TITLE_BAR_EXTENT };
  return r;
}
