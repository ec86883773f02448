// Base-62 fractional sort keys. The native core makes and checks keys by the
// very same rules, and both sides read and write the same keys, so every
// function here must give byte-identical answers to the native one.

export const SORT_KEY_DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
export const MAX_SORT_KEY_LENGTH = 128;
const SMALLEST_INTEGER = "A" + "0".repeat(26);

export type BoardOrderErrorCode =
  | "bound_invalid_lower"
  | "bound_invalid_upper"
  | "bounds_unordered"
  | "key_too_long"
  | "no_room_below"
  | "no_room_above"
  | "count_invalid"
  | "viewer_blank"
  | "viewer_missing"
  | "board_unknown"
  | "neighbour_self"
  | "neighbour_unknown"
  | "neighbour_foreign_owner"
  | "neighbour_other_template_group"
  | "neighbour_other_folder"
  | "neighbour_swapped";

export class BoardOrderError extends Error {
  readonly code: BoardOrderErrorCode;
  constructor(code: BoardOrderErrorCode, message: string) {
    super(message);
    this.name = "BoardOrderError";
    this.code = code;
  }
  /** "{code}: {message}", as the native side writes it. */
  display(): string {
    return `${this.code}: ${this.message}`;
  }
}

function digitValue(char: string | undefined): number {
  return char === undefined ? -1 : SORT_KEY_DIGITS.indexOf(char);
}

const isLower = (c: string) => c >= "a" && c <= "z";
const isUpper = (c: string) => c >= "A" && c <= "Z";

function integerLength(head: string): number {
  if (isLower(head)) return head.charCodeAt(0) - 97 + 2;
  if (isUpper(head)) return 90 - head.charCodeAt(0) + 2;
  return -1;
}

export function isValidSortKey(key: unknown): key is string {
  if (typeof key !== "string" || key.length < 1 || key.length > MAX_SORT_KEY_LENGTH) return false;
  for (const char of key) if (digitValue(char) < 0) return false;
  const length = integerLength(key[0]);
  if (length < 0 || key.length < length) return false;
  if (key === SMALLEST_INTEGER) return false;
  return !key.endsWith("0") || key.length === length;
}

function split(key: string): [string, string] {
  const length = integerLength(key[0]);
  return [key.slice(0, length), key.slice(length)];
}

/** The key in double quotes with quotes, backslashes and control characters escaped, as the native messages write it. */
export function quotedKey(key: string): string {
  let out = '"';
  for (const c of key) {
    const code = c.codePointAt(0)!;
    if (c === '"') out += '\\"';
    else if (c === "\\") out += "\\\\";
    else if (c === "\n") out += "\\n";
    else if (c === "\r") out += "\\r";
    else if (c === "\t") out += "\\t";
    else if (code === 0) out += "\\0";
    else if (code < 0x20 || code === 0x7f) out += `\\u{${code.toString(16)}}`;
    else out += c;
  }
  return out + '"';
}

function optionalDebug(key: string | null): string {
  return key === null ? "None" : `Some(${quotedKey(key)})`;
}

function incrementInteger(integer: string): string | null {
  const head = integer[0];
  const digits = integer.slice(1).split("");
  let carry = true;
  for (let i = digits.length - 1; carry && i >= 0; i--) {
    const next = digitValue(digits[i]) + 1;
    if (next === SORT_KEY_DIGITS.length) digits[i] = "0";
    else {
      digits[i] = SORT_KEY_DIGITS[next];
      carry = false;
    }
  }
  if (!carry) return head + digits.join("");
  if (head === "Z") return "a0";
  if (head === "z") return null;
  const nextHead = String.fromCharCode(head.charCodeAt(0) + 1);
  if (nextHead > "a") digits.push("0");
  else digits.pop();
  return nextHead + digits.join("");
}

function decrementInteger(integer: string): string | null {
  const head = integer[0];
  const digits = integer.slice(1).split("");
  let borrow = true;
  for (let i = digits.length - 1; borrow && i >= 0; i--) {
    const next = digitValue(digits[i]) - 1;
    if (next === -1) digits[i] = "z";
    else {
      digits[i] = SORT_KEY_DIGITS[next];
      borrow = false;
    }
  }
  if (!borrow) return head + digits.join("");
  if (head === "a") return "Zz";
  if (head === "A") return null;
  const previousHead = String.fromCharCode(head.charCodeAt(0) - 1);
  if (previousHead < "Z") digits.push("z");
  else digits.pop();
  return previousHead + digits.join("");
}

