import type { ConnectorElement, DrawingElement, GuideElement } from "../../model";
import { connectorPath, guideLines } from "../elementGeometry";
import { applyTurn } from "../../draw/turn";
import { setFallbackKindRenderer, type KindDrawContext, type KindRenderer } from "../../draw/kinds";
import { contrastTextColor, currentFontGeneration, fontString, roundedRectPath, truncateText, wrapWords } from "../../draw/text";

export * from "../../draw/kinds";

// Records are immutable, so a note's wrapped lines can live with the record
// itself; the shared layout cache of 500 entries alone would be outgrown by a
// board that shows more notes than that at once.
const noteLines = new WeakMap<object, { generation: number; width: number; lines: string[] }>();

function withTurn(d: KindDrawContext, upright: boolean, body: () => void): void {
  const { ctx, element: e } = d;
  ctx.save();
  if (!upright) applyTurn(ctx, e);
  body();
  ctx.restore();
}

function label(ctx: CanvasRenderingContext2D, text: string, x: number, y: number, width: number, size: number, color: string, bold = false) {
  ctx.font = fontString(size, bold);
  ctx.fillStyle = color;
  ctx.textBaseline = "top";
  ctx.fillText(truncateText(ctx, text, width), x, y);
}

const basicRenderer: KindRenderer = (d) => {
  const { ctx, element: e, colors } = d;
  switch (e.type) {
    case "note":
    case "todo": {
      withTurn(d, true, () => {
        const fill = e.color ?? (e.type === "note" ? "#F2DD9D" : "#FCF3DA");
        roundedRectPath(ctx, e.x, e.y, e.width, e.height, 8);
        ctx.fillStyle = fill;
        ctx.fill();
        // Text smaller than 4 screen pixels cannot be read: leave it out when zoomed far out.
        if (16 * d.zoom < 4) return;
        const ink = contrastTextColor(fill) === "#000000" ? "#483500" : "#ffffff";
        const text = e.type === "note" ? e.content : e.items.map((i) => `${i.completed ? "☑" : "☐"} ${i.text}`).join("\n");
        ctx.font = fontString(16);
        const width = Math.max(1, e.width - 24);
        let cachedLines = noteLines.get(e);
        if (!cachedLines || cachedLines.generation !== currentFontGeneration() || cachedLines.width !== width) {
          cachedLines = { generation: currentFontGeneration(), width, lines: wrapWords(ctx, text, width) };
          noteLines.set(e, cachedLines);
        }
        const lines = cachedLines.lines;
        ctx.fillStyle = ink;
        ctx.textBaseline = "top";
        const title = e.title ?? "";
        let y = e.y + 12;
        if (title) {
          label(ctx, title, e.x + 12, y, e.width - 24, 18, ink, true);
          y += 30;
          ctx.font = fontString(16);
        }
        for (const line of lines) {
          if (y + 16 > e.y + e.height) break;
          ctx.fillText(line, e.x + 12, y);
          y += 22;
        }
      });
      return;
    }
    case "swatch":
      withTurn(d, false, () => {
        ctx.fillStyle = e.color;
        ctx.fillRect(e.x, e.y, e.width, e.height);
      });
      if (e.title) label(ctx, e.title, e.x, e.y - 24, e.width, 14, colors.textSecondary);
      return;
    case "image":
      withTurn(d, false, () => {
        const img = d.images?.get(e.thumbnailSrc ?? e.src) ?? d.images?.get(e.src);
        if (img) ctx.drawImage(img, e.x, e.y, e.width, e.height);
        else {
          ctx.fillStyle = colors.surfaceSecondary;
          ctx.fillRect(e.x, e.y, e.width, e.height);
        }
      });
      if (e.title) label(ctx, e.title, e.x, e.y - 24, e.width, 14, colors.textSecondary);
      return;
    case "column":
    case "link":
      withTurn(d, true, () => {
        roundedRectPath(ctx, e.x, e.y, e.width, e.height, 8);
        ctx.fillStyle = colors.surfaceSecondary;
        ctx.fill();
        ctx.strokeStyle = colors.borderMedium;
        ctx.lineWidth = 1 / d.zoom;
        ctx.stroke();
        label(ctx, e.type === "column" ? e.title : e.label || (e.url ?? ""), e.x + 12, e.y + 12, e.width - 24, 16, colors.textPrimary, true);
      });
      return;
    case "drawing":
      withTurn(d, false, () => drawStrokes(ctx, e));
      return;
    case "guide":
      withTurn(d, false, () => drawGuideLines(ctx, e));
      return;
    case "connector":
      drawConnectorLine(d, e);
      return;
  }
};

setFallbackKindRenderer(basicRenderer);

function drawStrokes(ctx: CanvasRenderingContext2D, e: DrawingElement) {
  const sx = e.width / (e.viewWidth || 1);
  const sy = e.height / (e.viewHeight || 1);
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  for (const s of e.strokes) {
    ctx.beginPath();
    for (let i = 0; i < s.points.length; i += 2) {
      const x = e.x + s.points[i] * sx;
      const y = e.y + s.points[i + 1] * sy;
      if (i === 0) ctx.moveTo(x, y);
      else ctx.lineTo(x, y);
    }
    ctx.strokeStyle = s.color;
    ctx.globalAlpha *= s.alpha ?? 1;
    ctx.lineWidth = s.width * sx;
    ctx.stroke();
  }
}

function drawGuideLines(ctx: CanvasRenderingContext2D, g: GuideElement) {
  const lines = guideLines(g);
  if (lines.length === 0) return;
  ctx.beginPath();
  for (const l of lines) {
    ctx.moveTo(l.a.x, l.a.y);
    ctx.lineTo(l.b.x, l.b.y);
  }
  ctx.strokeStyle = g.lineColor;
  ctx.lineWidth = g.lineWidth;
  ctx.lineCap = "round";
  ctx.stroke();
}

function drawConnectorLine(d: KindDrawContext, c: ConnectorElement) {
  const path = connectorPath(c, d.lookup);
  if (!path) return;
  const { ctx } = d;
  ctx.beginPath();
  path.forEach((p, i) => (i === 0 ? ctx.moveTo(p.x, p.y) : ctx.lineTo(p.x, p.y)));
  ctx.strokeStyle = c.lineColor ?? d.colors.textPrimary;
  ctx.lineWidth = (c.lineThickness ?? 2) / d.zoom;
  ctx.setLineDash(c.dashStyle === "dashed" ? [8 / d.zoom, 4 / d.zoom] : c.dashStyle === "dotted" ? [2 / d.zoom, 4 / d.zoom] : []);
  ctx.stroke();
  ctx.setLineDash([]);
}
