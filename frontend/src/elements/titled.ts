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

/**
 * Where a box with a title label above it paints: the turned box, and the
 * label's band above the unturned box when the label stays upright
 * (`labelTurns` false); when it turns (and mirrors) with the box, anywhere
 * within the farthest corner of box and band from the box's centre.
 */
export function titledInk(
  el: { x: number; y: number; width: number; height: number; rotation?: number; mirroredX?: boolean | null; mirroredY?: boolean | null; title?: string | null },
  labelTurns: boolean,
): Rect {
  const r = rotatedBounds(el);
  if (typeof el.title !== "string" || el.title === "") return r;
  const turned = !!el.rotation || !!el.mirroredX || !!el.mirroredY;
  if (!labelTurns || !turned) {
    const top = Math.min(r.y, el.y - TITLE_BAR_EXTENT);
    const left = Math.min(r.x, el.x);
    const right = Math.max(r.x + r.width, el.x + el.width);
    const bottom = Math.max(r.y + r.height, el.y);
    return { x: left, y: top, width: right - left, height: bottom - top };
  }
  const reach = Math.hypot(el.width / 2, el.height / 2 + TITLE_BAR_EXTENT);
  const cx = el.x + el.width / 2;
  const cy = el.y + el.height / 2;
  return { x: cx - reach, y: cy - reach, width: 2 * reach, height: 2 * reach };
}
