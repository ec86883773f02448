import { registerKindRenderer } from "../../draw/kinds";
import { drawSwatch } from "./swatch";

export function installSwatchRenderer(): void {
  registerKindRenderer("swatch", (d) => {
    if (d.element.type !== "swatch") return;
    const s = d.element;
    const { ctx } = d;
    ctx.save();
    if (s.rotation || s.mirroredX || s.mirroredY) {
      const cx = s.x + s.width / 2;
      const cy = s.y + s.height / 2;
      ctx.translate(cx, cy);
      if (s.rotation) ctx.rotate((s.rotation * Math.PI) / 180);
      ctx.scale(s.mirroredX ? -1 : 1, s.mirroredY ? -1 : 1);
      ctx.translate(-cx, -cy);
    }
    drawSwatch(ctx, s, d.zoom, d.theme, d.colors);
    ctx.restore();
  });
}
