import type { ColorSet } from "./palette";

function channel(hex: string, index: number): number {
  const value = parseInt(hex.slice(1 + index * 2, 3 + index * 2), 16) / 255;
  return value <= 0.03928 ? value / 12.92 : ((value + 0.055) / 1.055) ** 2.4;
}

/** The relative luminance of a #RRGGBB colour (0 black, 1 white). */
export function relativeLuminance(hex: string): number {
  const full = /^#[0-9a-f]{3}$/i.test(hex) ? `#${hex[1]}${hex[1]}${hex[2]}${hex[2]}${hex[3]}${hex[3]}` : hex;
  return 0.2126 * channel(full, 0) + 0.7152 * channel(full, 1) + 0.0722 * channel(full, 2);
}

/** A slot picked from the colour picker: the picked background with a text colour that stays readable on it. */
export function slotFromPickedColor(current: ColorSet, background: string): ColorSet {
  return { ...current, background, text: relativeLuminance(background) > 0.179 ? "#000" : "#fff" };
}