function midpoint(a: string, b: string | null): string {
  if (b !== null) {
    let n = 0;
    while (n < b.length && (a[n] ?? "0") === b[n]) n++;
    if (n > 0) return b.slice(0, n) + midpoint(a.slice(n), b.slice(n));
  }
  const da = a.length > 0 ? digitValue(a[0]) : 0;
  const db = b !== null ? digitValue(b[0]) : SORT_KEY_DIGITS.length;
  if (db - da > 1) return SORT_KEY_DIGITS[Math.round(0.5 * (da + db))];
  if (b !== null && b.length > 1) return b[0];
  return SORT_KEY_DIGITS[da] + midpoint(a.slice(1), null);
}

function checkBounds(lower: string | null, upper: string | null): void {
  if (lower !== null && !isValidSortKey(lower)) {
    throw new BoardOrderError("bound_invalid_lower", `invalid sort key for the lower bound: ${quotedKey(lower)}`);
  }
  if (upper !== null && !isValidSortKey(upper)) {
    throw new BoardOrderError("bound_invalid_upper", `invalid sort key for the upper bound: ${quotedKey(upper)}`);
  }
  if (lower !== null && upper !== null && lower >= upper) {
    throw new BoardOrderError("bounds_unordered", `${lower} >= ${upper}`);
  }
}

function unlimitedKeyBetween(lower: string | null, upper: string | null): string {
  checkBounds(lower, upper);
  if (lower === null && upper === null) return "a0";
  if (lower === null) {
    const [integer, fraction] = split(upper!);
    if (integer === SMALLEST_INTEGER) return integer + midpoint("", fraction);
    if (fraction.length > 0) return integer;
    const previous = decrementInteger(integer);
    if (previous === null || previous === SMALLEST_INTEGER) {
      throw new BoardOrderError("no_room_below", `cannot generate a key below ${upper}`);
    }
    return previous;
  }
  const [lowerInteger, lowerFraction] = split(lower);
  if (upper === null) {
    return incrementInteger(lowerInteger) ?? lowerInteger + midpoint(lowerFraction, null);
  }
  const [upperInteger, upperFraction] = split(upper);
  if (lowerInteger === upperInteger) return lowerInteger + midpoint(lowerFraction, upperFraction);
  const next = incrementInteger(lowerInteger);
  if (next === null) throw new BoardOrderError("no_room_above", `cannot generate a key above ${lower}`);
  return next < upper ? next : lowerInteger + midpoint(lowerFraction, null);
}

/** A key strictly between the two bounds (either may be null), at most `MAX_SORT_KEY_LENGTH` characters. */
export function keyBetween(lower: string | null, upper: string | null): string {
  const key = unlimitedKeyBetween(lower, upper);
  if (key.length > MAX_SORT_KEY_LENGTH) {
    throw new BoardOrderError(
      "key_too_long",
      `the key between ${optionalDebug(lower)} and ${optionalDebug(upper)} is ${key.length} characters, longer than MAX_SORT_KEY_LENGTH (${MAX_SORT_KEY_LENGTH}): rebalance the folder instead`,
    );
  }
  return key;
}

function checkCount(n: number): void {
  if (!Number.isInteger(n) || n < 0) {
    throw new BoardOrderError("count_invalid", `n must be a non-negative integer: ${n}`);
  }
}

/** `n` keys in ascending order between the two bounds. */
export function keysBetween(lower: string | null, upper: string | null, n: number): string[] {
  checkCount(n);
  if (n === 0) {
    checkBounds(lower, upper);
    return [];
  }
  if (n === 1) return [keyBetween(lower, upper)];
  if (upper === null) {
    const keys: string[] = [];
    let previous = lower;
    for (let i = 0; i < n; i++) {
      previous = keyBetween(previous, null);
      keys.push(previous);
    }
    return keys;
  }
  if (lower === null) {
    const keys: string[] = [];
    let next: string = upper;
    for (let i = 0; i < n; i++) {
      next = keyBetween(null, next);
      keys.push(next);
    }
    return keys.reverse();
  }
  const m = Math.floor(n / 2);
  const middle = keyBetween(lower, upper);
  return [...keysBetween(lower, middle, m), middle, ...keysBetween(middle, upper, n - m - 1)];
}

/** `n` keys "a0", "a1", ..., each the integer successor of the one before. */
export function initialKeys(n: number): string[] {
  checkCount(n);
  const keys: string[] = [];
  let key: string | null = "a0";
  for (let i = 0; i < n; i++) {
    if (key === null) throw new BoardOrderError("no_room_above", `cannot generate ${n} initial keys`);
    keys.push(key);
    key = incrementInteger(key);
  }
  return keys;
}
