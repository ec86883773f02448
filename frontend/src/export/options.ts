// What the export dialog asks for, and the fixed facts of each format.

export type ExportFormat = "png" | "jpeg" | "pdf";

export interface ExportOptions {
  format: ExportFormat;
  /** 0..1; only JPEG uses it. */
  quality: number;
  /** 0.5 to 3 output pixels per canvas unit. */
  scale: number;
  transparent: boolean;
  includeGrid: boolean;
  /** Canvas units added on every side of the elements. */
  padding: number;
}

export const EXPORT_PADDING = 20;
export const EXPORT_GRID_SIZE = 20;
export const EXPORT_BATCH_SIZE = 10;
export const DEFAULT_JPEG_QUALITY = 0.92;
export const MIN_SCALE = 0.5;
export const MAX_SCALE = 3;
export const SCALE_STEP = 0.1;
export const SCALE_PRESETS = [0.5, 1, 2, 3] as const;
export const MIN_QUALITY_PERCENT = 10;
export const MAX_QUALITY_PERCENT = 100;
/** PDF points per canvas pixel: 72 points to the inch over 96 pixels to the inch. */
export const PDF_POINTS_PER_PIXEL = 72 / 96;

export const DEFAULT_EXPORT_OPTIONS: ExportOptions = {
  format: "png",
  quality: 0.92,
  scale: 1,
  transparent: false,
  includeGrid: false,
  padding: EXPORT_PADDING,
};

export const EXPORT_FORMATS: ReadonlyArray<{ format: ExportFormat; label: string; description: string; extension: string }> = [
  { format: "png", label: "PNG", description: "Lossless, supports transparency", extension: "png" },
  { format: "jpeg", label: "JPEG", description: "Smaller file size", extension: "jpg" },
  { format: "pdf", label: "PDF", description: "Document format", extension: "pdf" },
];

export function extensionOf(format: ExportFormat): string {
  return EXPORT_FORMATS.find((f) => f.format === format)!.extension;
}

export function clampScale(scale: number): number {
  if (!Number.isFinite(scale)) return DEFAULT_EXPORT_OPTIONS.scale;
  // The slider moves in tenths; keep the value on that grid so labels read "1.3x", not "1.2999x".
  return Math.round(Math.min(MAX_SCALE, Math.max(MIN_SCALE, scale)) * 10) / 10;
}

/** The options after a change of format: JPEG has no transparency, PDF keeps what was chosen. */
export function withFormat(options: ExportOptions, format: ExportFormat): ExportOptions {
  return { ...options, format, transparent: format === "jpeg" ? false : options.transparent };
}
