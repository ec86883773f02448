import { create } from "zustand";
import { isHexColor } from "../../model/color";
import { isPlainObject, LOCAL_KEYS, readJson, writeJson } from "../../settings/localKeys";

export interface PenSettings {
  /** null lets the theme decide: black on light, white on dark. */
  color: string | null;
  width: number;
  alpha: number;
}

export const DEFAULT_PEN: PenSettings = { color: null, width: 4, alpha: 1 };

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function readPenSettings(value: unknown): PenSettings {
  if (!isPlainObject(value)) return { ...DEFAULT_PEN };
  const num = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);
  return {
    color: isHexColor(value.color) ? value.color : null,
    width: clamp(num(value.width, DEFAULT_PEN.width), 1, 10_000),
    alpha: clamp(num(value.alpha, DEFAULT_PEN.alpha), 0.05, 1),
  };
}

export const themePenColor = (theme: "light" | "dark") => (theme === "dark" ? "#ffffff" : "#000000");

interface PenStore extends PenSettings {
  setPen(patch: Partial<PenSettings>): void;
}

export const usePenStore = create<PenStore>()((set, get) => ({
  ...readPenSettings(readJson(LOCAL_KEYS.penSettings)),
  setPen(patch) {
    const { color, width, alpha } = get();
    const next = readPenSettings({ color, width, alpha, ...patch });
    set(next);
    writeJson(LOCAL_KEYS.penSettings, next);
  },
}));
