import { registerKindRenderer } from "../../draw/kinds";
import { drawTitleLabel } from "../swatch/swatch";
import { isReleasedPicture } from "../../images/lruImageCache";
import { smallCopies } from "../../images/smallCopies";
import { effectiveCrop, hasCrop } from "./crop";
import { applyTurn } from "../../draw/turn";
import { elementOpacity } from "../../draw/text";
import { pictureIsOpaque } from "../../images/pictureOpacity";
import type { ImageElement } from "../../model";

const MISSING_PICTURE = "#2D2D2D";
const FRAME = "#404040";
const PLACEHOLDER = {
  light: { fill: "rgba(0, 0, 0, 0.03)", outline: "#B4B4B4", icon: "#9A9A9A" },
  dark: { fill: "rgba(255, 255, 255, 0.04)", outline: "#5A5A5A", icon: "#6E6E6E" },
} as const;

/** An image still arriving: a faint dashed box with a picture icon in the middle, nothing else. */
export function drawImagePlaceholder(ctx: CanvasRenderingContext2D, box: { x: number; y: number; width: number; height: number }, zoom: number, theme: "light" | "dark"): void {
  const px = 1 / zoom;
  const c = PLACEHOLDER[theme];
  ctx.fillStyle = c.fill;
  ctx.fillRect(box.x, box.y, box.width, box.height);
  ctx.setLineDash([6 * px, 4 * px]);
  ctx.strokeStyle = c.outline;
  ctx.lineWidth = 1.5 * px;
  ctx.strokeRect(box.x, box.y, box.width, box.height);
  ctx.setLineDash([]);
  const size = Math.min(48, 0.3 * Math.min(box.width, box.height));
  const left = box.x + (box.width - size) / 2;
  const top = box.y + (box.height - size) / 2;
  const at = (fx: number, fy: number) => [left + fx * size, top + fy * size] as const;
  ctx.strokeStyle = c.icon;
  ctx.fillStyle = c.icon;
  ctx.strokeRect(...at(0.04, 0.12), 0.92 * size, 0.76 * size);
  ctx.beginPath();
  ctx.arc(...at(0.28, 0.34), 0.08 * size, 0, Math.PI * 2);
  ctx.fill();
  ctx.beginPath();
  ctx.moveTo(...at(0.12, 0.78));
  for (const [fx, fy] of [[0.4, 0.46], [0.56, 0.62], [0.66, 0.54], [0.88, 0.78]] as const) ctx.lineTo(...at(fx, fy));
  ctx.stroke();
}

function naturalSize(img: CanvasImageSource): { w: number; h: number } | null {
  const s = img as { naturalWidth?: number; naturalHeight?: number; width?: number | SVGAnimatedLength; height?: number | SVGAnimatedLength };
  const w = s.naturalWidth ?? (typeof s.width === "number" ? s.width : 0);
  const h = s.naturalHeight ?? (typeof s.height === "number" ? s.height : 0);
  return w > 0 && h > 0 ? { w, h } : null;
}

/** The picture an image shows: its thumbnail where one is on hand, else the picture itself. */
export function shownPicture(e: ImageElement, images: { get(src: string): CanvasImageSource | undefined } | undefined): CanvasImageSource | undefined {
  // A picture its cache let go of has no pixels left: the next copy at hand is drawn instead,
  // and only without any the picture is drawn as missing until one arrives.
  const usable = (picture: CanvasImageSource | undefined) => (picture === undefined || isReleasedPicture(picture) ? undefined : picture);
  return usable(e.thumbnailSrc ? images?.get(e.thumbnailSrc) : undefined) ?? usable(images?.get(e.src));
}

/**
 * Its shadow drawn apart from it, from a cached sprite or plate, when the
 * image covers its whole box: an opaque picture (or the missing picture's
 * fill), unturned, fully opaque, without a title (whose label has the
 * context's shadow), whether selected or not. Its frame line casts a shadow
 * of its own, over the picture as beside it. Anything else keeps the
 * context's shadow, which follows what is drawn.
 */
export function pictureShadowShape(
  e: ImageElement,
  images: { get(src: string): CanvasImageSource | undefined } | undefined,
): { radius: number; outset: number; outlinePx: number; platesWhenSmall: boolean; keptWhenSelected: boolean } | null {
  if (e.title || e.isPlaceholder || (e.rotation ?? 0) % 360 !== 0 || elementOpacity(e) < 1) return null;
  const picture = shownPicture(e, images);
  return picture && !pictureIsOpaque(picture) ? null : PICTURE_SHADOW;
}
/**
 * The picture's box and its frame line of one screen pixel; zoomed far out, a
 * plate per size. A picture is drawn alike selected or not (its outline and
 * handles come after it), so a selected one keeps the cached shadow: a board
 * of hundreds of pictures, all selected, draws as fast as with none.
 */
const PICTURE_SHADOW = { radius: 0, outset: 0, outlinePx: 1, platesWhenSmall: true, keptWhenSelected: true };

export function installImageRenderer(): void {
  registerKindRenderer("image", (d) => {
    const e = d.element;
    if (e.type !== "image") return;
    const { ctx } = d;
    // The label stays upright above the unturned box, whatever the image's turn.
    if (e.title) drawTitleLabel(ctx, e.title, e.x, e.y, e.width, d.theme, d.zoom, d.colors, e);
    ctx.save();
    applyTurn(ctx, e);
    if (e.isPlaceholder) {
      drawImagePlaceholder(ctx, e, d.zoom, d.theme);
      ctx.restore();
      return;
    }
    const picture = shownPicture(e, d.images);
    const size = picture ? naturalSize(picture) : null;
    // Zoomed out, the picture is read from a copy near the size it lands at on screen.
    const scale = d.zoom * d.pixelRatio;
    if (picture && size && hasCrop(e)) {
      const c = effectiveCrop(e);
      const src = smallCopies.sourceFor(picture, size.w, size.h, (e.width * scale) / (c.width || 1), (e.height * scale) / (c.height || 1));
      ctx.drawImage(src.image, src.x + c.x * src.width, src.y + c.y * src.height, c.width * src.width, c.height * src.height, e.x, e.y, e.width, e.height);
    } else if (picture && size) {
      const src = smallCopies.sourceFor(picture, size.w, size.h, e.width * scale, e.height * scale);
      if (src.image === picture) ctx.drawImage(picture, e.x, e.y, e.width, e.height);
      else ctx.drawImage(src.image, src.x, src.y, src.width, src.height, e.x, e.y, e.width, e.height);
    } else if (picture) {
      ctx.drawImage(picture, e.x, e.y, e.width, e.height);
    } else {
      ctx.fillStyle = MISSING_PICTURE;
      ctx.fillRect(e.x, e.y, e.width, e.height);
    }
    ctx.strokeStyle = FRAME;
    ctx.lineWidth = 1 / d.zoom;
    ctx.strokeRect(e.x, e.y, e.width, e.height);
    ctx.restore();
  });
}
