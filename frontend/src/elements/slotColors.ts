import type { ColorSet, PaletteSlot } from "../settings/palette";

// Notes and to-dos take their colours from palette slots; a colour picked
// outside the palette still gets a readable text colour.

export type SlotStyle = Partial<ColorSet> & { background: string; text: string };
export type ThemeMode = "light" | "dark";

function channel(v: number): number {
  const c = v / 255;
  return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

export function readableTextColor(color: string): "#000" | "#fff" {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})([0-9a-f]{2})?$/i.exec(color);
  if (!m && !/^#[0-9a-f]{4}$/i.test(color)) return "#fff";
  const hex = m ? m[1] : color.slice(1, 4);
  const full = hex.length === 3 ? hex.replace(/./g, (c) => c + c) : hex;
  const n = parseInt(full, 16);
  const lum = 0.2126 * channel((n >> 16) & 255) + 0.7152 * channel((n >> 8) & 255) + 0.0722 * channel(n & 255);
  return lum > 0.179 ? "#000" : "#fff";
}

export function resolveSlotColors(
  element: { color?: string; colorSlotIndex?: number },
  palette: readonly PaletteSlot[],
  theme: ThemeMode,
  fallback: SlotStyle,
): SlotStyle {
  const slot = element.colorSlotIndex;
  if (typeof slot === "number" && Number.isInteger(slot) && slot >= 0 && slot < palette.length) return palette[slot][theme];
  if (typeof element.color === "string" && element.color !== "") {
    const want = element.color.toLowerCase();
    const match = palette.find((s) => s.light.background.toLowerCase() === want || s.dark.background.toLowerCase() === want);
    if (match) return match[theme];
    return { background: element.color, text: readableTextColor(element.color) };
  }
  return fallback;
}
