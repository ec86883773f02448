import { normalizeCrop, MIN_CROP_SIDE, type Crop } from "./crop";

// Dragging inside the crop editor's frame. Travel arrives as fractions of the
// frame, which are fractions of the picture, so crops move in their own units.

export type Corner = "top-left" | "top-right" | "bottom-left" | "bottom-right";

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Dragging the inside of the rectangle moves it, kept inside the picture. */
export function moveCrop(start: Crop, dx: number, dy: number): Crop {
  return { ...start, x: clamp(start.x + dx, 0, 1 - start.width), y: clamp(start.y + dy, 0, 1 - start.height) };
}

/** A pixel ratio (width / height) in crop units: crops are fractions of a picture that need not be square. */
export const ratioInCropUnits = (pixelRatio: number, pictureWidth: number, pictureHeight: number) => (pixelRatio * pictureHeight) / pictureWidth;

/** The crop's own shape as a pixel ratio. */
export const cropPixelRatio = (c: Crop, pictureWidth: number, pictureHeight: number) => (c.width * pictureWidth) / (c.height * pictureHeight);

/**
 * Dragging a corner keeps the opposite corner fixed. Without a ratio the
 * corner follows the pointer, each side at least 0.01 and inside the picture;
 * with one (in crop units) the width is the largest of the dragged width, the
 * dragged height times the ratio and the least side, bounded by the room on
 * both axes, and the height follows from it.
 */
export function dragCorner(start: Crop, corner: Corner, dx: number, dy: number, ratio: number | null): Crop {
  const right = corner.endsWith("right");
  const bottom = corner.startsWith("bottom");
  const fixedX = right ? start.x : start.x + start.width;
  const fixedY = bottom ? start.y : start.y + start.height;
  const pointerX = (right ? start.x + start.width : start.x) + dx;
  const pointerY = (bottom ? start.y + start.height : start.y) + dy;
  const roomX = right ? 1 - fixedX : fixedX;
  const roomY = bottom ? 1 - fixedY : fixedY;
  const draggedW = right ? pointerX - fixedX : fixedX - pointerX;
  const draggedH = bottom ? pointerY - fixedY : fixedY - pointerY;
  let w: number;
  let h: number;
  if (ratio === null || !(ratio > 0) || !Number.isFinite(ratio)) {
    w = clamp(draggedW, MIN_CROP_SIDE, Math.max(MIN_CROP_SIDE, roomX));
    h = clamp(draggedH, MIN_CROP_SIDE, Math.max(MIN_CROP_SIDE, roomY));
  } else {
    w = Math.max(draggedW, draggedH * ratio, MIN_CROP_SIDE * Math.max(1, ratio));
    w = Math.min(w, roomX, roomY * ratio);
    h = w / ratio;
  }
  const x = right ? fixedX : fixedX - w;
  const y = bottom ? fixedY : fixedY - h;
  return normalizeCrop({ x, y, width: w, height: h });
}

/** Frame positions are percentages rounded to three decimals. */
export const percent = (fraction: number) => `${Math.round(fraction * 100 * 1000) / 1000}%`;
