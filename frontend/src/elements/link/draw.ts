import type { CanvasTheme, ThemeName } from "../../draw/theme";
import { fontString, roundedRectPath, truncateText } from "../../draw/text";
import { linkHostLine } from "./link";
import type { LinkElement } from "../../model/link";

// A link card, drawn upright in board units.

export const LINK_RADIUS = 8;
export const LINK_PADDING = 12;
export const PREVIEW_DIAMETER = 48;
export const GLYPH_SIZE = 24;
export const BORDER_COLOR = { board: "#8B5CF6", url: "#3B82F6" } as const;
const LABEL_FONT = "normal 600 16px Inter, sans-serif";
const BACKGROUND: Record<ThemeName, string> = { light: "#FFFFFF", dark: "#1E211B" };
const BADGE: Record<ThemeName, string> = { light: "#F5F5F5", dark: "#2A2A2A" };
const PLACEHOLDER: Record<ThemeName, string> = { light: "#E5E5E5", dark: "#2A2A2A" };

export interface LinkLayout {
  diameter: number;
  circle: { cx: number; cy: number; r: number };
  labelX: number;
  labelY: number;
  textWidth: number;
  /** Top of the host line, or null when it doesn't fit or the link has none. */
  hostY: number | null;
}

export function linkLayout(l: LinkElement): LinkLayout {
  const diameter = l.previewImageSrc ? PREVIEW_DIAMETER : GLYPH_SIZE;
  const labelX = l.x + LINK_PADDING + diameter + 6;
  const labelY = l.y + (l.previewImageSrc ? 22 : 12);
  const hostTop = labelY + 22;
  const hasHost = l.linkType === "url" && typeof l.url === "string" && l.url !== "";
  return {
    diameter,
    circle: { cx: l.x + LINK_PADDING + diameter / 2, cy: l.y + LINK_PADDING + diameter / 2, r: diameter / 2 },
    labelX,
    labelY,
    textWidth: Math.max(0, l.width - (LINK_PADDING + diameter + 6 + LINK_PADDING)),
    hostY: hasHost && hostTop + 4 < l.y + l.height - 12 ? hostTop : null,
  };
}

/** The generic glyph: a board outline with a tab for board links, two chain links for web links. */
function drawGlyph(ctx: CanvasRenderingContext2D, kind: LinkElement["linkType"], cx: number, cy: number, size: number, color: string, zoom: number) {
  ctx.save();
  ctx.strokeStyle = color;
  ctx.lineWidth = Math.max(size / 12, 1 / zoom);
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  const s = size / 2;
  if (kind === "board") {
    roundedRectPath(ctx, cx - s * 0.8, cy - s * 0.5, s * 1.6, s * 1.3, s * 0.15);
    ctx.stroke();
    ctx.beginPath();
    ctx.moveTo(cx - s * 0.8, cy - s * 0.5);
    ctx.lineTo(cx - s * 0.8, cy - s * 0.8);
    ctx.lineTo(cx - s * 0.1, cy - s * 0.8);
    ctx.lineTo(cx + s * 0.05, cy - s * 0.5);
    ctx.stroke();
  } else {
    for (const sign of [-1, 1]) {
      ctx.save();
      ctx.translate(cx + sign * s * 0.3, cy - sign * s * 0.3);
      ctx.rotate(-Math.PI / 4);
      roundedRectPath(ctx, -s * 0.55, -s * 0.28, s * 1.1, s * 0.56, s * 0.28);
      ctx.stroke();
      ctx.restore();
    }
  }
  ctx.restore();
}

export function drawLink(
  ctx: CanvasRenderingContext2D,
  l: LinkElement,
  zoom: number,
  theme: ThemeName,
  colors: CanvasTheme,
  picture: (src: string) => CanvasImageSource | undefined,
): void {
  const lay = linkLayout(l);
  ctx.save();
  roundedRectPath(ctx, l.x, l.y, l.width, l.height, LINK_RADIUS);
  ctx.fillStyle = BACKGROUND[theme];
  ctx.fill();
  ctx.strokeStyle = BORDER_COLOR[l.linkType] ?? BORDER_COLOR.url;
  ctx.lineWidth = 2 / zoom;
  ctx.stroke();

  const { cx, cy, r } = lay.circle;
  const src = l.previewImageSrc;
  if (src && src.startsWith("icon:")) {
    ctx.beginPath();
    ctx.arc(cx, cy, r, 0, Math.PI * 2);
    ctx.fillStyle = BADGE[theme];
    ctx.fill();
    drawGlyph(ctx, l.linkType, cx, cy, lay.diameter / 2, colors.textPrimary, zoom);
  } else if (src) {
    // A picture not loaded yet, or one that failed, leaves the plain circle.
    const img = picture(src);
    ctx.save();
    ctx.beginPath();
    ctx.arc(cx, cy, r, 0, Math.PI * 2);
    ctx.clip();
    if (img) ctx.drawImage(img, cx - r, cy - r, 2 * r, 2 * r);
    else {
      ctx.fillStyle = PLACEHOLDER[theme];
      ctx.fill();
    }
    ctx.restore();
  } else {
    drawGlyph(ctx, l.linkType, cx, cy, GLYPH_SIZE, colors.textPrimary, zoom);
  }

  ctx.textBaseline = "top";
  ctx.textAlign = "left";
  ctx.font = LABEL_FONT;
  ctx.fillStyle = colors.textPrimary;
  ctx.fillText(truncateText(ctx, l.label, lay.textWidth), lay.labelX, lay.labelY);
  if (lay.hostY !== null && l.url) {
    ctx.font = fontString(13);
    ctx.fillStyle = colors.textSecondary;
    ctx.fillText(truncateText(ctx, linkHostLine(l.url), lay.textWidth), lay.labelX, lay.hostY);
  }
  ctx.restore();
}
