import type { ThemeName } from "../../draw/theme";
import { roundedRectPath, roundedTopRectPath, truncateText } from "../../draw/text";
import type { ColumnElement } from "../../model/column";

export const COLUMN_COLORS: Record<ThemeName, { bar: string; top: string; bottom: string; border: string; title: string; count: string }> = {
  light: { bar: "#E8E8E8", top: "#FAFAFA", bottom: "#F5F5F5", border: "#D4D4D4", title: "#1A1A1A", count: "#62626c" },
  dark: { bar: "#2A2A2A", top: "#1E211B", bottom: "#1A1C17", border: "#404040", title: "#EDEEEB", count: "#9a9c95" },
};
const DISPLAY_FONT = "Outfit, sans-serif";

export const childCountLabel = (n: number) => (n === 0 ? "" : `${n} ${n === 1 ? "item" : "items"}`);

export function drawColumn(ctx: CanvasRenderingContext2D, c: ColumnElement, zoom: number, theme: ThemeName, editingTitle: boolean): void {
  const colors = COLUMN_COLORS[theme];
  const px = 1 / zoom;
  const bar = 2 * c.titleFontSize;
  const gradient = ctx.createLinearGradient(0, c.y, 0, c.y + c.height);
  gradient.addColorStop(0, colors.top);
  gradient.addColorStop(1, colors.bottom);
  roundedRectPath(ctx, c.x, c.y, c.width, c.height, 8);
  ctx.fillStyle = gradient;
  ctx.fill();
  roundedTopRectPath(ctx, c.x, c.y, c.width, Math.min(bar, c.height), 8);
  ctx.fillStyle = colors.bar;
  ctx.fill();
  roundedRectPath(ctx, c.x, c.y, c.width, c.height, 8);
  ctx.strokeStyle = colors.border;
  ctx.lineWidth = 2 * px;
  ctx.stroke();
  ctx.beginPath();
  ctx.moveTo(c.x, c.y + bar);
  ctx.lineTo(c.x + c.width, c.y + bar);
  ctx.lineWidth = px;
  ctx.stroke();
  if (editingTitle) return;
  const count = childCountLabel(c.children.length);
  ctx.textBaseline = "middle";
  if (count) {
    ctx.font = `normal 400 12px ${DISPLAY_FONT}`;
    ctx.fillStyle = colors.count;
    ctx.textAlign = "right";
    ctx.fillText(count, c.x + c.width - c.padding, c.y + bar / 2);
  }
  ctx.font = `normal 600 ${c.titleFontSize}px ${DISPLAY_FONT}`;
  ctx.fillStyle = colors.title;
  ctx.textAlign = "center";
  ctx.fillText(truncateText(ctx, c.title, Math.max(1, c.width - 2 * c.padding - (count ? 120 : 0))), c.x + c.width / 2, c.y + bar / 2);
  ctx.textAlign = "left";
}

export const PLUS_COLORS: Record<ThemeName, { fill: string; border: string; icon: string }> = {
  light: { fill: "#FFFFFF", border: "#D4D4D4", icon: "#737373" },
  dark: { fill: "#2A2A2A", border: "#404040", icon: "#A3A3A3" },
};

/** The add button: a 16-screen-pixel circle with a 12-pixel plus, the primary colour while hovered. */
export function drawPlusButton(ctx: CanvasRenderingContext2D, at: { x: number; y: number }, zoom: number, theme: ThemeName, hovered: boolean, primary: string): void {
  const px = 1 / zoom;
  const colors = PLUS_COLORS[theme];
  ctx.beginPath();
  ctx.arc(at.x, at.y, 16 * px, 0, Math.PI * 2);
  ctx.fillStyle = hovered ? primary : colors.fill;
  ctx.fill();
  ctx.strokeStyle = colors.border;
  ctx.lineWidth = px;
  ctx.stroke();
  const half = 6 * px;
  ctx.beginPath();
  ctx.moveTo(at.x - half, at.y);
  ctx.lineTo(at.x + half, at.y);
  ctx.moveTo(at.x, at.y - half);
  ctx.lineTo(at.x, at.y + half);
  ctx.strokeStyle = hovered ? "#FFFFFF" : colors.icon;
  ctx.lineWidth = 12 * 0.2 * px;
  ctx.lineCap = "round";
  ctx.stroke();
}
