import type { CanvasTheme, ThemeName } from "../../draw/theme";
import { contrastTextColor, currentFontGeneration, DEFAULT_FONT_FAMILY, fontString, roundedRectPath, truncateText } from "../../draw/text";
import { isHexColor, normalizeHexColor } from "../../model/color";
import type { SwatchElement } from "../../model/swatch";

export const DEFAULT_SWATCH_COLOR = "#2c7a7b";
export const SWATCH_FRAME = "#404040";
export const SWATCH_INNER_LINE = "rgba(0, 0, 0, 0.2)";
export const SWATCH_LABEL_INSET_PX = 8;
export const SWATCH_LABEL_SIZE_PX = 12;
const MONO = "'JetBrains Mono', ui-monospace, SFMono-Regular, Menlo, monospace";

export const TITLE_LABEL_HEIGHT = 24;
export const TITLE_LABEL_GAP = 4;
export const TITLE_LABEL_PADDING = 8;
export const TITLE_LABEL_SIZE = 14;
export const TITLE_LABEL_BACKGROUND: Record<ThemeName, string> = { light: "rgba(255, 255, 255, 0.95)", dark: "rgba(30, 33, 27, 0.95)" };

/** The label above a titled image or swatch, in the 28-unit band the canvas counts in its bounds. */
export function drawTitleLabel(ctx: CanvasRenderingContext2D, title: string, x: number, y: number, width: number, theme: ThemeName, zoom: number, colors: CanvasTheme, owner?: object): void {
  const top = y - TITLE_LABEL_HEIGHT - TITLE_LABEL_GAP;
  roundedRectPath(ctx, x, top, width, TITLE_LABEL_HEIGHT, 4);
  ctx.fillStyle = TITLE_LABEL_BACKGROUND[theme];
  ctx.fill();
  ctx.strokeStyle = colors.borderMedium;
  ctx.lineWidth = 1 / zoom;
  ctx.stroke();
  ctx.font = fontString(TITLE_LABEL_SIZE, false, false, DEFAULT_FONT_FAMILY);
  ctx.fillStyle = colors.textPrimary;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.fillText(truncateText(ctx, title, width - 2 * TITLE_LABEL_PADDING, owner), x + width / 2, top + TITLE_LABEL_HEIGHT / 2);
  ctx.textAlign = "left";
}

// Every swatch of a frame shares one zoom, so the label font is built once per zoom.
let lastLabelFont = { px: NaN, font: "" };
function labelFont(px: number): string {
  if (lastLabelFont.px !== px) lastLabelFont = { px, font: `normal 400 ${SWATCH_LABEL_SIZE_PX * px}px ${MONO}` };
  return lastLabelFont.font;
}

// The label's text and ink follow from the colour alone; records never change, so they are worked out once.
// Its width is kept for the font it was last measured in (the zoom's), with the fonts' generation: a pan
// draws the same swatches at the same zoom over and over, and measuring is a good part of a swatch's cost.
const labels = new WeakMap<SwatchElement, { color: string; text: string; ink: string; font: string; fonts: number; width: number }>();
function labelOf(s: SwatchElement): { text: string; ink: string } {
  const known = labels.get(s);
  if (known && known.color === s.color) return known;
  const made = { color: s.color, text: s.color.toUpperCase(), ink: contrastTextColor(s.color.length === 9 ? s.color.slice(0, 7) : s.color), font: "", fonts: -1, width: 0 };
  labels.set(s, made);
  return made;
}

/** The width of `s`'s label in `font`, measured once per font and fonts' generation (setting the context's font to measure it). */
function labelWidth(ctx: CanvasRenderingContext2D, s: SwatchElement, font: string): number {
  labelOf(s);
  const label = labels.get(s)!;
  const fonts = currentFontGeneration();
  if (label.font !== font || label.fonts !== fonts) {
    ctx.font = font;
    label.width = ctx.measureText(label.text).width;
    label.font = font;
    label.fonts = fonts;
  }
  return label.width;
}

export function drawSwatch(ctx: CanvasRenderingContext2D, s: SwatchElement, zoom: number, theme: ThemeName, colors: CanvasTheme): void {
  if (s.title) drawTitleLabel(ctx, s.title, s.x, s.y, s.width, theme, zoom, colors, s);
  const px = 1 / zoom;
  ctx.fillStyle = s.color;
  ctx.fillRect(s.x, s.y, s.width, s.height);
  ctx.strokeStyle = SWATCH_FRAME;
  ctx.lineWidth = 2 * px;
  ctx.strokeRect(s.x, s.y, s.width, s.height);
  ctx.strokeStyle = SWATCH_INNER_LINE;
  ctx.lineWidth = px;
  ctx.strokeRect(s.x + 2, s.y + 2, s.width - 4, s.height - 4);
  const font = labelFont(px);
  const label = labelOf(s);
  // The code keeps its screen size: zoomed far out it would spill past the
  // swatch's edges, so it shows only while it fits inside them.
  const inset = SWATCH_LABEL_INSET_PX * px;
  // Sideways it may use the room inside the inner line (2 px from each edge). The font is set only to
  // measure the code or to write it: WebKit resolves a font anew each time one is set after a restore,
  // which would double the cost of the many swatches a pan draws too small for their code.
  if ((SWATCH_LABEL_SIZE_PX + 2 * SWATCH_LABEL_INSET_PX) * px > s.height || labelWidth(ctx, s, font) + 4 * px > s.width) return;
  ctx.font = font;
  ctx.fillStyle = label.ink;
  ctx.textAlign = "center";
  ctx.textBaseline = "bottom";
  ctx.fillText(label.text, s.x + s.width / 2, s.y + s.height - inset);
  ctx.textAlign = "left";
}

/** The hex dialog's text after an edit: trimmed, with "#" in front of a non-empty text. */
export function normalizeHexInput(text: string): { text: string; valid: boolean } {
  const t = text.trim();
  const withHash = t !== "" && !t.startsWith("#") ? `#${t}` : t;
  return { text: withHash, valid: isHexColor(withHash) };
}

/** The colour the hex dialog saves: lower case, #rgb grown to #rrggbb. */
export function hexToSave(text: string): string | null {
  const { text: t, valid } = normalizeHexInput(text);
  return valid ? normalizeHexColor(t) : null;
}
