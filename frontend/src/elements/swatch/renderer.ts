import { registerKindRenderer } from "../../draw/kinds";
import { drawSwatch } from "./swatch";
import { applyTurn } from "../../draw/turn";

export function installSwatchRenderer(): void {
  registerKindRenderer("swatch", (d) => {
    if (d.element.type !== "swatch") return;
    const s = d.element;
    const { ctx } = d;
    ctx.save();
    applyTurn(ctx, s);
    drawSwatch(ctx, s, d.zoom, d.theme, d.colors);
    ctx.restore();
  });
}
