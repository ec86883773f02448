import { extentOf, rotatedBounds } from "../geometry/geometry";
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
  const { left: minX, top: minY, right: maxX, bottom: maxY } = extentOf(elements.map(exportBox));
  if (![minX, minY, maxX, maxY].every(Number.isFinite)) return null;
  return { x: minX - padding, y: minY - padding, width: maxX - minX + 2 * padding, height: maxY - minY + 2 * padding };
}

/** The picture's size in pixels: the bounds at the scale, rounded up. */
export function exportPixelSize(bounds: Rect, scale: number): { width: number; height: number } {
  return { width: Math.ceil(bounds.width * scale), height: Math.ceil(bounds.height * scale) };
}
