import { cachedLayout, currentFontGeneration, fontString, wrapWordsBreaking, type MeasureContext } from "../../draw/text";

// The small markup of note bodies (headings, bullets, bold, italic), its
// layout into canvas lines, and the editor's formatting commands.

export interface TextStyle {
  bold: boolean;
  italic: boolean;
}

export type Token =
  | { kind: "text"; text: string; style: TextStyle }
  | { kind: "break" }
  | { kind: "heading"; text: string; level: 1 | 2 | 3 }
  | { kind: "list"; text: string; nestedSegments?: { text: string; style: TextStyle }[]; style: TextStyle };

export interface Segment {
  text: string;
  style: TextStyle;
  width: number;
}

export interface RichLine {
  segments: Segment[];
  isHeading: boolean;
  headingLevel?: 1 | 2 | 3;
  isListItem: boolean;
  isListContinuation: boolean;
}

export const PARSE_LIMIT = 10_000;
export const INLINE_MATCH_LIMIT = 1000;
export const HEADING_SIZES = { 1: 24, 2: 20, 3: 18 } as const;
export const LIST_INDENT = 16;
export const BULLET = "•";

const PLAIN: TextStyle = { bold: false, italic: false };
const INLINE: { re: RegExp; style: TextStyle }[] = [
  { re: /\*\*\*([^*]+)\*\*\*/g, style: { bold: true, italic: true } },
  { re: /___([^_]+)___/g, style: { bold: true, italic: true } },
  { re: /\*\*([^*]+)\*\*/g, style: { bold: true, italic: false } },
  { re: /__([^_]+)__/g, style: { bold: true, italic: false } },
  { re: /\*([^*]+)\*/g, style: { bold: false, italic: true } },
  { re: /_([^_]+)_/g, style: { bold: false, italic: true } },
];

function parseInline(line: string): { text: string; style: TextStyle }[] {
  const out: { text: string; style: TextStyle }[] = [];
  let pos = 0;
  for (let matches = 0; pos < line.length && matches < INLINE_MATCH_LIMIT; matches++) {
    let best: { index: number; length: number; inner: string; style: TextStyle } | null = null;
    for (const p of INLINE) {
      p.re.lastIndex = pos;
      const m = p.re.exec(line);
      // Earlier patterns win ties, so only a strictly earlier start replaces the best.
      if (m && (!best || m.index < best.index)) best = { index: m.index, length: m[0].length, inner: m[1], style: p.style };
    }
    if (!best) break;
    if (best.index > pos) out.push({ text: line.slice(pos, best.index), style: PLAIN });
    out.push({ text: best.inner, style: best.style });
    pos = best.index + best.length;
  }
  if (pos < line.length) out.push({ text: line.slice(pos), style: PLAIN });
  return out;
}

