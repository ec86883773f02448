// Crops are fractions of the whole picture; every part of the front end goes
// through these rules so that no crop can leave the picture or collapse.

export interface Crop {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const FULL_CROP: Crop = { x: 0, y: 0, width: 1, height: 1 };
export const MIN_CROP_SIDE = 0.01;
export const MAX_CROP_ORIGIN = 0.99;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function normalizeCrop(value: unknown): Crop {
  if (typeof value !== "object" || value === null) return { ...FULL_CROP };
  const c = value as Record<string, unknown>;
  const nums = [c.x, c.y, c.width, c.height];
  if (!nums.every((n) => typeof n === "number" && Number.isFinite(n))) return { ...FULL_CROP };
  const x = clamp(c.x as number, 0, MAX_CROP_ORIGIN);
  const y = clamp(c.y as number, 0, MAX_CROP_ORIGIN);
  return { x, y, width: clamp(c.width as number, MIN_CROP_SIDE, 1 - x), height: clamp(c.height as number, MIN_CROP_SIDE, 1 - y) };
}

interface Cropped {
  x: number;
  y: number;
  width: number;
  height: number;
  originalWidth: number;
  originalHeight: number;
  crop?: Crop | null;
}

export const effectiveCrop = (img: Pick<Cropped, "crop">): Crop => (img.crop ? normalizeCrop(img.crop) : { ...FULL_CROP });
const isFull = (c: Crop) => c.x === 0 && c.y === 0 && c.width === 1 && c.height === 1;
export const hasCrop = (img: Pick<Cropped, "crop">): boolean => !!img.crop && !isFull(normalizeCrop(img.crop));

export function croppedSize(img: Cropped): { width: number; height: number } {
  const c = effectiveCrop(img);
  return { width: img.originalWidth * c.width, height: img.originalHeight * c.height };
}

/** The changes that give the image a new crop while the picture keeps its place and scale on the board. */
export function applyCrop(img: Cropped, crop: unknown): Record<string, unknown> {
  const o = effectiveCrop(img);
  const c = normalizeCrop(crop);
  const keep = isFull(c) ? undefined : c;
  const sx = img.width / (img.originalWidth * o.width);
  const sy = img.height / (img.originalHeight * o.height);
  if (!Number.isFinite(sx) || !Number.isFinite(sy) || sx <= 0 || sy <= 0) return { crop: keep };
  return {
    x: img.x + (c.x - o.x) * img.originalWidth * sx,
    y: img.y + (c.y - o.y) * img.originalHeight * sy,
    width: c.width * img.originalWidth * sx,
    height: c.height * img.originalHeight * sy,
    crop: keep,
  };
}

// ---- aspect ratios ----

export type Orientation = "landscape" | "portrait";
export type PresetId = "free" | "original" | "1:1" | "4:5" | "3:2" | "4:3" | "16:9" | "a-series" | "2.39:1" | "21:9" | "custom";

export const ASPECT_PRESETS: { id: Exclude<PresetId, "custom">; ratio: number | null; landscape: string; portrait: string }[] = [
  { id: "free", ratio: null, landscape: "Free", portrait: "Free" },
  { id: "original", ratio: null, landscape: "Original", portrait: "Original" },
  { id: "1:1", ratio: 1, landscape: "1:1", portrait: "1:1" },
  { id: "4:5", ratio: 5 / 4, landscape: "5:4", portrait: "4:5" },
  { id: "3:2", ratio: 3 / 2, landscape: "3:2", portrait: "2:3" },
  { id: "4:3", ratio: 4 / 3, landscape: "4:3", portrait: "3:4" },
  { id: "16:9", ratio: 16 / 9, landscape: "16:9", portrait: "9:16" },
  { id: "a-series", ratio: Math.SQRT2, landscape: "√2:1", portrait: "1:√2" },
  { id: "2.39:1", ratio: 2.39, landscape: "2.39:1", portrait: "1:2.39" },
  { id: "21:9", ratio: 21 / 9, landscape: "21:9", portrait: "9:21" },
];

export interface CustomRatio {
  width: number;
  height: number;
}
export const DEFAULT_CUSTOM_RATIO: CustomRatio = { width: 5, height: 7 };

export function isValidCustomRatio(r: unknown): r is CustomRatio {
  if (typeof r !== "object" || r === null) return false;
  const { width, height } = r as Record<string, unknown>;
  const ok = (v: unknown) => typeof v === "number" && Number.isFinite(v) && v > 0 && v <= 10_000;
  return ok(width) && ok(height);
}

/** A typed ratio number: "2,5" counts as 2.5; anything else that is not a plain decimal is refused. */
export function parseRatioInput(text: string): number | null {
  const t = text.trim().replace(",", ".");
  return /^(\d+\.?\d*|\.\d+)$/.test(t) ? Number(t) : null;
}

export function readCustomRatio(stored: unknown): CustomRatio {
  return isValidCustomRatio(stored) ? { width: stored.width, height: stored.height } : { ...DEFAULT_CUSTOM_RATIO };
}

export function ratioOf(preset: PresetId, orientation: Orientation, custom: CustomRatio | null, naturalAspect: number): number | null {
  let r: number | null;
  if (preset === "free") return null;
  if (preset === "custom") return custom && isValidCustomRatio(custom) ? custom.width / custom.height : null;
  if (preset === "original") {
    if (!(naturalAspect > 0) || !Number.isFinite(naturalAspect)) return null;
    r = Math.max(naturalAspect, 1 / naturalAspect);
  } else {
    r = ASPECT_PRESETS.find((p) => p.id === preset)?.ratio ?? null;
  }
  if (r === null) return null;
  return orientation === "portrait" ? 1 / r : r;
}

export function ratioLabel(ratio: number): string {
  for (const p of ASPECT_PRESETS) {
    if (p.ratio === null) continue;
    if (Math.abs(ratio - p.ratio) <= 0.005 * p.ratio) return p.landscape;
    if (Math.abs(ratio - 1 / p.ratio) <= 0.005 / p.ratio) return p.portrait;
  }
  return ratio >= 1 ? `${ratio.toFixed(2)}:1` : `1:${(1 / ratio).toFixed(2)}`;
}

/** A crop of the same area at pixel ratio `ratio`, centred where it was and kept inside the picture. */
export function fitCropToRatio(crop: Crop, ratio: number, pictureWidth: number, pictureHeight: number): Crop {
  const r = (ratio * pictureHeight) / pictureWidth;
  if (!(r > 0) || !Number.isFinite(r)) return normalizeCrop(crop);
  const area = crop.width * crop.height;
  let w = Math.sqrt(area * r);
  let h = Math.sqrt(area / r);
  const down = Math.min(1, 1 / w, 1 / h);
  w *= down;
  h *= down;
  const cx = crop.x + crop.width / 2;
  const cy = crop.y + crop.height / 2;
  const x = clamp(cx - w / 2, 0, 1 - w);
  const y = clamp(cy - h / 2, 0, 1 - h);
  return normalizeCrop({ x, y, width: w, height: h });
}
