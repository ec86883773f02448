import { registerKindRenderer } from "../../draw/kinds";
import { drawDrawing } from "./draw";

export function installDrawingRenderer(): void {
  registerKindRenderer("drawing", (d) => {
    if (d.element.type === "drawing") drawDrawing(d.ctx, d.element);
  });
}