export function parseMarkup(text: string): Token[] {
  const lines = text.slice(0, PARSE_LIMIT).replace(/\r\n?/g, "\n").split("\n");
  const tokens: Token[] = [];
  lines.forEach((line, i) => {
    if (i > 0) tokens.push({ kind: "break" });
    const h = /^(#{1,3})\s+(.*)$/.exec(line);
    if (h) {
      tokens.push({ kind: "heading", text: h[2], level: h[1].length as 1 | 2 | 3 });
      return;
    }
    const li = /^[-*]\s+(.*)$/.exec(line);
    if (li) {
      const segs = parseInline(li[1]);
      const styled = segs.some((s) => s.style.bold || s.style.italic);
      tokens.push({
        kind: "list",
        text: li[1],
        ...(styled ? { nestedSegments: segs } : {}),
        style: segs.length === 1 ? segs[0].style : PLAIN,
      });
      return;
    }
    for (const seg of parseInline(line)) tokens.push({ kind: "text", text: seg.text, style: seg.style });
  });
  return tokens;
}

function graphemes(word: string): string[] {
  if (typeof Intl !== "undefined" && "Segmenter" in Intl) {
    return [...new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(word)].map((s) => s.segment);
  }
  return [...word];
}

export function lineSize(line: RichLine, baseSize: number): number {
  return line.isHeading && line.headingLevel ? HEADING_SIZES[line.headingLevel] : baseSize;
}

function lineFont(line: RichLine, style: TextStyle, baseSize: number): string {
  return line.isHeading ? fontString(lineSize(line, baseSize), true, false) : fontString(baseSize, style.bold, style.italic);
}

/** Places words on lines at one size; `styleOf` gives each word's style. */
class LineFiller {
  lines: RichLine[] = [];
  private current: { text: string; style: TextStyle }[] = [];
  private used = 0;

  constructor(
    private readonly ctx: MeasureContext,
    private readonly size: number,
    private width: number,
    private readonly kind: "text" | "list",
  ) {}

  private measure(text: string, style: TextStyle): number {
    this.ctx.font = fontString(this.size, style.bold, style.italic);
    return this.ctx.measureText(text).width;
  }

  private append(text: string, style: TextStyle): void {
    const last = this.current[this.current.length - 1];
    if (last && last.style.bold === style.bold && last.style.italic === style.italic) last.text += text;
    else this.current.push({ text, style });
  }

  get empty(): boolean {
    return this.current.length === 0;
  }

  endLine(force = false): void {
    if (this.current.length === 0 && !force) return;
    const first = this.lines.length === 0;
    this.lines.push({
      segments: this.current.map((s) => ({ ...s, width: 0 })),
      isHeading: false,
      isListItem: this.kind === "list" && first,
      isListContinuation: this.kind === "list" && !first,
    });
    this.current = [];
    this.used = 0;
  }

  addWord(word: string, style: TextStyle): void {
    const wordWidth = this.measure(word, style);
    if (!this.empty) {
      const spaced = this.measure(` ${word}`, style);
      if (this.used + spaced <= this.width) {
        this.append(` ${word}`, style);
        this.used += spaced;
        return;
      }
    }
    if (wordWidth <= this.width) {
      this.endLine();
      this.append(word, style);
      this.used = wordWidth;
      return;
    }
    // A word wider than the whole line is broken between grapheme clusters.
    this.endLine();
    let piece = "";
    for (const g of graphemes(word)) {
      if (piece !== "" && this.measure(piece + g, style) > this.width) {
        this.append(piece, style);
        this.endLine();
        piece = g;
      } else {
        piece += g;
      }
    }
    this.append(piece, style);
    this.used = this.measure(piece, style);
  }

  addText(text: string, style: TextStyle): void {
    for (const word of text.split(" ")) if (word !== "") this.addWord(word, style);
  }
}

function measureSegments(lines: RichLine[], ctx: MeasureContext, baseSize: number): RichLine[] {
  for (const line of lines) {
    for (const seg of line.segments) {
      ctx.font = lineFont(line, seg.style, baseSize);
      seg.width = ctx.measureText(seg.text).width;
    }
  }
  return lines;
}

function layoutTokens(ctx: MeasureContext, tokens: Token[], width: number, baseSize: number): RichLine[] {
  const lines: RichLine[] = [];
  let text = new LineFiller(ctx, baseSize, width, "text");
  let blockClosed = false;
  const flush = (force = false) => {
    text.endLine(force);
    lines.push(...text.lines);
    text = new LineFiller(ctx, baseSize, width, "text");
  };
  for (const t of tokens) {
    if (t.kind === "break") {
      if (blockClosed) {
        blockClosed = false;
        continue;
      }
      // Leading blank lines vanish; blank lines between paragraphs stay.
      if (lines.length === 0 && text.lines.length === 0 && text.empty) continue;
      flush(true);
      continue;
    }
    blockClosed = false;
    if (t.kind === "heading") {
      flush();
      const size = HEADING_SIZES[t.level];
      ctx.font = fontString(size, true);
      for (const l of wrapWordsBreaking(ctx, t.text, width)) {
        lines.push({ segments: [{ text: l, style: { bold: true, italic: false }, width: 0 }], isHeading: true, headingLevel: t.level, isListItem: false, isListContinuation: false });
      }
      blockClosed = true;
    } else if (t.kind === "list") {
      flush();
      const item = new LineFiller(ctx, baseSize, Math.max(1, width - LIST_INDENT), "list");
      for (const seg of t.nestedSegments ?? [{ text: t.text, style: t.style }]) item.addText(seg.text, seg.style);
      item.endLine(item.lines.length === 0);
      lines.push(...item.lines);
      blockClosed = true;
    } else {
      text.addText(t.text, t.style);
    }
  }
  flush();
  return measureSegments(lines, ctx, baseSize);
}

/** The body's lines at `width`; `owner` is the element record the text belongs to, when there is one. */
export function layoutRichText(ctx: MeasureContext, text: string, width: number, baseSize: number, useCache = true, owner?: object): RichLine[] {
  const compute = () => layoutTokens(ctx, parseMarkup(text), width, baseSize);
  if (!useCache) return compute();
  return cachedLayout("s", `${currentFontGeneration()}\u0000${baseSize}`, width, text, compute, owner);
}

export function lineAdvance(line: RichLine, baseSize: number): number {
  return lineSize(line, baseSize) + (line.isHeading ? 8 : 4);
}

export function richTextHeight(lines: readonly RichLine[], baseSize: number): number {
  if (lines.length === 0) return 0;
  let h = 0;
  for (let i = 0; i < lines.length - 1; i++) h += lineAdvance(lines[i], baseSize);
  return h + 2 * lineSize(lines[lines.length - 1], baseSize);
}

export interface TextDrawContext extends MeasureContext {
  fillStyle: string | CanvasGradient | CanvasPattern;
  fillText(text: string, x: number, y: number): void;
}

/**
 * Text whose letters would be less than this many CSS pixels tall is drawn as
 * bars of its colour, one per line and as long as the line: at that size no
 * letter can be told from another, and a bar costs a rectangle where the
 * letters cost a glyph each at a scale that changes with every zoom step.
 */
export const GREEK_BELOW_PX = 4;

/** Whether text of `size` board units is drawn as bars at `zoom`. */
export function isGreeked(size: number, zoom: number): boolean {
  return size * zoom < GREEK_BELOW_PX;
}

export interface BarContext {
  beginPath(): void;
  rect(x: number, y: number, w: number, h: number): void;
  fill(): void;
}

/** Where a line's bar lies: over the band of the lower-case letters of text set from `textTop`. */
export function greekBar(x: number, textTop: number, width: number, size: number): { x: number; y: number; width: number; height: number } {
  return { x, y: textTop + 0.3 * size, width, height: 0.5 * size };
}

function lineWidth(line: RichLine): number {
  let w = 0;
  for (const seg of line.segments) w += seg.width;
  return w;
}

/** Draws laid-out lines; with `zoom`, lines too small on screen to read are drawn as bars. */
export function drawRichText(ctx: TextDrawContext & Partial<BarContext>, lines: readonly RichLine[], x: number, y: number, baseSize: number, color: string, zoom?: number): void {
  let top = y;
  ctx.fillStyle = color;
  let bars = false;
  for (const line of lines) {
    const size = lineSize(line, baseSize);
    const textTop = top + size;
    let pen = x;
    if (zoom !== undefined && ctx.rect && isGreeked(size, zoom)) {
      if (!bars) ctx.beginPath!();
      bars = true;
      const indent = line.isListItem || line.isListContinuation ? LIST_INDENT : 0;
      const width = lineWidth(line);
      if (line.isListItem) {
        const b = greekBar(x, textTop, 0.3 * size, size);
        ctx.rect(b.x, b.y, b.width, b.height);
      }
      if (width > 0) {
        const b = greekBar(x + indent, textTop, width, size);
        ctx.rect(b.x, b.y, b.width, b.height);
      }
      top += lineAdvance(line, baseSize);
      continue;
    }
    if (line.isListItem) {
      ctx.font = fontString(baseSize);
      ctx.fillText(BULLET, x, textTop);
      pen += LIST_INDENT;
    } else if (line.isListContinuation) {
      pen += LIST_INDENT;
    }
    for (const seg of line.segments) {
      ctx.font = lineFont(line, seg.style, baseSize);
      ctx.fillText(seg.text, pen, textTop);
      pen += seg.width;
    }
    top += lineAdvance(line, baseSize);
  }
  if (bars) {
    ctx.fillStyle = color;
    ctx.fill!();
  }
}

// ---- plain wrapping and caret finding, shared by notes and to-do items ----

export type Measure = (text: string) => number;

let measureCtx: CanvasRenderingContext2D | null | undefined;
/** Text width at 16px Inter; a rough estimate where no canvas context can be made (tests, old engines). */
export function defaultMeasure(text: string): number {
  if (measureCtx === undefined) {
    try {
      measureCtx = typeof document !== "undefined" ? document.createElement("canvas").getContext("2d") : null;
    } catch {
      measureCtx = null;
    }
  }
  if (!measureCtx) return text.length * 16 * 0.6;
  measureCtx.font = fontString(16);
  return measureCtx.measureText(text).width;
}

export function wrapWithBreaks(text: string, width: number, measure: Measure = defaultMeasure): string[] {
  if (text === "") return [];
  const lines: string[] = [];
  for (const paragraph of text.split("\n")) {
    if (paragraph === "") {
      lines.push("");
      continue;
    }
    let line = "";
    for (const word of paragraph.split(" ")) {
      const candidate = line === "" ? word : `${line} ${word}`;
      if (measure(candidate) <= width) {
        line = candidate;
        continue;
      }
      if (line !== "") lines.push(line);
      line = word;
      if (measure(word) > width) {
        const pieces: string[] = [];
        let piece = "";
        for (const cp of word) {
          if (piece !== "" && measure(piece + cp) > width) {
            pieces.push(piece);
            piece = cp;
          } else piece += cp;
        }
        lines.push(...pieces);
        line = piece;
      }
    }
    lines.push(line);
  }
  return lines;
}

export interface CaretLayout {
  wrapWidth: number;
  lineHeight: number;
  inset: number;
}

export const NOTE_CARET_LAYOUT: CaretLayout = { wrapWidth: 0, lineHeight: 16 * 1.4, inset: 12 };

/** The text index nearest (x, y), both relative to the text's box (before the inset). */
export function caretFromPoint(text: string, x: number, y: number, layout: CaretLayout, measure: Measure = defaultMeasure): number {
  if (text === "") return 0;
  const lines = wrapWithBreaks(text, layout.wrapWidth, measure);
  if (lines.length === 0) return 0;
  const row = Math.min(lines.length - 1, Math.max(0, Math.floor((y - layout.inset) / layout.lineHeight)));
  const line = lines[row];
  const px = x - layout.inset;
  // Binary search for the first character whose middle lies right of the point.
  let lo = 0;
  let hi = line.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const middle = (measure(line.slice(0, mid)) + measure(line.slice(0, mid + 1))) / 2;
    if (middle > px) hi = mid;
    else lo = mid + 1;
  }
  let index = 0;
  for (let i = 0; i < row; i++) {
    index += lines[i].length;
    const next = text[index];
    if (next === "\n" || (next === " " && i + 1 < lines.length)) index++;
  }
  return Math.min(text.length, index + lo);
}

