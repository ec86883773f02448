import { useAppStore } from "../boards/appStore";
import { useBoardStore } from "../boards/boardStore";
import { useSettingsStore } from "../settings/settingsStore";
import { canvasBackground, fillCovers, type ThemeName } from "../draw/theme";

/** The canvas's theme, and whether its canvas may be opaque. */
export function useCanvasLook(seeThrough: boolean): { theme: ThemeName; opaque: boolean } {
  const theme: ThemeName = useAppStore((s) => s.theme) === "light" ? "light" : "dark";
  // WebKit paints a canvas without an alpha channel over the page without
  // blending it, a good part of each frame's painting while the view moves.
  // The canvas has one only when something must show through it: see-through
  // mode, or a background colour that is not opaque.
  const boardBackground = useBoardStore((s) => s.currentBoard?.settings?.backgroundColor);
  const appBackground = useSettingsStore((s) => s.settings.canvasBackground?.[theme]);
  const opaque = !seeThrough && fillCovers(canvasBackground(theme, boardBackground, appBackground));
  return { theme, opaque };
}
