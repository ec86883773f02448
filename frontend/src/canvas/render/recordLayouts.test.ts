import { describe, expect, it, vi } from "vitest";
import { bumpFontGeneration, cachedLayout, clearTextCaches, LAYOUT_CACHE_SIZE, OWNED_LAYOUTS_PER_RECORD, truncateText, wrapWords } from "../../draw/text";
import { layoutRichText } from "../../elements/note/markup";

/** Every UTF-16 unit is 10 wide. */
const measurer = (font = "normal 400 16px Inter, sans-serif") => ({ font, measureText: vi.fn((t: string) => ({ width: t.length * 10 })) });

/** Lays out more texts than the shared cache holds, so it keeps none of the earlier ones. */
function flushShared(): void {
  const ctx = measurer();
  for (let i = 0; i <= LAYOUT_CACHE_SIZE; i++) wrapWords(ctx, `filler ${i}`, 100);
}

describe("layouts kept with their element record", () => {
  it("survive a frame with more texts than the shared cache holds", () => {
    clearTextCaches();
    const ctx = measurer();
    const record = { id: "n1" };
    const first = wrapWords(ctx, "one two three", 70, record);
    flushShared();
    const calls = ctx.measureText.mock.calls.length;
    expect(wrapWords(ctx, "one two three", 70, record)).toBe(first);
    expect(ctx.measureText.mock.calls.length).toBe(calls);
  });

  it("are measured again after the shared cache let go, for a text without a record", () => {
    clearTextCaches();
    const ctx = measurer();
    wrapWords(ctx, "one two three", 70);
    flushShared();
    const calls = ctx.measureText.mock.calls.length;
    wrapWords(ctx, "one two three", 70);
    expect(ctx.measureText.mock.calls.length).toBeGreaterThan(calls);
  });

  // Each case changes one part of the key after the record's layout was kept; the kept layout must not be reused.
  it.each([
    ["the text changed", { text: "one two three four" }, ["one two", "three", "four"]],
    ["the width changed", { width: 140 }, ["one two three"]],
    ["the font changed", { font: "normal 700 16px Inter, sans-serif" }, ["one two", "three"]],
    ["the fonts finished loading", { bump: true }, ["one two", "three"]],
  ] as const)("are laid out again when %s", (_name, change, lines) => {
    clearTextCaches();
    const record = { id: "n2" };
    const ctx = measurer();
    const first = wrapWords(ctx, "one two three", 70, record);
    flushShared();
    const c = change as { text?: string; width?: number; font?: string; bump?: boolean };
    if (c.bump) bumpFontGeneration();
    const again = measurer(c.font);
    const out = wrapWords(again, c.text ?? "one two three", c.width ?? 70, record);
    expect(again.measureText).toHaveBeenCalled();
    expect(out).not.toBe(first);
    expect(out).toEqual(lines);
  });

  it("keep the kinds apart: a truncation is not a wrap of the same text", () => {
    clearTextCaches();
    const record = { id: "t1" };
    const ctx = measurer();
    const wrapped = wrapWords(ctx, "abcdefghijkl", 90, record);
    expect(truncateText(ctx, "abcdefghijkl", 90, record)).toBe("abcdef...");
    expect(wrapWords(ctx, "abcdefghijkl", 90, record)).toBe(wrapped);
  });

  it("hold several texts of one record (a to-do's items) at once", () => {
    clearTextCaches();
    const record = { id: "todo" };
    const ctx = measurer();
    const items = Array.from({ length: OWNED_LAYOUTS_PER_RECORD }, (_, i) => `item ${i} text`);
    const first = items.map((t) => wrapWords(ctx, t, 60, record));
    flushShared();
    const calls = ctx.measureText.mock.calls.length;
    items.forEach((t, i) => expect(wrapWords(ctx, t, 60, record)).toBe(first[i]));
    expect(ctx.measureText.mock.calls.length).toBe(calls);
  });

  it("do not pass from one record to another with the same text", () => {
    clearTextCaches();
    const compute = vi.fn(() => ({}));
    const a = cachedLayout("s", "16", 100, "same", compute, { id: "a" });
    flushShared();
    const b = cachedLayout("s", "16", 100, "same", compute, { id: "b" });
    expect(compute).toHaveBeenCalledTimes(2);
    expect(b).not.toBe(a);
  });

  it("hold a note body's rich layout until its record's text changes", () => {
    clearTextCaches();
    const ctx = measurer();
    const note = { content: "**bold** words here" };
    const first = layoutRichText(ctx, note.content, 200, 16, true, note);
    flushShared();
    expect(layoutRichText(ctx, note.content, 200, 16, true, note)).toBe(first);
    const edited = layoutRichText(ctx, "plain words", 200, 16, true, note);
    expect(edited).not.toBe(first);
    expect(edited[0].segments.map((s) => s.text).join("")).toBe("plain words");
  });
});
