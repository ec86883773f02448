import type { ElementKind } from "../../draw/elementKind";
import { fromLocalFrame, isPointInBox, segmentTouchesRect } from "../../geometry/geometry";
import type { GuideElement } from "../../model";
import { guideTraits } from "../../model/guide";
import { installGuideKind } from "./controller";
import { guideLineAt, guideLines, guideTolerance } from "./geometry";
import { newGuideRecord } from "./guide";
import { useGuideDefaultsStore } from "./settings";
import { withTurn } from "../../draw/plainForms";

function plainLines(ctx: CanvasRenderingContext2D, g: GuideElement) {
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

export const guideKind: ElementKind<GuideElement> = {
  type: "guide",
  traits: guideTraits,
  install: installGuideKind,
  plain: (d) => withTurn(d, false, () => plainLines(d.ctx, d.element)),
  // A grid with lines is caught by its lines; one without (a plain frame) by its box.
  hitTest: (el, p, zoom) => {
    if (guideLines(el).length === 0) return isPointInBox(p, el) ? "inside" : null;
    const hit = guideLineAt(p, el, guideTolerance(el, zoom));
    return hit ? { line: hit.distance } : null;
  },
  caughtByRect: (el, r) => {
    const lines = guideLines(el);
    if (lines.length === 0) return undefined;
    return lines.some((l) => segmentTouchesRect(fromLocalFrame(l.a, el), fromLocalFrame(l.b, el), r));
  },
  snapsOntoTargets: true,
  doubleClickEdit: (el) => ({ type: "guide-settings", id: el.id }),
  create: (base) => newGuideRecord(base, useGuideDefaultsStore.getState().defaults),
};
