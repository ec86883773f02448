import { z } from "zod";
import { isHexColor } from "./color";
import { commonFields, finite, hexColor, isFiniteNum, reconstructCommon, withChanges, type Raw } from "./common";
import { codePointLength } from "./text";
import { DEFAULT_GUIDE_LINES, isKnownGuideLine } from "./guideLines";
import { BOXED_KIND, type KindTraits } from "./kindTraits";

export const DEFAULT_GUIDE_COLOR = "#808080";
export const DEFAULT_GUIDE_KIND = "armature";
export const DEFAULT_GUIDE_LINE_WIDTH = 2;
export const GUIDE_LINE_WIDTH_RANGE = [1, 8] as const;
export const MAX_GUIDE_LINE_IDS = 64;
export const MAX_GUIDE_LINE_ID_LENGTH = 32;

export const guideSchema = z.object({
  ...commonFields,
  type: z.literal("guide"),
  guideKind: z.string(),
  enabledLines: z.array(z.string()),
  lineColor: hexColor,
  lineWidth: finite,
});

export type GuideElement = z.infer<typeof guideSchema>;

export const GUIDE_CREATION_SIZE = { width: 400, height: 400 } as const;

export function reconstructGuide(raw: Raw): Raw {
  const out = reconstructCommon(raw, 100, 100);
  out.guideKind = typeof raw.guideKind === "string" && raw.guideKind !== "" ? raw.guideKind : DEFAULT_GUIDE_KIND;
  out.enabledLines = Array.isArray(raw.enabledLines) ? raw.enabledLines.filter((l) => typeof l === "string") : [];
  out.lineColor = isHexColor(raw.lineColor) ? raw.lineColor : DEFAULT_GUIDE_COLOR;
  out.lineWidth = isFiniteNum(raw.lineWidth) ? raw.lineWidth : DEFAULT_GUIDE_LINE_WIDTH;
  return out;
}

export function repairGuideLines(lines: unknown, guideKind: string): string[] {
  const kept: string[] = [];
  if (Array.isArray(lines)) {
    const seen = new Set<string>();
    for (const l of lines) {
      if (kept.length >= MAX_GUIDE_LINE_IDS) break;
      if (typeof l !== "string" || l === "" || codePointLength(l) > MAX_GUIDE_LINE_ID_LENGTH || seen.has(l)) continue;
      seen.add(l);
      kept.push(l);
    }
  }
  if (guideKind === DEFAULT_GUIDE_KIND && !kept.some(isKnownGuideLine)) return [...DEFAULT_GUIDE_LINES];
  return kept;
}

const sameList = (a: unknown, b: readonly string[]) =>
  Array.isArray(a) && a.length === b.length && a.every((v, i) => v === b[i]);

export function sanitizeGuide(el: GuideElement): GuideElement {
  const guideKind = typeof el.guideKind === "string" && el.guideKind !== "" ? el.guideKind : DEFAULT_GUIDE_KIND;
  let lineColor = isHexColor(el.lineColor) ? el.lineColor : DEFAULT_GUIDE_COLOR;
  if (lineColor.length === 9) lineColor = lineColor.slice(0, 7);
  const [lo, hi] = GUIDE_LINE_WIDTH_RANGE;
  const lineWidth = isFiniteNum(el.lineWidth) ? Math.min(hi, Math.max(lo, el.lineWidth)) : DEFAULT_GUIDE_LINE_WIDTH;
  const lines = repairGuideLines(el.enabledLines, guideKind);
  return withChanges(el, {
    guideKind,
    lineColor,
    lineWidth,
    enabledLines: sameList(el.enabledLines, lines) ? el.enabledLines : lines,
  });
}

export const guideTraits: KindTraits = { ...BOXED_KIND, turns: true, shadow: "none" };
