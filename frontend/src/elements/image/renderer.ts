import { registerKindRenderer } from "../../draw/kinds";
import { drawTitleLabel } from "../swatch/swatch";
import { isReleasedPicture } from "../../images/lruImageCache";
import { smallCopies } from "../../images/smallCopies";
import { effectiveCrop, hasCrop } from "./crop";
import { applyTurn } from "../../draw/turn";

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
    let picture = (e.thumbnailSrc ? d.images?.get(e.thumbnailSrc) : undefined) ?? d.images?.get(e.src);
    // A picture its cache let go of has no pixels left: drawn as missing until its next copy arrives.
    if (isReleasedPicture(picture)) picture = undefined;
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
