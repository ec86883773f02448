export type InitialImageSizePreset = "small" | "medium" | "large" | "fit";

export interface SizingViewport {
  zoom: number;
  canvasWidth: number;
  canvasHeight: number;
}

const AREA_CAP: Record<Exclude<InitialImageSizePreset, "fit">, number> = {
  small: (200 * 2) ** 2,
  medium: (200 * 4) ** 2,
  large: (200 * 8) ** 2,
};

const EPSILON = 1e-9;

export function normaliseSizePreset(value: unknown): InitialImageSizePreset {
  return value === "small" || value === "large" || value === "fit" ? value : "medium";
}

/**
 * The size a new image element starts at: within the preset's area and the
 * visible canvas less a 10 % margin on each side. Only the element shrinks;
 * the stored file keeps its resolution, and nothing is ever enlarged.
 */
export function computeInitialImageSize(
  width: number,
  height: number,
  preset: unknown,
  viewport?: SizingViewport | null,
): { width: number; height: number } {
  if (!Number.isFinite(width) || !Number.isFinite(height) || width <= 0 || height <= 0) return { width, height };
  const kind = normaliseSizePreset(preset);
  const area = kind === "fit" ? 1 : Math.min(1, Math.sqrt(AREA_CAP[kind] / (width * height)));
  const usable = viewport && viewport.zoom > 0 && viewport.canvasWidth > 0 && viewport.canvasHeight > 0;
  const view = usable
    ? Math.min(1, (0.8 * (viewport.canvasWidth / viewport.zoom)) / width, (0.8 * (viewport.canvasHeight / viewport.zoom)) / height)
    : 1;
  const f = Math.min(area, view);
  if (f >= 1) return { width, height };
  if (view < area) {
    return { width: Math.max(1, Math.round(width * f)), height: Math.max(1, Math.round(height * f)) };
  }
  // The area cap binds: round down so the area never exceeds it.
  const w = Math.floor(width * f + EPSILON);
  const h = Math.floor(height * f + EPSILON);
  if (w < 1) return { width: 1, height: Math.max(1, Math.floor(width * height * f * f + EPSILON)) };
  if (h < 1) return { width: Math.max(1, Math.floor(width * height * f * f + EPSILON)), height: 1 };
  return { width: w, height: h };
}
