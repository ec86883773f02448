import type { ElementKind } from "../../draw/elementKind";
import { fromLocalFrame, isPointInBox, segmentTouchesRect } from "../../geometry/geometry";
import type { GuideElement } from "../../model";
import { guideTraits } from "../../model/guide";
import { installGuideKind } from "./controller";
import { guideLineAt, guideLines, guideTolerance } from "./geometry";
import { newGuideRecord } from "./guide";
import { useGuideDefaultsStore } from "./settings";

export const guideKind: ElementKind<GuideElement> = {
  type: "guide",
  traits: guideTraits,
  install: installGuideKind,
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
  create: (base) => newGuideRecord(base, useGuideDefaultsStore.getState().defaults),
};