// ---- formatting commands ----

export interface TextSelection {
  text: string;
  selectionStart: number;
  selectionEnd: number;
}

const isBoundary = (c: string | undefined) => c === undefined || c === "" || /[\s\p{P}]/u.test(c);

function toggleMarker(text: string, start: number, end: number, marker: string): TextSelection {
  const m = marker.length;
  if (
    start >= m &&
    text.slice(start - m, start) === marker &&
    text.slice(end, end + m) === marker &&
    isBoundary(start - m - 1 >= 0 ? text[start - m - 1] : undefined) &&
    isBoundary(text[end + m])
  ) {
    return { text: text.slice(0, start - m) + text.slice(start, end) + text.slice(end + m), selectionStart: start - m, selectionEnd: end - m };
  }
  const selected = text.slice(start, end);
  if (selected.length >= 2 * m && selected.startsWith(marker) && selected.endsWith(marker)) {
    return { text: text.slice(0, start) + selected.slice(m, -m) + text.slice(end), selectionStart: start, selectionEnd: end - 2 * m };
  }
  return { text: text.slice(0, start) + marker + selected + marker + text.slice(end), selectionStart: start + m, selectionEnd: end + m };
}

export const toggleBold = (text: string, start: number, end: number) => toggleMarker(text, start, end, "**");
export const toggleItalic = (text: string, start: number, end: number) => toggleMarker(text, start, end, "*");

