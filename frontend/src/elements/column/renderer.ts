import { registerKindRenderer } from "../../canvas/render/kinds";
import { drawColumn } from "./draw";

export function installColumnRenderer(): void {
  registerKindRenderer("column", (d) => {
    // The title gives way only to a title field laid over it; none is mounted on the canvas.
    if (d.element.type === "column") drawColumn(d.ctx, d.element, d.zoom, d.theme, false);
  });
}
