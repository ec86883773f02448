import { describe, expect, it } from "vitest";
import { firstMarkupColor, qtRichTextToPlain } from "./richText";

const qt = (body: string) =>
  `<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.0//EN" "http://www.w3.org/TR/REC-html40/strict.dtd">\n<html><head><meta name="qrichtext" content="1" /><style type="text/css">\np, li { white-space: pre-wrap; }\n</style></head><body style=" font-family:'Sans'; color:#ff336699;">\n${body}</body></html>`;

describe("qtRichTextToPlain", () => {
  it.each([
    ["plain text is returned unchanged", "a < b & c > d", "a < b & c > d"],
    ["a line break and an entity", qt('<p style="margin:0px;">Tom &amp; Jerry<br />second line</p>'), "Tom & Jerry\nsecond line"],
    ["paragraphs become lines, the last break dropped", qt("<p>one</p>\n<p>two</p>"), "one\ntwo"],
    ["an empty Qt paragraph is one blank line", qt('<p>a</p><p style="-qt-paragraph-type:empty; margin:0px;"><br /></p><p>b</p>'), "a\n\nb"],
    ["head, style and script are skipped with their content", "<html><head><title>t</title></head><body><script>x()</script><style>p{}</style>kept</body></html>", "kept"],
    ["comments are skipped", qt("a<!-- hidden -->b"), "ab"],
    ["numeric references, valid code points only", qt("&#65;&#x1F3A8;&#xD800;&#1114112;&nbsp;"), "A🎨&#xD800;&#1114112;\u00a0"],
    ["list items and headings end lines", qt("<h1>T</h1><ul><li>x</li><li>y</li></ul>"), "T\nx\ny"],
    ["an unterminated tag leaves the rest as text", qt("before <span style='x' after"), "before <span style='x' after"],
    ["an unterminated comment leaves the rest as text", "<b>x</b><!-- never closed <i>y</i>", "x<!-- never closed y"],
  ])("%s", (_name, input, expected) => {
    expect(qtRichTextToPlain(input)).toBe(expected);
  });

  it("stays linear on markup full of unclosed comments and tags", () => {
    const hostile = "<p>".repeat(1) + "<!--<a".repeat(50_000);
    expect(qtRichTextToPlain(hostile).length).toBeGreaterThan(0);
  });
});

describe("firstMarkupColor", () => {
  it.each([
    ["the body's colour", qt("<p>x</p>"), "#ff336699"],
    ["not a background colour", '<body><span style="background-color:#00ff00; color:#112233">x</span></body>', "#112233"],
    ["no colour at all", "<body>x</body>", null],
    ["a colour that is not hexadecimal", '<body style="color:red">x</body>', null],
  ])("%s", (_name, input, expected) => {
    expect(firstMarkupColor(input)).toBe(expected);
  });
});
