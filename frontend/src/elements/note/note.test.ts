import { beforeEach, describe, expect, it } from "vitest";
import { useBoardStore } from "../../boards/boardStore";
import { defaultNotePalette } from "../../settings/palette";
import { readableTextColor, resolveSlotColors } from "../slotColors";
import { validateElement } from "../../model/element";
import type { NoteElement } from "../../model/note";
import { drawNote, noteContentHeight, NOTE_FALLBACK } from "./note";
import { updateNoteContent } from "./operations";

const ctx = { font: "", measureText: (t: string) => ({ width: t.length * 8 }) };
const palette = defaultNotePalette();
const note = (extra: Record<string, unknown> = {}) =>
  validateElement({ id: "n1", type: "note", x: 0, y: 0, width: 300, height: 48, rotation: 0, zIndex: 1, title: "", content: "", ...extra }) as NoteElement;

describe("note colours", () => {
  it.each([
    ["a slot index", { colorSlotIndex: 2 }, "light", palette[2].light],
    ["a slot index past the palette falls back to the colour", { colorSlotIndex: 9, color: "#FFC7CF" }, "light", palette[2].light],
    ["a dark background in the light theme", { color: palette[3].dark.background.toLowerCase() }, "light", palette[3].light],
    ["a colour outside the palette", { color: "#000000" }, "light", { background: "#000000", text: "#fff" }],
    ["nothing set", {}, "dark", NOTE_FALLBACK],
  ] as const)("%s", (_name, fields, theme, style) => {
    expect(resolveSlotColors(fields, palette, theme, NOTE_FALLBACK)).toEqual(style);
  });

  it.each([
    ["#000000", "#fff"],
    ["#ffffff", "#000"],
    ["#666666", "#fff"],
    ["#777777", "#000"],
    ["#808080", "#000"],
    ["#FF0", "#000"],
  ])("readable text on %s is %s", (color, text) => {
    expect(readableTextColor(color)).toBe(text);
  });
});

describe("noteContentHeight", () => {
  it.each([
    [{}, 48],
    [{ content: "one line" }, 56],
    [{ title: "T", content: "one line" }, 86],
    [{ title: "T" }, 48],
    [{ content: "a\nb\nc" }, 24 + 20 + 20 + 32],
  ])("%j needs %i", (fields, height) => {
    expect(noteContentHeight(ctx, note(fields), 300, false)).toBe(height);
  });
});

describe("drawNote", () => {
  const drawing = () => {
    const log: string[] = [];
    const c = {
      ...ctx,
      fillStyle: "" as unknown,
      strokeStyle: "" as unknown,
      lineWidth: 0,
      textBaseline: "alphabetic",
      textAlign: "start",
      beginPath() {},
      moveTo() {},
      lineTo() {},
      quadraticCurveTo() {},
      closePath() {},
      fill() {
        log.push(`fill ${c.fillStyle}`);
      },
      stroke() {
        log.push(`stroke ${c.strokeStyle} ${c.lineWidth}`);
      },
      fillText(t: string) {
        log.push(`text ${t} ${c.fillStyle}`);
      },
    };
    return { c: c as never, log };
  };

  it("fills with the strong colour only while selected", () => {
    const n = note({ colorSlotIndex: 0 });
    const a = drawing();
    drawNote(a.c, n, 2, "light", palette, true);
    expect(a.log[0]).toBe(`fill ${palette[0].light.backgroundStrong}`);
    const b = drawing();
    drawNote(b.c, n, 2, "light", palette, false);
    expect(b.log.slice(0, 2)).toEqual([`fill ${palette[0].light.background}`, `stroke ${palette[0].light.border} 1`]);
  });

  it("draws a colour outside the palette with a plain border and readable text", () => {
    const d = drawing();
    drawNote(d.c, note({ color: "#000000", title: "T", content: "b" }), 1, "light", palette, true);
    expect(d.log).toEqual(["fill #000000", "stroke rgba(0, 0, 0, 0.3) 2", "text T #fff", "text b #fff"]);
  });
});

describe("a note's placeholder body", () => {
  const texts = (readOnly: boolean, content: string) => {
    const log: string[] = [];
    const noop = () => {};
    const c = { ...ctx, fillStyle: "", strokeStyle: "", lineWidth: 0, textBaseline: "", textAlign: "", beginPath: noop, moveTo: noop, lineTo: noop, quadraticCurveTo: noop, closePath: noop, fill: noop, stroke: noop, fillRect: noop, rect: noop, fillText: (t: string) => log.push(t) };
    drawNote(c as never, note({ title: "Plan", content }), 1, "light", palette, false, readOnly);
    return log.join(" ");
  };

  it.each([
    [false, "Double-click to edit", true],
    [true, "Double-click to edit", false],
    [true, "Buy paint", true],
  ])("on a board read-only %s, a body of %j is drawn: %s", (readOnly, content, shown) => {
    const drawn = texts(readOnly, content);
    expect(drawn.includes(content.split(" ")[0])).toBe(shown);
    expect(drawn).toContain("Plan");
  });
});

describe("updateNoteContent", () => {
  beforeEach(() => useBoardStore.getState().setElements([note()]));

  it("cuts the body and the title to their own limits", () => {
    updateNoteContent("n1", "x".repeat(60_000), "t".repeat(1200));
    const n = useBoardStore.getState().elements[0] as NoteElement;
    expect(n.content).toHaveLength(50_000);
    // The title keeps its full 1,000-character limit; it used to be cut at 500 on every body edit.
    expect(n.title).toHaveLength(1000);
  });

  it("keeps a 700-character title whole and leaves it alone when none is given", () => {
    updateNoteContent("n1", "body", "t".repeat(700));
    updateNoteContent("n1", "body 2");
    const n = useBoardStore.getState().elements[0] as NoteElement;
    expect([n.content, n.title.length]).toEqual(["body 2", 700]);
  });

  it("refuses an id that is no note", () => {
    expect(() => updateNoteContent("missing", "x")).toThrow("Note with id missing not found");
  });
});
