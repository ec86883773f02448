import { describe, expect, it } from "vitest";
import { clearTextCaches } from "../../draw/text";
import { defaultNotePalette } from "../../settings/palette";
import { validateElement } from "../../model/element";
import { GREEK_BELOW_PX, greekBar, isGreeked } from "./markup";
import type { NoteElement } from "../../model/note";
import { drawNote, NOTE_PADDING } from "./note";

const palette = defaultNotePalette();
const note = (extra: Record<string, unknown> = {}) =>
  validateElement({ id: "n1", type: "note", x: 100, y: 50, width: 300, height: 200, rotation: 0, zIndex: 1, title: "", content: "", ...extra }) as NoteElement;

/** Records the text and the bars a note is drawn with; every character is 8 wide. */
function drawing() {
  const log: string[] = [];
  const c = {
    font: "",
    fillStyle: "" as unknown,
    strokeStyle: "" as unknown,
    lineWidth: 0,
    textBaseline: "alphabetic",
    textAlign: "start",
    measureText: (t: string) => ({ width: t.length * 8 }),
    beginPath() {},
    moveTo() {},
    lineTo() {},
    quadraticCurveTo() {},
    closePath() {},
    fill() {
      log.push(`fill ${String(c.fillStyle)}`);
    },
    stroke() {},
    rect(x: number, y: number, w: number, h: number) {
      log.push(`bar ${x} ${y} ${w} ${h}`);
    },
    fillRect(x: number, y: number, w: number, h: number) {
      log.push(`bar ${x} ${y} ${w} ${h} ${String(c.fillStyle)}`);
    },
    fillText(t: string) {
      log.push(`text ${t}`);
    },
  };
  return { c: c as never, log };
}

describe("text too small to read", () => {
  it.each([
    // size in board units, zoom, drawn as bars
    [16, 1, false],
    [16, 0.25, false], // 4 CSS pixels: still letters
    [16, 0.24, true],
    [24, 0.16, true],
    [24, 0.17, false], // a heading stays letters where the body is bars
    [16, 0.01, true],
  ])("%d units at zoom %d: bars %s", (size, zoom, bars) => {
    expect(isGreeked(size, zoom)).toBe(bars);
    expect(size * zoom < GREEK_BELOW_PX).toBe(bars);
  });

  it.each([1, 0.5, 0.25])("a note at zoom %d is drawn with its letters", (zoom) => {
    clearTextCaches();
    const d = drawing();
    drawNote(d.c, note({ title: "Plan", content: "one two" }), zoom, "light", palette, false);
    expect(d.log.filter((l) => l.startsWith("text"))).toEqual(["text Plan", "text one two"]);
    expect(d.log.some((l) => l.startsWith("bar"))).toBe(false);
  });

  it("zoomed far out, each line is one bar of the text's colour, as long as the line", () => {
    clearTextCaches();
    const d = drawing();
    const n = note({ title: "Plan", content: "one two\nthree" });
    drawNote(d.c, n, 0.1, "light", palette, false);
    expect(d.log.some((l) => l.startsWith("text"))).toBe(false);
    const left = n.x + NOTE_PADDING;
    const title = greekBar(left, n.y + NOTE_PADDING, 4 * 8, 18);
    const bars = d.log.filter((l) => l.startsWith("bar"));
    expect(bars[0]).toBe(`bar ${title.x} ${title.y} ${title.width} ${title.height} ${bars[0].split(" ").at(-1)}`);
    // Two body lines, 7 and 5 characters long.
    expect(bars.slice(1).map((b) => Number(b.split(" ")[3]))).toEqual([7 * 8, 5 * 8]);
    // The bars are filled once, in the colour the letters would have.
    const fills = d.log.filter((l) => l.startsWith("fill"));
    expect(fills.at(-1)).toBe(`fill ${bars[0].split(" ").at(-1)}`);
  });

  it("a heading large enough to read keeps its letters beside body lines drawn as bars", () => {
    clearTextCaches();
    const d = drawing();
    drawNote(d.c, note({ content: "# Big\nsmall words" }), 0.2, "light", palette, false);
    expect(d.log.filter((l) => l.startsWith("text"))).toEqual(["text Big"]);
    expect(d.log.filter((l) => l.startsWith("bar")).map((b) => Number(b.split(" ")[3]))).toEqual([11 * 8]);
  });

  it("a bullet line is a short bar and its text a bar after the indent", () => {
    clearTextCaches();
    const d = drawing();
    const n = note({ content: "- item" });
    drawNote(d.c, n, 0.1, "light", palette, false);
    const bars = d.log.filter((l) => l.startsWith("bar")).map((b) => b.split(" ").slice(1, 4).map(Number));
    expect(bars).toHaveLength(2);
    expect(bars[0][0]).toBe(n.x + NOTE_PADDING);
    expect(bars[1][0]).toBe(n.x + NOTE_PADDING + 16);
    expect(bars[1][2]).toBe(4 * 8);
  });
});
