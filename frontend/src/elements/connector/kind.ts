import type { ElementKind } from "../../draw/elementKind";
import { distanceToSegment, segmentTouchesRect } from "../../geometry/geometry";
import type { ConnectorElement } from "../../model";
import { connectorTraits } from "../../model/connector";
import { installConnectorKind } from "./controller";
import { connectorBounds, connectorPath, LINE_HIT_PX, type Pt } from "./geometry";

function pathDistance(p: Pt, path: readonly Pt[]): number {
  let d = Infinity;
  for (let i = 1; i < path.length; i++) d = Math.min(d, distanceToSegment(p, path[i - 1], path[i]));
  return d;
}

export const connectorKind: ElementKind<ConnectorElement> = {
  type: "connector",
  traits: connectorTraits,
  install: installConnectorKind,
  plain: (d) => {
    const c = d.element;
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
  },
  // Its line follows the elements it is attached to, so it is measured at each query.
  bounds: connectorBounds,
  boundsFollowOthers: true,
  // Caught near its line only; a connector whose ends cannot be found is not under the pointer.
  hitTest: (el, p, zoom, lookup) => {
    const path = connectorPath(el, lookup);
    if (!path) return null;
    const d = pathDistance(p, path);
    return d <= LINE_HIT_PX / zoom ? { line: d } : null;
  },
  // The rubber band catches it where it is drawn: its stored box stays where the line was made.
  caughtByRect: (el, r, lookup) => {
    const path = lookup ? connectorPath(el, lookup) : null;
    return path ? path.some((p, i) => i > 0 && segmentTouchesRect(path[i - 1], p, r)) : undefined;
  },
  follows: (el) => [el.startEndpoint, el.endEndpoint].flatMap((p) => (p.kind === "attached" ? [p.elementId] : [])),
};
