import type { PaletteSlot } from "../../settings/palette";
import { currentFontGeneration, DEFAULT_FONT_FAMILY, roundedRectPath, type MeasureContext } from "../../draw/text";
import { resolveSlotColors, type SlotStyle, type ThemeMode } from "../slotColors";
import { clampText, NOTE_CONTENT_LIMIT, TITLE_LIMIT } from "../../model/text";
import { drawRichText, greekBar, isGreeked, layoutRichText, LIST_INDENT, lineSize, richTextHeight, type TextDrawContext } from "./markup";
import type { Rect } from "../../geometry/viewport";
import type { NoteElement } from "../../model/note";

export const NOTE_RADIUS = 8;
export const NOTE_PADDING = 12;
export const NOTE_TITLE_SIZE = 18;
export const NOTE_BODY_SIZE = 16;
export const NOTE_TITLE_GAP = 12;
export const NOTE_MIN_HEIGHT = 48;
export const NOTE_PLACEHOLDER = "Double-click to edit";
export const NOTE_FALLBACK: SlotStyle = { background: "#F2DD9D", text: "#483500" };
const NO_BORDER = "rgba(0, 0, 0, 0.3)";
const TITLE_FONT = `normal 600 ${NOTE_TITLE_SIZE}px ${DEFAULT_FONT_FAMILY}`;

export function noteColors(note: NoteElement, palette: readonly PaletteSlot[], theme: ThemeMode): SlotStyle {
  return resolveSlotColors(note, palette, theme, NOTE_FALLBACK);
}

/** The height a note needs at `width`; columns use it as a note's least height. */
export function noteContentHeight(ctx: MeasureContext, note: Pick<NoteElement, "title" | "content">, width: number, useCache = true): number {
  let h = 2 * NOTE_PADDING;
  if (note.title) h += NOTE_TITLE_SIZE + (note.content ? NOTE_TITLE_GAP : 0);
  if (note.content) h += richTextHeight(layoutRichText(ctx, note.content, width - 2 * NOTE_PADDING, NOTE_BODY_SIZE, useCache), NOTE_BODY_SIZE);
  return Math.max(NOTE_MIN_HEIGHT, h);
}

export interface NoteDrawContext extends TextDrawContext {
  fillRect(x: number, y: number, w: number, h: number): void;
  rect(x: number, y: number, w: number, h: number): void;
  strokeStyle: string | CanvasGradient | CanvasPattern;
  lineWidth: number;
  textBaseline: CanvasTextBaseline;
  textAlign: CanvasTextAlign;
  beginPath(): void;
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  quadraticCurveTo(cx: number, cy: number, x: number, y: number): void;
  closePath(): void;
  fill(): void;
  stroke(): void;
}

// The title is drawn whole, never wrapped; its bar needs its width, measured once per record and font generation.
const titleWidths = new WeakMap<NoteElement, { generation: number; title: string; width: number }>();
function titleWidth(ctx: MeasureContext, note: NoteElement): number {
  const known = titleWidths.get(note);
  if (known && known.generation === currentFontGeneration() && known.title === note.title) return known.width;
  const width = ctx.measureText(note.title ?? "").width;
  titleWidths.set(note, { generation: currentFontGeneration(), title: note.title ?? "", width });
  return width;
}

/**
 * Where `drawNote` can paint, in board units: its box, and its title and body
 * where they run past it (a body taller than the note, a title wider), each
 * line grown on every side by its letters' size for what glyphs reach past
 * their advance and line box.
 */
export function noteInk(ctx: MeasureContext, note: NoteElement): Rect {
  let right = note.x + note.width;
  let bottom = note.y + note.height;
  const left = note.x + NOTE_PADDING;
  let top = note.y + NOTE_PADDING;
  let reach = 0;
  if (note.title) {
    ctx.font = TITLE_FONT;
    reach = NOTE_TITLE_SIZE;
    right = Math.max(right, left + titleWidth(ctx, note) + reach);
    bottom = Math.max(bottom, top + NOTE_TITLE_SIZE + reach);
    top += NOTE_TITLE_SIZE + NOTE_TITLE_GAP;
  }
  if (note.content) {
    const lines = layoutRichText(ctx, note.content, note.width - 2 * NOTE_PADDING, NOTE_BODY_SIZE, true, note);
    let widest = 0;
    for (const line of lines) {
      let w = line.isListItem || line.isListContinuation ? LIST_INDENT : 0;
      for (const seg of line.segments) w += seg.width;
      widest = Math.max(widest, w);
      reach = Math.max(reach, lineSize(line, NOTE_BODY_SIZE));
    }
    right = Math.max(right, left + widest + reach);
    bottom = Math.max(bottom, top + richTextHeight(lines, NOTE_BODY_SIZE) + reach);
  }
  const x = Math.min(note.x, left - reach);
  const y = Math.min(note.y, note.y + NOTE_PADDING - reach);
  return { x, y, width: right - x, height: bottom - y };
}

/**
 * Draws a note upright and unmirrored: its text must stay readable whatever
 * its turn. On a board that may only be viewed, the body a new note carries
 * ("Double-click to edit") is an invitation nobody can take, so it is left out.
 */
export function drawNote(ctx: NoteDrawContext, note: NoteElement, zoom: number, theme: ThemeMode, palette: readonly PaletteSlot[], selected: boolean, readOnly = false): void {
  const content = readOnly && note.content === NOTE_PLACEHOLDER ? "" : note.content;
  const style = noteColors(note, palette, theme);
  roundedRectPath(ctx, note.x, note.y, note.width, note.height, NOTE_RADIUS);
  ctx.fillStyle = selected && style.backgroundStrong ? style.backgroundStrong : style.background;
  ctx.fill();
  ctx.strokeStyle = style.border ?? NO_BORDER;
  ctx.lineWidth = 2 / zoom;
  ctx.stroke();
  ctx.textBaseline = "top";
  ctx.textAlign = "left";
  let top = note.y + NOTE_PADDING;
  if (note.title) {
    ctx.font = TITLE_FONT;
    ctx.fillStyle = style.text;
    if (isGreeked(NOTE_TITLE_SIZE, zoom)) {
      const b = greekBar(note.x + NOTE_PADDING, top, titleWidth(ctx, note), NOTE_TITLE_SIZE);
      ctx.fillRect(b.x, b.y, b.width, b.height);
    } else {
      ctx.fillText(note.title, note.x + NOTE_PADDING, top);
    }
    top += NOTE_TITLE_SIZE + NOTE_TITLE_GAP;
  }
  if (content) {
    const lines = layoutRichText(ctx, content, note.width - 2 * NOTE_PADDING, NOTE_BODY_SIZE, true, note);
    drawRichText(ctx, lines, note.x + NOTE_PADDING, top, NOTE_BODY_SIZE, style.text, zoom);
  }
}

/**
 * The patch that writes a note's body and, when given, its title. Both are cut
 * to their limits here, on every write, so an over-long edit is never saved
 * whole and then silently shortened at the next load.
 */
export function noteContentPatch(content: string, title?: string): { content: string; title?: string } {
  const patch: { content: string; title?: string } = { content: clampText(content, NOTE_CONTENT_LIMIT) };
  if (title !== undefined) patch.title = clampText(title, TITLE_LIMIT);
  return patch;
}

/** The note editor shows the placeholder body as an empty text. */
export const noteEditText = (content: string) => (content === NOTE_PLACEHOLDER ? "" : content);