function replaceLinePrefix(text: string, start: number, pattern: RegExp, next: (old: RegExpExecArray | null) => string): TextSelection {
  const lineStart = text.lastIndexOf("\n", start - 1) + 1;
  const rest = text.slice(lineStart);
  const m = pattern.exec(rest);
  const oldLen = m ? m[0].length : 0;
  const prefix = next(m);
  const caret = Math.max(lineStart, start + prefix.length - oldLen);
  return { text: text.slice(0, lineStart) + prefix + rest.slice(oldLen), selectionStart: caret, selectionEnd: caret };
}

export function toggleHeading(text: string, start: number, _end: number, level: 1 | 2 | 3): TextSelection {
  return replaceLinePrefix(text, start, /^(#{1,3})\s+/, (m) => (m && m[1].length === level ? "" : `${"#".repeat(level)} `));
}

export function toggleBullet(text: string, start: number, _end: number): TextSelection {
  return replaceLinePrefix(text, start, /^[-*]\s+/, (m) => (m ? "" : "- "));
}

export type FormatCommand = "bold" | "italic" | "heading1" | "heading2" | "heading3" | "bullet";

export interface FormatKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

/** The formatting command of a key press in the note editor, or null. */
export function formatCommandForKey(e: FormatKey, platform: string): FormatCommand | null {
  const mod = platform.toUpperCase().includes("MAC") ? e.metaKey : e.ctrlKey;
  if (!mod) return null;
  const k = e.key.toLowerCase();
  if (e.shiftKey) return k === "l" ? "bullet" : null;
  return ({ b: "bold", i: "italic", "1": "heading1", "2": "heading2", "3": "heading3" } as const)[k as "b"] ?? null;
}

export function applyFormat(command: FormatCommand, s: TextSelection): TextSelection {
  switch (command) {
    case "bold":
      return toggleBold(s.text, s.selectionStart, s.selectionEnd);
    case "italic":
      return toggleItalic(s.text, s.selectionStart, s.selectionEnd);
    case "heading1":
      return toggleHeading(s.text, s.selectionStart, s.selectionEnd, 1);
    case "heading2":
      return toggleHeading(s.text, s.selectionStart, s.selectionEnd, 2);
    case "heading3":
      return toggleHeading(s.text, s.selectionStart, s.selectionEnd, 3);
    case "bullet":
      return toggleBullet(s.text, s.selectionStart, s.selectionEnd);
  }
}
