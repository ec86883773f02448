import { LruCache } from "./lru";

export const DEFAULT_FONT_FAMILY = "Inter, sans-serif";
export const LAYOUT_CACHE_SIZE = 500;
export const FONT_CACHE_SIZE = 100;
const ELLIPSIS = "...";

export interface MeasureContext {
  font: string;
  measureText(text: string): { width: number };
}

// Layouts measured with a fallback font must not outlive the real font's
// arrival: the generation is part of every key and grows when fonts load.
let fontGeneration = 0;
export function bumpFontGeneration(): void {
  fontGeneration++;
}
export function currentFontGeneration(): number {
  return fontGeneration;
}

const layouts = new LruCache<string, unknown>(LAYOUT_CACHE_SIZE);
const fonts = new Map<string, string>();

/**
 * A board with more texts in view than the shared cache holds evicts every
 * layout before its next use, and each frame lays out everything again. So a
 * layout is also kept with the element record it was made for: records are
 * replaced, never changed, so an unchanged element keeps its layouts for as
 * long as it lives, whatever else is drawn. Each entry carries its whole key
 * and is used only when every part still matches, since a record is drawn
 * again after the fonts load and may be laid out at more than one width.
 */
interface OwnedLayout {
  kind: string;
  generation: number;
  font: string;
  width: number;
  text: string;
  value: unknown;
}
export const OWNED_LAYOUTS_PER_RECORD = 64;
let owned = new WeakMap<object, OwnedLayout[]>();

export function clearTextCaches(): void {
  layouts.clear();
  fonts.clear();
  owned = new WeakMap();
}

function ownedLayout(owner: object, kind: string, font: string, width: number, text: string): OwnedLayout | undefined {
  const list = owned.get(owner);
  if (!list) return undefined;
  for (const e of list) {
    if (e.kind === kind && e.generation === fontGeneration && e.width === width && e.text === text && e.font === font) return e;
  }
  return undefined;
}

function keepOwned(owner: object, entry: OwnedLayout): void {
  let list = owned.get(owner);
  if (!list) owned.set(owner, (list = []));
  // Entries of an older font generation can never match again.
  for (let i = list.length - 1; i >= 0; i--) if (list[i].generation !== fontGeneration) list.splice(i, 1);
  if (list.length >= OWNED_LAYOUTS_PER_RECORD) list.shift();
  list.push(entry);
}

function cachedWithFont<T>(kind: string, font: string, width: number, text: string, compute: () => T, owner?: object): T {
  const rounded = Math.round(width);
  if (owner) {
    const mine = ownedLayout(owner, kind, font, rounded, text);
    if (mine) return mine.value as T;
  }
  const key = `${kind}\u0000${fontGeneration}\u0000${font}\u0000${rounded}\u0000${text}`;
  let value = layouts.get(key) as T | undefined;
  if (value === undefined) {
    value = compute();
    layouts.set(key, value);
  }
  if (owner) keepOwned(owner, { kind, generation: fontGeneration, font, width: rounded, text, value });
  return value;
}

function cached<T>(kind: string, ctx: MeasureContext, width: number, text: string, compute: () => T, owner?: object): T {
  return cachedWithFont(kind, ctx.font, width, text, compute, owner);
}

/**
 * The shared layout cache for layouts made outside this file; `key` stands
 * where the others put their font. With `owner` (the immutable element record
 * the layout is for) the layout is also kept with that record.
 */
export function cachedLayout<T>(kind: string, key: string, width: number, text: string, compute: () => T, owner?: object): T {
  return cachedWithFont(kind, key, width, text, compute, owner);
}

export function fontString(size: number, bold = false, italic = false, family = DEFAULT_FONT_FAMILY): string {
  const key = `${size}|${bold ? 1 : 0}${italic ? 1 : 0}|${family}`;
  const hit = fonts.get(key);
  if (hit) return hit;
  const s = `${italic ? "italic" : "normal"} ${bold ? 700 : 400} ${size}px ${family}`;
  if (fonts.size < FONT_CACHE_SIZE) fonts.set(key, s);
  return s;
}

function wrapParagraph(ctx: MeasureContext, paragraph: string, width: number, breakWord?: (word: string) => string[]): string[] {
  if (paragraph === "") return [""];
  const lines: string[] = [];
  let line = "";
  for (const word of paragraph.split(" ")) {
    const candidate = line === "" ? word : `${line} ${word}`;
    if (ctx.measureText(candidate).width <= width) {
      line = candidate;
      continue;
    }
    if (line !== "") lines.push(line);
    if (breakWord && ctx.measureText(word).width > width) {
      const pieces = breakWord(word);
      lines.push(...pieces.slice(0, -1));
      line = pieces[pieces.length - 1] ?? "";
    } else {
      line = word;
    }
  }
  lines.push(line);
  return lines;
}

