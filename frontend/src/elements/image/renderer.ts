import { registerKindRenderer } from "../../canvas/render/kinds";
import { useBoardStore } from "../../boards/boardStore";
import { drawDetachBadge, isClickOnDetachHandle } from "../column/detach";
import { drawTitleLabel } from "../swatch/swatch";
import { effectiveCrop, hasCrop } from "./crop";

const MISSING_PICTURE = "#2D2D2D";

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
    if (e.title) drawTitleLabel(ctx, e.title, e.x, e.y, e.width, d.theme, d.zoom, d.colors);
    ctx.save();
    if (e.rotation || e.mirroredX || e.mirroredY) {
      const cx = e.x + e.width / 2;
      const cy = e.y + e.height / 2;
      ctx.translate(cx, cy);
      if (e.rotation) ctx.rotate((e.rotation * Math.PI) / 180);
      ctx.scale(e.mirroredX ? -1 : 1, e.mirroredY ? -1 : 1);
      ctx.translate(-cx, -cy);
    }
    const picture = (e.thumbnailSrc ? d.images?.get(e.thumbnailSrc) : undefined) ?? d.images?.get(e.src);
    const size = picture ? naturalSize(picture) : null;
    if (picture && size && hasCrop(e)) {
      const c = effectiveCrop(e);
      ctx.drawImage(picture, c.x * size.w, c.y * size.h, c.width * size.w, c.height * size.h, e.x, e.y, e.width, e.height);
    } else if (picture) {
      ctx.drawImage(picture, e.x, e.y, e.width, e.height);
    } else {
      ctx.fillStyle = MISSING_PICTURE;
      ctx.fillRect(e.x, e.y, e.width, e.height);
    }
    ctx.restore();
    const s = useBoardStore.getState();
    const { canvasX, canvasY, isInViewport } = s.mouse;
    const editable = s.currentBoard !== null && !s.sharedBoardAccess?.readOnly;
    if (editable && isInViewport && isClickOnDetachHandle(e, canvasX, canvasY, d.zoom)) drawDetachBadge(ctx, e, d.zoom, d.theme);
  });
}
