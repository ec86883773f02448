import type { ThemeName } from "../../draw/theme";
import type { Element } from "../../model/element";

// The badge on an image child that lets it out of its column where it stands.

export const DETACH_INSET = 12;
export const DETACH_REACH_PX = 14;
export const DETACH_DIAMETER_PX = 20;
const BADGE: Record<ThemeName, { fill: string; glyph: string }> = {
  light: { fill: "rgba(255, 255, 255, 0.9)", glyph: "#374151" },
  dark: { fill: "rgba(0, 0, 0, 0.7)", glyph: "#FFFFFF" },
};

export const isElementInColumn = (e: Element | undefined): boolean => e?.type === "image" && typeof e.parentColumn === "string" && e.parentColumn !== "";

/** 12 board units left of the image's right edge and 12 below its top. */
export function getDetachHandlePosition(e: Pick<Element, "x" | "y" | "width">): { x: number; y: number } {
  return { x: e.x + e.width - DETACH_INSET, y: e.y + DETACH_INSET };
}

export function isClickOnDetachHandle(e: Element, x: number, y: number, zoom: number): boolean {
  if (!isElementInColumn(e)) return false;
  const p = getDetachHandlePosition(e);
  return Math.hypot(x - p.x, y - p.y) <= DETACH_REACH_PX / (zoom > 0 ? zoom : 1);
}

/** The badge, 12 screen pixels in from the top-right corner: a circle with two facing brackets. */
export function drawDetachBadge(ctx: CanvasRenderingContext2D, e: Pick<Element, "x" | "y" | "width">, zoom: number, theme: ThemeName): void {
  const px = 1 / zoom;
  const cx = e.x + e.width - DETACH_INSET * px;
  const cy = e.y + DETACH_INSET * px;
  const colors = BADGE[theme];
  ctx.save();
  ctx.beginPath();
  ctx.arc(cx, cy, (DETACH_DIAMETER_PX / 2) * px, 0, Math.PI * 2);
  ctx.fillStyle = colors.fill;
  ctx.fill();
  ctx.strokeStyle = colors.glyph;
  ctx.lineWidth = 1.5 * px;
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  const h = 4 * px;
  const w = 2 * px;
  const gap = 1.5 * px;
  ctx.beginPath();
  // "[" on the left, "]" on the right, facing each other.
  ctx.moveTo(cx - gap, cy - h);
  ctx.lineTo(cx - gap - w, cy - h);
  ctx.lineTo(cx - gap - w, cy + h);
  ctx.lineTo(cx - gap, cy + h);
  ctx.moveTo(cx + gap, cy - h);
  ctx.lineTo(cx + gap + w, cy - h);
  ctx.lineTo(cx + gap + w, cy + h);
  ctx.lineTo(cx + gap, cy + h);
  ctx.stroke();
  ctx.restore();
}
