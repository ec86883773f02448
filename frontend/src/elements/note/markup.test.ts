import { describe, expect, it } from "vitest";
import {
  caretFromPoint,
  drawRichText,
  formatCommandForKey,
  layoutRichText,
  parseMarkup,
  richTextHeight,
  toggleBold,
  toggleBullet,
  toggleHeading,
  toggleItalic,
  wrapWithBreaks,
} from "./markup";

// Every character is 8 units wide, whatever the font: layouts become predictable.
const fakeCtx = () => {
  const calls: { text: string; x: number; y: number; font: string }[] = [];
  return {
    font: "",
    fillStyle: "" as string | CanvasGradient | CanvasPattern,
    measureText: (t: string) => ({ width: t.length * 8 }),
    fillText(text: string, x: number, y: number) {
      calls.push({ text, x, y, font: this.font });
    },
    calls,
  };
};
const measure = (t: string) => t.length * 8;
const plainLines = (text: string, width = 400) =>
  layoutRichText(fakeCtx(), text, width, 16, false).map((l) => l.segments.map((s) => `${s.style.bold ? "B" : ""}${s.style.italic ? "I" : ""}[${s.text}]`).join(""));

describe("parseMarkup", () => {
  it.each([
    ["# Title", [{ kind: "heading", text: "Title", level: 1 }]],
    ["#Title", [{ kind: "text", text: "#Title", style: { bold: false, italic: false } }]],
    ["#### Title", [{ kind: "text", text: "#### Title", style: { bold: false, italic: false } }]],
    ["### **x**", [{ kind: "heading", text: "**x**", level: 3 }]],
  ])("%j", (text, tokens) => {
    expect(parseMarkup(text)).toEqual(tokens);
  });

  it("parses only the first 10,000 units and normalises line ends", () => {
    expect(parseMarkup("a\r\nb\rc").filter((t) => t.kind === "break")).toHaveLength(2);
    const tokens = parseMarkup("x".repeat(12_000));
    expect(tokens).toEqual([{ kind: "text", text: "x".repeat(10_000), style: { bold: false, italic: false } }]);
  });
});

describe("layoutRichText", () => {
  it.each([
    ["**a*", ["[*]I[ a]"]],
    ["***a***", ["BI[a]"]],
    ["_a_ and *b*", ["I[a][ and]I[ b]"]],
    ["x**b**", ["[x]B[ b]"]],
    ["a   b", ["[a b]"]],
    ["\n\nword", ["[word]"]],
    ["one\n\ntwo", ["[one]", "", "[two]"]],
    ["# Head\nword", ["B[Head]", "[word]"]],
  ])("%j", (text, lines) => {
    expect(plainLines(text)).toEqual(lines);
  });

  it("lays out a list item after a bullet, indented 16, with its styled segments", () => {
    const ctx = fakeCtx();
    const lines = layoutRichText(ctx, "- **a** b", 400, 16, false);
    expect(lines).toHaveLength(1);
    expect(lines[0].isListItem).toBe(true);
    expect(lines[0].segments.map((s) => [s.text, s.style.bold])).toEqual([["a", true], [" b", false]]);
    drawRichText(ctx, lines, 10, 100, 16, "#000");
    expect(ctx.calls.map((c) => [c.text, c.x, c.y])).toEqual([["•", 10, 116], ["a", 26, 116], [" b", 34, 116]]);
  });

  it("wraps a long list item onto continuation lines at width - 16", () => {
    const lines = layoutRichText(fakeCtx(), "- aaaa bbbb", 80, 16, false);
    expect(lines.map((l) => [l.isListItem, l.isListContinuation])).toEqual([[true, false], [false, true]]);
  });

  it("breaks a word wider than the line between graphemes", () => {
    expect(plainLines("abcdefghij", 32)).toEqual(["[abcd]", "[efgh]", "[ij]"]);
  });

  it("marks headings with their size", () => {
    const [line] = layoutRichText(fakeCtx(), "# Big", 400, 16, false);
    expect(line.isHeading && line.headingLevel).toBe(1);
    expect(richTextHeight([line], 16)).toBe(48);
  });

  it.each([
    ["one", 32],
    ["one\ntwo", 52],
    ["", 0],
    ["# H\nbody", 24 + 8 + 32],
  ])("height of %j is %i", (text, height) => {
    expect(richTextHeight(layoutRichText(fakeCtx(), text, 400, 16, false), 16)).toBe(height);
  });
});

