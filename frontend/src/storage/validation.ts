// Input checks that run before any board command is sent, so a bad id or name
// never reaches the native side.

export type ValidationResult = { ok: true } | { ok: false; message: string };

const UUID_PATTERN = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;
const NIL_UUID = "00000000-0000-0000-0000-000000000000";
const MAX_UUID = "ffffffff-ffff-ffff-ffff-ffffffffffff";

export function isUuid(value: unknown): value is string {
  if (typeof value !== "string") return false;
  const lower = value.toLowerCase();
  return lower === NIL_UUID || lower === MAX_UUID || UUID_PATTERN.test(value);
}

export function validateUuid(value: unknown): ValidationResult {
  return isUuid(value) ? { ok: true } : { ok: false, message: "Invalid UUID" };
}

/** Throws "Invalid {label}: Invalid UUID" for anything that is not a UUID. */
export function assertBoardId(value: unknown, label = "board ID"): asserts value is string {
  const result = validateUuid(value);
  if (!result.ok) throw new Error(`Invalid ${label}: ${result.message}`);
}

export const BOARD_NAME_MAX_LENGTH = 100;

// Characters that render as nothing; a name made of them only looks empty.
const INVISIBLE_CHARS = /[\u200B\u200C\u200D\u2060\uFEFF\u00AD]/g;

/** The first failing rule of a board (or template) name, or ok. */
export function validateBoardName(name: unknown): ValidationResult {
  if (typeof name !== "string" || name.length < 1) return { ok: false, message: "Board name is required" };
  if ([...name].length > BOARD_NAME_MAX_LENGTH) {
    return { ok: false, message: `Board name must be ${BOARD_NAME_MAX_LENGTH} characters or less` };
  }
  if (name.includes("<") || name.includes(">")) {
    return { ok: false, message: "Board name cannot contain < or > characters" };
  }
  if (name.replace(INVISIBLE_CHARS, "").trim().length === 0) {
    return { ok: false, message: "Board name cannot be blank" };
  }
  return { ok: true };
}

export function assertBoardName(name: unknown): asserts name is string {
  const result = validateBoardName(name);
  if (!result.ok) throw new Error(`Board name validation failed: ${result.message}`);
}
