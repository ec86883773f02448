export const HEX_COLOR_PATTERN = /^#([0-9A-Fa-f]{3}|[0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})$/;
export const HEX_COLOR_MESSAGE = "Invalid hex color format. Expected #RGB, #RRGGBB, or #RRGGBBAA";

export function isHexColor(value: unknown): value is string {
  return typeof value === "string" && HEX_COLOR_PATTERN.test(value);
}

const RGB_FUNCTION = /^rgba?\([\d\s,%.]*\)$/i;
const HSL_FUNCTION = /^hsla?\([\d\s,%.deg]*\)$/i;
const CSS_VARIABLE = /^var\(--[\w-]+\)$/;

function engineAcceptsColor(value: string): boolean {
  if (typeof CSS === "undefined" || typeof CSS.supports !== "function") return false;
  try {
    return CSS.supports("color", value);
  } catch {
    return false;
  }
}

/** Settings colours may be any CSS colour; element colours are always hex. */
export function isCssColor(value: unknown): value is string {
  if (typeof value !== "string") return false;
  const v = value.trim();
  if (v === "") return false;
  return (
    HEX_COLOR_PATTERN.test(v) ||
    RGB_FUNCTION.test(v) ||
    HSL_FUNCTION.test(v) ||
    CSS_VARIABLE.test(v) ||
    engineAcceptsColor(v)
  );
}

export function expandShortHex(value: string): string {
  if (typeof value !== "string" || !/^#[0-9A-Fa-f]{3}$/.test(value)) return value;
  return `#${value[1]}${value[1]}${value[2]}${value[2]}${value[3]}${value[3]}`;
}

export function normalizeHexColor(value: string): string {
  if (!isHexColor(value)) return value;
  return expandShortHex(value).toLowerCase();
}
