import { beforeEach, describe, expect, it } from "vitest";
import { useBoardStore } from "../../boards/boardStore";
import { CANVAS_THEMES } from "../../draw/theme";
import { validateElement } from "../../model/element";
import type { TodoElement } from "../../model/todo";
import type { SwatchElement } from "../../model/swatch";
import { createSwatch, removeTitlePatch, titlePatch, updateSwatchColor } from "./operations";
import { drawSwatch, hexToSave, normalizeHexInput } from "./swatch";

const swatch = (extra: Record<string, unknown> = {}) =>
  validateElement({ id: "s", type: "swatch", x: 0, y: 0, width: 80, height: 80, rotation: 0, zIndex: 1, color: "#2c7a7b", ...extra }) as SwatchElement;

function recorder() {
  const log: string[] = [];
  const ctx = {
    font: "",
    fillStyle: "",
    strokeStyle: "",
    lineWidth: 1,
    textAlign: "left",
    textBaseline: "top",
    // Monospaced: each character 0.6 of the font size (in the units the font is set in).
    measureText: (t: string) => ({ width: t.length * 0.6 * Number(/([\d.]+)px/.exec(ctx.font)?.[1] ?? 12) }),
    beginPath() {},
    moveTo() {},
    lineTo() {},
    quadraticCurveTo() {},
    closePath() {},
    fill() {},
    stroke() {},
    fillRect() {},
    strokeRect() {},
    fillText(t: string) {
      log.push(`${t} ${ctx.fillStyle}`);
    },
  };
  return { ctx: ctx as unknown as CanvasRenderingContext2D, log };
}

describe("drawSwatch", () => {
  it.each([
    ["#2c7a7b", "#2C7A7B #ffffff"],
    ["#ffff00", "#FFFF00 #000000"],
    ["#808080", "#808080 #ffffff"],
    ["#ffff0080", "#FFFF0080 #000000"],
  ])("prints %s readably", (color, line) => {
    const r = recorder();
    drawSwatch(r.ctx, swatch({ color }), 1, "light", CANVAS_THEMES.light);
    expect(r.log).toEqual([line]);
  });

  it("the same swatch drawn at one zoom and then another prints its code only where it fits at each", () => {
    const s = swatch();
    const printed = [1, 0.33, 1, 0.33].map((zoom) => {
      const r = recorder();
      drawSwatch(r.ctx, s, zoom, "light", CANVAS_THEMES.light);
      return r.log.length === 1;
    });
    expect(printed).toEqual([true, false, true, false]);
  });

  it.each([
    ["at 100 %", 1, 80, 80, true],
    ["at 33 %, where it would spill past the swatch", 0.33, 80, 80, false],
    ["of a large swatch at 33 %", 0.33, 300, 300, true],
    ["of a swatch too low for it", 1, 80, 20, false],
  ])("prints the code %s only when it fits inside the swatch", (_name, zoom, width, height, printed) => {
    const r = recorder();
    drawSwatch(r.ctx, swatch({ width, height }), zoom, "light", CANVAS_THEMES.light);
    expect(r.log.length).toBe(printed ? 1 : 0);
  });

  // A pan draws the same swatches at one zoom over and over: once the code's width is known, a swatch whose
  // code does not fit leaves the font alone (setting one costs WebKit as much again as the swatch's own
  // drawing), and one whose code shows writes it in the label's font, as when it was first measured.
  it.each([
    ["a swatch whose code fits", 1, 80, 80, 1],
    ["a swatch too narrow for its code", 0.33, 80, 80, 0],
    ["a swatch too low for its code", 1, 80, 20, 0],
    ["a small swatch zoomed out, as on a full board", 0.5, 50, 50, 0],
  ])("drawn again, %s sets the font only to write the code", (_name, zoom, width, height, writes) => {
    const s = swatch({ width, height, color: `#${String(width * 1000 + height).padStart(6, "0")}` });
    const first = recorder();
    drawSwatch(first.ctx, s, zoom, "light", CANVAS_THEMES.light);
    const again = recorder();
    const fonts: string[] = [];
    let font = "";
    Object.defineProperty(again.ctx, "font", {
      get: () => font,
      set: (f: string) => {
        fonts.push(f);
        font = f;
      },
    });
    drawSwatch(again.ctx, s, zoom, "light", CANVAS_THEMES.light);
    expect(again.log).toEqual(first.log);
    expect(again.log.length).toBe(writes);
    expect(fonts.length).toBe(writes);
    if (writes) expect(fonts[0]).toMatch(new RegExp(`^normal 400 ${12 / zoom}px `));
  });

  it("shortens a title wider than the swatch", () => {
    const r = recorder();
    drawSwatch(r.ctx, swatch({ title: "A rather long swatch title" }), 1, "light", CANVAS_THEMES.light);
    expect(r.log[0]).toMatch(/^\S.*\.\.\. /);
  });
});

describe("hex input", () => {
  it.each([
    ["f00", "#f00", true, "#ff0000"],
    [" #ABCDEF ", "#ABCDEF", true, "#abcdef"],
    ["#12345", "#12345", false, null],
    ["", "", false, null],
    ["#11223344", "#11223344", true, "#11223344"],
  ])("%j", (typed, text, valid, saved) => {
    expect(normalizeHexInput(typed)).toEqual({ text, valid });
    expect(hexToSave(typed)).toBe(saved);
  });
});

describe("swatch and title operations", () => {
  beforeEach(() => useBoardStore.getState().setElements([swatch()]));
  const get = (id: string) => useBoardStore.getState().elements.find((e) => e.id === id)!;

  it("creates the default swatch and keeps the colour on a non-hex update", () => {
    createSwatch(Number.NaN, 5);
    const made = useBoardStore.getState().elements[1] as SwatchElement;
    expect([made.color, made.x, made.y, made.zIndex]).toEqual(["#2c7a7b", 0, 5, 2]);
    updateSwatchColor("s", "red");
    expect((get("s") as SwatchElement).color).toBe("#2c7a7b");
    updateSwatchColor("s", "#abc");
    expect((get("s") as SwatchElement).color).toBe("#abc");
    expect(() => updateSwatchColor("nope", "#fff")).toThrow("Swatch with id nope not found");
  });

  it("grows a to-do by its title bar when titled and shrinks it when the dialog empties the title", () => {
    const todo = validateElement({ id: "t", type: "todo", x: 0, y: 0, width: 300, height: 80, rotation: 0, zIndex: 1, items: [] }) as TodoElement;
    const titled = { ...todo, ...titlePatch(todo, "Jobs") } as TodoElement;
    expect([titled.title, titled.height]).toEqual(["Jobs", 108]);
    const cleared = titlePatch(titled, "");
    expect(cleared).toEqual({ title: undefined, height: 80 });
    expect(removeTitlePatch()).toEqual({ title: undefined });
    expect((titlePatch(swatch(), "x".repeat(1200)).title as string).length).toBe(1000);
  });
});
