// How deep a JSON body nests, found before anything reads it recursively:
// JSON.stringify and PostgreSQL's json parser both recurse, and a body nested
// tens of thousands deep overflows either (a Node stack overflow, or
// PostgreSQL's max_stack_depth) instead of being refused as the bad input it is.

/**
 * The deepest nesting of arrays and objects a request body may have. The app's
 * own reader stops at 128 levels, so nothing it writes comes near this.
 */
export const MAX_JSON_DEPTH = 512;

const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const OPEN_ARRAY = 0x5b;
const CLOSE_ARRAY = 0x5d;
const OPEN_OBJECT = 0x7b;
const CLOSE_OBJECT = 0x7d;

/**
 * True when the text (UTF-8) opens more than `max` arrays or objects inside
 * one another. One pass, no recursion; brackets inside strings do not count.
 * It only measures: text that is not JSON at all is left to the parser.
 */
export function nestsDeeperThan(bytes: Uint8Array, max: number): boolean {
  let depth = 0;
  const n = bytes.length;
  for (let i = 0; i < n; i++) {
    const b = bytes[i];
    if (b === QUOTE) {
      // Skip the string; multi-byte UTF-8 never holds these ASCII bytes.
      for (i++; i < n; i++) {
        const c = bytes[i];
        if (c === BACKSLASH) i++;
        else if (c === QUOTE) break;
      }
    } else if (b === OPEN_ARRAY || b === OPEN_OBJECT) {
      if (++depth > max) return true;
    } else if (b === CLOSE_ARRAY || b === CLOSE_OBJECT) {
      depth--;
    }
  }
  return false;
}
