import { applyTurn } from "./turn";
import type { KindDrawContext } from "./kinds";
import { contrastTextColor, currentFontGeneration, fontString, roundedRectPath, truncateText, wrapWords } from "./text";

// The plain forms kinds are drawn in until their own drawing is installed
// (pages and tests that draw a board without the kinds): a card with text, a
// filled box, a panel with a label.

// Records are immutable, so a card's wrapped lines can live with the record
// itself; the shared layout cache of 500 entries alone would be outgrown by a
// board that shows more cards than that at once.
const cardLines = new WeakMap<object, { generation: number; width: number; lines: string[] }>();

/** Draws `body` in the element's turned frame, or upright. */
export function withTurn(d: KindDrawContext, upright: boolean, body: () => void): void {
  const { ctx, element: e } = d;
  ctx.save();
  if (!upright) applyTurn(ctx, e);
  body();
  ctx.restore();
}

/** One line of text cut to the width. */
export function plainLabel(ctx: CanvasRenderingContext2D, text: string, x: number, y: number, width: number, size: number, color: string, bold = false) {
  ctx.font = fontString(size, bold);
  ctx.fillStyle = color;
  ctx.textBaseline = "top";
  ctx.fillText(truncateText(ctx, text, width), x, y);
}

/** A rounded card of `fill` with an optional title and wrapped text, upright. */
export function plainCard(d: KindDrawContext, fill: string, title: string, text: string): void {
  const { ctx, element: e } = d;
  withTurn(d, true, () => {
    roundedRectPath(ctx, e.x, e.y, e.width, e.height, 8);
    ctx.fillStyle = fill;
    ctx.fill();
    // Text smaller than 4 screen pixels cannot be read: leave it out when zoomed far out.
    if (16 * d.zoom < 4) return;
    const ink = contrastTextColor(fill) === "#000000" ? "#483500" : "#ffffff";
    ctx.font = fontString(16);
    const width = Math.max(1, e.width - 24);
    let cached = cardLines.get(e);
    if (!cached || cached.generation !== currentFontGeneration() || cached.width !== width) {
      cached = { generation: currentFontGeneration(), width, lines: wrapWords(ctx, text, width) };
      cardLines.set(e, cached);
    }
    ctx.fillStyle = ink;
    ctx.textBaseline = "top";
    let y = e.y + 12;
    if (title) {
      plainLabel(ctx, title, e.x + 12, y, e.width - 24, 18, ink, true);
      y += 30;
      ctx.font = fontString(16);
    }
    for (const line of cached.lines) {
      if (y + 16 > e.y + e.height) break;
      ctx.fillText(line, e.x + 12, y);
      y += 22;
    }
  });
}

/** A rounded panel with a bold label, upright. */
export function plainPanel(d: KindDrawContext, text: string): void {
  const { ctx, element: e, colors } = d;
  withTurn(d, true, () => {
    roundedRectPath(ctx, e.x, e.y, e.width, e.height, 8);
    ctx.fillStyle = colors.surfaceSecondary;
    ctx.fill();
    ctx.strokeStyle = colors.borderMedium;
    ctx.lineWidth = 1 / d.zoom;
    ctx.stroke();
    plainLabel(ctx, text, e.x + 12, e.y + 12, e.width - 24, 16, colors.textPrimary, true);
  });
}

/** A turned box drawn by `fill`, with the element's title above it when it has one. */
export function plainTitledBox(d: KindDrawContext, title: string | null | undefined, fill: () => void): void {
  const { ctx, element: e, colors } = d;
  withTurn(d, false, fill);
  if (title) plainLabel(ctx, title, e.x, e.y - 24, e.width, 14, colors.textSecondary);
}
