export type ThemeName = "light" | "dark";

export interface CanvasTheme {
  grid: string;
  gridMajor: string;
  textPrimary: string;
  textSecondary: string;
  textMuted: string;
  surface: string;
  surfaceSecondary: string;
  borderLight: string;
  borderMedium: string;
  error: string;
  success: string;
  primary: string;
  selection: string;
  selectionBackground: string;
}

function withAlpha(hex: string, alpha: number): string {
  const n = parseInt(hex.slice(1), 16);
  return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${alpha})`;
}

const theme = (t: Omit<CanvasTheme, "selection" | "selectionBackground">): CanvasTheme => ({
  ...t,
  selection: t.primary,
  selectionBackground: withAlpha(t.primary, 0.15),
});

export const CANVAS_THEMES: Record<ThemeName, CanvasTheme> = {
  light: theme({
    grid: "rgba(0, 0, 0, 0.11)",
    gridMajor: "rgba(0, 0, 0, 0.12)",
    textPrimary: "#1A1A1A",
    textSecondary: "#737373",
    textMuted: "#A3A3A3",
    surface: "#FFFFFF",
    surfaceSecondary: "#F5F5F5",
    borderLight: "rgba(0, 0, 0, 0.1)",
    borderMedium: "rgba(0, 0, 0, 0.2)",
    error: "#DC2626",
    success: "#22C55E",
    primary: "#2c7a7b",
  }),
  dark: theme({
    grid: "rgba(255, 255, 255, 0.09)",
    gridMajor: "rgba(255, 255, 255, 0.13)",
    textPrimary: "#EDEEEB",
    textSecondary: "#A3A3A3",
    textMuted: "#737373",
    surface: "#1E211B",
    surfaceSecondary: "#1A1C17",
    borderLight: "rgba(255, 255, 255, 0.1)",
    borderMedium: "rgba(255, 255, 255, 0.2)",
    error: "#EF4444",
    success: "#4ADE80",
    primary: "#64afaf",
  }),
};

export const DEFAULT_CANVAS_BACKGROUND: Record<ThemeName, string> = { light: "#FAFAF9", dark: "#121314" };

/** The board's own background for the theme wins over the application setting; empty values fall back. */
export function canvasBackground(
  theme: ThemeName,
  boardSetting: { light?: string; dark?: string } | undefined,
  appSetting: string | undefined,
): string {
  const own = boardSetting?.[theme];
  if (typeof own === "string" && own.trim() !== "") return own;
  if (typeof appSetting === "string" && appSetting.trim() !== "") return appSetting;
  return DEFAULT_CANVAS_BACKGROUND[theme];
}

let coverProbe: OffscreenCanvasRenderingContext2D | null | undefined;
let lastCover: { color: string; covers: boolean } | null = null;

/**
 * Whether a fill of `color` hides what lies under it: false for a colour with
 * any transparency, and for one a canvas does not take (its fill would leave
 * the last colour set). A canvas writes back a colour it took as "#rrggbb"
 * when it is opaque and as "rgba(...)" otherwise, so the engine itself reads
 * every form the settings accept; without one, only plain hex colours count.
 */
export function fillCovers(color: string): boolean {
  if (lastCover?.color === color) return lastCover.covers;
  if (coverProbe === undefined) coverProbe = typeof OffscreenCanvas === "function" ? new OffscreenCanvas(1, 1).getContext("2d") : null;
  let covers: boolean;
  if (coverProbe) {
    coverProbe.fillStyle = "rgba(0, 0, 0, 0)";
    coverProbe.fillStyle = color;
    covers = typeof coverProbe.fillStyle === "string" && coverProbe.fillStyle.startsWith("#");
  } else covers = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.test(color.trim());
  lastCover = { color, covers };
  return covers;
}
