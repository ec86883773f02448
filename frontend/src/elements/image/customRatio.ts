import { LOCAL_KEYS, readText } from "../../settings/localKeys";
import { isValidCustomRatio, parseRatioInput, readCustomRatio, type CustomRatio } from "./crop";

// The custom aspect ratio last typed, one memory for the crop editor and one
// for guides. A missing or broken value reads as 5 : 7.

export type RatioMemory = "crop" | "guide";
const KEY: Record<RatioMemory, string> = { crop: LOCAL_KEYS.cropCustomRatio, guide: LOCAL_KEYS.guideCustomRatio };

export function loadCustomRatio(which: RatioMemory): CustomRatio {
  const text = readText(KEY[which]);
  if (text === null) return readCustomRatio(null);
  try {
    return readCustomRatio(JSON.parse(text));
  } catch {
    return readCustomRatio(null);
  }
}

export function saveCustomRatio(which: RatioMemory, ratio: CustomRatio): void {
  if (!isValidCustomRatio(ratio)) return;
  try {
    globalThis.localStorage?.setItem(KEY[which], JSON.stringify({ width: ratio.width, height: ratio.height }));
  } catch {
    // A storage that refuses keeps the old memory; the crop itself is unaffected.
  }
}

/** The typed pair as a ratio, or null while either field doesn't read as a positive number within bounds. */
export function typedRatio(width: string, height: string): CustomRatio | null {
  const w = parseRatioInput(width);
  const h = parseRatioInput(height);
  if (w === null || h === null) return null;
  const r = { width: w, height: h };
  return isValidCustomRatio(r) ? r : null;
}

/** Numbers shown in the fields: at most six decimals. */
export const showRatioNumber = (n: number) => String(Math.round(n * 1e6) / 1e6);