describe("wrapWithBreaks and caretFromPoint", () => {
  it.each([
    ["", 100, []],
    ["a b", 100, ["a b"]],
    ["a\n\nb", 100, ["a", "", "b"]],
    ["aaaa bb", 40, ["aaaa", "bb"]],
    ["abcdefgh", 24, ["abc", "def", "gh"]],
  ])("%j at %i", (text, width, lines) => {
    expect(wrapWithBreaks(text, width, measure)).toEqual(lines);
  });

  const layout = { wrapWidth: 40, lineHeight: 20, inset: 0 };
  it.each([
    ["", 0, 0, 0],
    ["abc", 0, 0, 0],
    ["abc", 13, 0, 2],
    ["abc", 500, 0, 3],
    ["aaaa bb", 9, 25, 6],
    ["ab\ncd", 0, 25, 3],
    ["ab\ncd", 100, 999, 5],
  ])("%j at (%i, %i) is %i", (text, x, y, index) => {
    expect(caretFromPoint(text, x, y, layout, measure)).toBe(index);
  });
});

describe("formatting commands", () => {
  it.each([
    ["bold around a word", toggleBold("a b c", 2, 3), "a **b** c", 4, 5],
    ["bold removed between blanks", toggleBold("a **b** c", 4, 5), "a b c", 2, 3],
    ["bold kept between letters", toggleBold("x**b**y", 3, 4), "x****b****y", 5, 6],
    ["bold removed from inside the selection", toggleBold("**b**", 0, 5), "b", 0, 1],
    ["italic", toggleItalic("b", 0, 1), "*b*", 1, 2],
    ["heading added", toggleHeading("one\ntwo", 5, 5, 2), "one\n## two", 8, 8],
    ["heading of the same level removed", toggleHeading("## two", 4, 4, 2), "two", 1, 1],
    ["heading level replaced", toggleHeading("# two", 3, 3, 3), "### two", 5, 5],
    ["caret never before the line start", toggleHeading("### x", 1, 1, 3), "x", 0, 0],
    ["bullet added", toggleBullet("item", 0, 0), "- item", 2, 2],
    ["bullet removed", toggleBullet("* item", 3, 3), "item", 1, 1],
  ])("%s", (_name, result, text, start, end) => {
    expect(result).toEqual({ text, selectionStart: start, selectionEnd: end });
  });

  const key = (key: string, mods: { ctrl?: boolean; meta?: boolean; shift?: boolean } = {}) => ({ key, ctrlKey: !!mods.ctrl, metaKey: !!mods.meta, shiftKey: !!mods.shift });
  it.each([
    [key("b", { ctrl: true }), "Linux x86_64", "bold"],
    [key("I", { ctrl: true }), "Linux", "italic"],
    [key("2", { ctrl: true }), "Linux", "heading2"],
    [key("L", { ctrl: true, shift: true }), "Linux", "bullet"],
    [key("b", { ctrl: true, shift: true }), "Linux", null],
    [key("l", { ctrl: true }), "Linux", null],
    [key("b", { meta: true }), "MacIntel", "bold"],
    [key("b", { ctrl: true }), "MacIntel", null],
    [key("b"), "Linux", null],
  ])("key %j on %s", (k, platform, command) => {
    expect(formatCommandForKey(k, platform)).toBe(command);
  });
});
