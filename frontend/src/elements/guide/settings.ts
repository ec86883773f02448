import { create } from "zustand";
import { LOCAL_KEYS, readJson, writeJson } from "../../settings/localKeys";
import { expandShortHex, isHexColor } from "../../model/color";
import { DEFAULT_GUIDE_LINES, GUIDE_LINES, isKnownGuideLine } from "../../model/guideLines";
import { DEFAULT_GUIDE_COLOR, DEFAULT_GUIDE_KIND, DEFAULT_GUIDE_LINE_WIDTH, GUIDE_LINE_WIDTH_RANGE, repairGuideLines } from "../../model/guide";

// The defaults new composition grids take, remembered between sessions.

export interface GuideDefaults {
  enabledLines: string[];
  lineColor: string;
  lineWidth: number;
}

export function builtInGuideDefaults(): GuideDefaults {
  return { enabledLines: [...DEFAULT_GUIDE_LINES], lineColor: DEFAULT_GUIDE_COLOR, lineWidth: DEFAULT_GUIDE_LINE_WIDTH };
}

/** Known ids in canonical order; the default-on set when none remains. */
export function canonicalLines(lines: unknown): string[] {
  const kept = new Set(repairGuideLines(lines, "").filter(isKnownGuideLine));
  const ordered = GUIDE_LINES.filter((l) => kept.has(l.id)).map((l) => l.id);
  return ordered.length > 0 ? ordered : [...DEFAULT_GUIDE_LINES];
}

export function repairGuideColor(color: unknown): string {
  if (!isHexColor(color)) return DEFAULT_GUIDE_COLOR;
  const c = color.length === 9 ? color.slice(0, 7) : color;
  return expandShortHex(c);
}

export function repairGuideWidth(width: unknown): number {
  const [lo, hi] = GUIDE_LINE_WIDTH_RANGE;
  return typeof width === "number" && Number.isFinite(width) ? Math.min(hi, Math.max(lo, width)) : DEFAULT_GUIDE_LINE_WIDTH;
}

/** Reads stored defaults: anything but a version-1 object gives the built-in ones; values are repaired like a guide. */
export function parseGuideDefaults(stored: unknown): GuideDefaults {
  if (typeof stored !== "object" || stored === null || (stored as Record<string, unknown>).version !== 1) return builtInGuideDefaults();
  const s = stored as Record<string, unknown>;
  return { enabledLines: canonicalLines(s.enabledLines), lineColor: repairGuideColor(s.lineColor), lineWidth: repairGuideWidth(s.lineWidth) };
}

export interface GuideDefaultsStore {
  defaults: GuideDefaults;
  setSettings(partial: Partial<GuideDefaults>): void;
}

export const useGuideDefaultsStore = create<GuideDefaultsStore>((set, get) => ({
  defaults: parseGuideDefaults(readJson(LOCAL_KEYS.guideSettings)),
  setSettings(partial) {
    const cur = get().defaults;
    const next: GuideDefaults = {
      enabledLines: canonicalLines(partial.enabledLines ?? cur.enabledLines),
      lineColor: repairGuideColor(partial.lineColor ?? cur.lineColor),
      lineWidth: repairGuideWidth(partial.lineWidth ?? cur.lineWidth),
    };
    set({ defaults: next });
    // A refused write only loses the preference.
    writeJson(LOCAL_KEYS.guideSettings, { version: 1, ...next });
  },
}));

export { DEFAULT_GUIDE_KIND };