/** Words placed on lines no wider than `width`; `owner` is the element record the text belongs to, when there is one. */
export function wrapWords(ctx: MeasureContext, text: string, width: number, owner?: object): string[] {
  return cached("wrap", ctx, width, text, () => text.split("\n").flatMap((p) => wrapParagraph(ctx, p, width)), owner);
}

function graphemes(word: string): string[] {
  if (typeof Intl !== "undefined" && "Segmenter" in Intl) {
    return [...new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(word)].map((s) => s.segment);
  }
  return [...word];
}

/** Like `wrapWords`, but a word wider than the line is broken between grapheme clusters. */
export function wrapWordsBreaking(ctx: MeasureContext, text: string, width: number): string[] {
  const breakWord = (word: string) => {
    const pieces: string[] = [];
    let cur = "";
    for (const g of graphemes(word)) {
      if (cur !== "" && ctx.measureText(cur + g).width > width) {
        pieces.push(cur);
        cur = g;
      } else {
        cur += g;
      }
    }
    pieces.push(cur);
    return pieces;
  };
  return cached("wrap-break", ctx, width, text, () => text.split("\n").flatMap((p) => wrapParagraph(ctx, p, width, breakWord)));
}

export function truncateText(ctx: MeasureContext, text: string, width: number, owner?: object): string {
  return cached("truncate", ctx, width, text, () => {
    if (ctx.measureText(text).width <= width) return text;
    const room = width - ctx.measureText(ELLIPSIS).width;
    let lo = 0;
    let hi = text.length;
    while (lo < hi) {
      const mid = Math.ceil((lo + hi) / 2);
      if (ctx.measureText(text.slice(0, mid)).width <= room) lo = mid;
      else hi = mid - 1;
    }
    return lo === 0 ? ELLIPSIS : text.slice(0, lo) + ELLIPSIS;
  }, owner);
}

export function contrastTextColor(hex: string): string {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(typeof hex === "string" ? hex : "");
  if (!m) return "#ffffff";
  const h = m[1].length === 3 ? m[1].replace(/./g, (c) => c + c) : m[1];
  const n = parseInt(h, 16);
  const lum = (0.2126 * ((n >> 16) & 255) + 0.7152 * ((n >> 8) & 255) + 0.0722 * (n & 255)) / 255;
  return lum > 0.54 ? "#000000" : "#ffffff";
}

export interface PathContext {
  beginPath(): void;
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  quadraticCurveTo(cx: number, cy: number, x: number, y: number): void;
  closePath(): void;
}

export function roundedRectPath(ctx: PathContext, x: number, y: number, w: number, h: number, r: number): void {
  const rr = Math.max(0, Math.min(r, w / 2, h / 2));
  ctx.beginPath();
  ctx.moveTo(x + rr, y);
  ctx.lineTo(x + w - rr, y);
  ctx.quadraticCurveTo(x + w, y, x + w, y + rr);
  ctx.lineTo(x + w, y + h - rr);
  ctx.quadraticCurveTo(x + w, y + h, x + w - rr, y + h);
  ctx.lineTo(x + rr, y + h);
  ctx.quadraticCurveTo(x, y + h, x, y + h - rr);
  ctx.lineTo(x, y + rr);
  ctx.quadraticCurveTo(x, y, x + rr, y);
  ctx.closePath();
}

export function roundedTopRectPath(ctx: PathContext, x: number, y: number, w: number, h: number, r: number): void {
  const rr = Math.max(0, Math.min(r, w / 2, h));
  ctx.beginPath();
  ctx.moveTo(x + rr, y);
  ctx.lineTo(x + w - rr, y);
  ctx.quadraticCurveTo(x + w, y, x + w, y + rr);
  ctx.lineTo(x + w, y + h);
  ctx.lineTo(x, y + h);
  ctx.lineTo(x, y + rr);
  ctx.quadraticCurveTo(x, y, x + rr, y);
  ctx.closePath();
}

export function elementOpacity(el: { opacity?: number | null }): number {
  const o = el.opacity;
  return typeof o === "number" && Number.isFinite(o) ? Math.min(1, Math.max(0, o)) : 1;
}
