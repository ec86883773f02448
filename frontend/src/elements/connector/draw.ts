import { fontString, roundedRectPath } from "../../draw/text";
import type { CanvasTheme, ThemeName } from "../../draw/theme";
import type { Element } from "../../model/element";
import { anchorPoint } from "../../model/anchors";
import {
  anchorStyle,
  arrowheads,
  dashPattern,
  DEFAULT_LABEL_SIZE,
  effectiveThickness,
  FACE_ANCHOR_MARGIN_PX,
  labelPoint,
  nearBox,
  offeredAnchors,
  resolveConnector,
  type Lookup,
  type Pt,
} from "./geometry";
import type { ConnectorElement } from "../../model/connector";

// Everything here is drawn in board units; sizes given in screen pixels are
// divided by the zoom so the line keeps its screen width at every zoom.

const LABEL_FAMILY = "Inter, sans-serif";
const LABEL_BACKGROUND: Record<ThemeName, string> = { light: "rgba(255, 255, 255, 0.9)", dark: "rgba(30, 33, 27, 0.9)" };
const CONTROL_FILL: Record<ThemeName, string> = { light: "#F59E0B", dark: "#FBBF24" };

export function drawConnector(
  ctx: CanvasRenderingContext2D,
  c: ConnectorElement,
  zoom: number,
  theme: ThemeName,
  colors: CanvasTheme,
  elements: readonly Element[] | Lookup,
): void {
  const r = resolveConnector(c, elements);
  if (!r) return;
  const color = c.lineColor ?? colors.textPrimary;
  const thickness = effectiveThickness(c);
  ctx.save();
  ctx.beginPath();
  ctx.moveTo(r.start.x, r.start.y);
  if (r.control) ctx.quadraticCurveTo(r.control.x, r.control.y, r.end.x, r.end.y);
  else ctx.lineTo(r.end.x, r.end.y);
  ctx.strokeStyle = color;
  ctx.lineWidth = thickness / zoom;
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  ctx.setLineDash(dashPattern(c.dashStyle, zoom));
  ctx.stroke();
  ctx.setLineDash([]);

  ctx.fillStyle = color;
  for (const h of arrowheads(r, c.arrowDirection ?? "end", thickness, zoom)) {
    ctx.beginPath();
    ctx.moveTo(h.tip.x, h.tip.y);
    ctx.lineTo(h.left.x, h.left.y);
    ctx.lineTo(h.right.x, h.right.y);
    ctx.closePath();
    ctx.fill();
  }

  if (typeof c.label === "string" && c.label !== "") {
    const at = labelPoint(r);
    const size = (c.labelFontSize ?? DEFAULT_LABEL_SIZE) / zoom;
    ctx.font = fontString(size, false, false, LABEL_FAMILY);
    const w = ctx.measureText(c.label).width;
    const padX = 6 / zoom;
    const padY = 3 / zoom;
    const bw = w + 2 * padX;
    const bh = size + 2 * padY;
    roundedRectPath(ctx, at.x - bw / 2, at.y - bh / 2, bw, bh, 4 / zoom);
    ctx.fillStyle = LABEL_BACKGROUND[theme];
    ctx.fill();
    ctx.fillStyle = colors.textPrimary;
    ctx.textAlign = "center";
    ctx.textBaseline = "middle";
    ctx.fillText(c.label, at.x, at.y);
  }
  ctx.restore();
}

function circle(ctx: CanvasRenderingContext2D, p: Pt, radius: number, fill: string, stroke: string | null, width: number) {
  ctx.beginPath();
  ctx.arc(p.x, p.y, radius, 0, Math.PI * 2);
  ctx.fillStyle = fill;
  ctx.fill();
  if (stroke) {
    ctx.strokeStyle = stroke;
    ctx.lineWidth = width;
    ctx.stroke();
  }
}

