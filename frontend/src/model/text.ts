// Text limits count Unicode code points, never UTF-16 units, so a cut never
// splits a surrogate pair.

export const TITLE_LIMIT = 1000;
export const NOTE_CONTENT_LIMIT = 50_000;

export function codePointLength(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) i++;
    }
    n++;
  }
  return n;
}

export function clampText(text: unknown, limit: number): string {
  if (typeof text !== "string") return "";
  // Fast exit: a text of at most `limit` UTF-16 units has at most that many code points.
  if (text.length <= limit) return text;
  let count = 0;
  let i = 0;
  while (i < text.length && count < limit) {
    const c = text.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1);
      i += d >= 0xdc00 && d <= 0xdfff ? 2 : 1;
    } else {
      i++;
    }
    count++;
  }
  return i >= text.length ? text : text.slice(0, i);
}
