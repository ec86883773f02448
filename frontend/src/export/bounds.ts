import { rotatedBounds } from "../geometry/geometry";
import type { Rect } from "../geometry/viewport";
import type { Element } from "../model";

/** The box an element takes in the picture; a turned element counts with its whole turned outline. */
function exportBox(e: Element): Rect {
  const rotation = typeof e.rotation === "number" && Number.isFinite(e.rotation) ? e.rotation : 0;
  if (rotation === 0 || rotation === 360) return { x: e.x, y: e.y, width: e.width, height: e.height };
  return rotatedBounds({ x: e.x, y: e.y, width: e.width, height: e.height, rotation });
}

/** The area of the board the export shows: every element, grown by the padding. Null for no elements. */
export function exportBounds(elements: readonly Element[], padding: number): Rect | null {
  if (elements.length === 0) return null;
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const e of elements) {
    const b = exportBox(e);
    minX = Math.min(minX, b.x);
    minY = Math.min(minY, b.y);
    maxX = Math.max(maxX, b.x + b.width);
    maxY = Math.max(maxY, b.y + b.height);
  }
  if (![minX, minY, maxX, maxY].every(Number.isFinite)) return null;
  return { x: minX - padding, y: minY - padding, width: maxX - minX + 2 * padding, height: maxY - minY + 2 * padding };
}

/** The picture's size in pixels: the bounds at the scale, rounded up. */
export function exportPixelSize(bounds: Rect, scale: number): { width: number; height: number } {
  return { width: Math.ceil(bounds.width * scale), height: Math.ceil(bounds.height * scale) };
}