/** A selected connector's handles: a circle at each end, and for a curve its dashed guide and control point. */
export function drawConnectorHandles(
  ctx: CanvasRenderingContext2D,
  c: ConnectorElement,
  zoom: number,
  theme: ThemeName,
  colors: CanvasTheme,
  elements: readonly Element[] | Lookup,
): void {
  const r = resolveConnector(c, elements);
  if (!r) return;
  ctx.save();
  if (r.control) {
    ctx.beginPath();
    ctx.moveTo(r.start.x, r.start.y);
    ctx.lineTo(r.control.x, r.control.y);
    ctx.lineTo(r.end.x, r.end.y);
    ctx.strokeStyle = colors.primary;
    ctx.lineWidth = 1 / zoom;
    ctx.setLineDash([4 / zoom, 4 / zoom]);
    ctx.stroke();
    ctx.setLineDash([]);
  }
  circle(ctx, r.start, 5 / zoom, "#FFFFFF", colors.primary, 2 / zoom);
  circle(ctx, r.end, 5 / zoom, "#FFFFFF", colors.primary, 2 / zoom);
  if (r.control) circle(ctx, r.control, 5 / zoom, CONTROL_FILL[theme], colors.primary, 2 / zoom);
  ctx.restore();
}

function withAlpha(hex: string, alpha: number): string {
  const m = /^#([0-9a-f]{6})$/i.exec(hex);
  if (!m) return hex;
  const n = parseInt(m[1], 16);
  return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${alpha})`;
}

export interface AnchorOverlay {
  /** The visible board rectangle. */
  visible: { x: number; y: number; width: number; height: number };
  /** Where the pointer (or the dragged handle) is; face anchors show near it only. */
  probe: Pt | null;
  hoveredElementId: string | null;
  hoveredAnchor: string | null;
}

/** The anchors of the visible elements, as the tool and the endpoint editor show them. */
export function drawAnchors(ctx: CanvasRenderingContext2D, elements: readonly Element[], o: AnchorOverlay, zoom: number, colors: CanvasTheme): void {
  const m = FACE_ANCHOR_MARGIN_PX / zoom;
  const area = { x: o.visible.x - m, y: o.visible.y - m, width: o.visible.width + 2 * m, height: o.visible.height + 2 * m };
  const faceFill = withAlpha(colors.primary, 0.3);
  const faceStroke = withAlpha(colors.primary, 0.4);
  ctx.save();
  for (const el of elements) {
    if (el.type === "connector") continue;
    // Whatever the turn, the anchors lie within half a diagonal of the centre: skip elements out of sight.
    const cx = el.x + el.width / 2;
    const cy = el.y + el.height / 2;
    const dx = Math.max(area.x - cx, 0, cx - (area.x + area.width));
    const dy = Math.max(area.y - cy, 0, cy - (area.y + area.height));
    if (Math.hypot(dx, dy) > Math.hypot(el.width, el.height) / 2) continue;
    const faces = el.type === "image" && o.probe !== null && nearBox(o.probe, el, m);
    for (const anchor of offeredAnchors(el, faces)) {
      const p = anchorPoint(el, anchor);
      if (!p || p.x < area.x || p.y < area.y || p.x > area.x + area.width || p.y > area.y + area.height) continue;
      const hovered = el.id === o.hoveredElementId && anchor === o.hoveredAnchor;
      const style = anchorStyle(anchor);
      if (hovered) circle(ctx, p, (style === "named" ? 4 : style === "side" ? 3 : 2) / zoom, colors.primary, colors.primary, 1.5 / zoom);
      else if (style === "named") circle(ctx, p, 4 / zoom, "#FFFFFF", colors.primary, 1.5 / zoom);
      else if (style === "side") circle(ctx, p, 3 / zoom, "#FFFFFF", colors.primary, 1 / zoom);
      else circle(ctx, p, 2 / zoom, faceFill, faceStroke, 0.5 / zoom);
    }
  }
  ctx.restore();
}

/** The tool's preview line: primary colour at 60 %, 2 wide, dashed 6/4, round caps. */
export function drawPreviewLine(ctx: CanvasRenderingContext2D, from: Pt, to: Pt, zoom: number, colors: CanvasTheme): void {
  ctx.save();
  ctx.beginPath();
  ctx.moveTo(from.x, from.y);
  ctx.lineTo(to.x, to.y);
  ctx.strokeStyle = withAlpha(colors.primary, 0.6);
  ctx.lineWidth = 2 / zoom;
  ctx.lineCap = "round";
  ctx.setLineDash([6 / zoom, 4 / zoom]);
  ctx.stroke();
  ctx.restore();
}
