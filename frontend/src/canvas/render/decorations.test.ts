import { afterEach, describe, expect, it } from "vitest";
import { CANVAS_THEMES } from "../../draw/theme";
import { fakeCanvas } from "../test/fakeCanvas";
import { note, swatch } from "../test/fixtures";
import { drawKindDecorations, registerKindDecoration } from "./kinds";

describe("kinds' decorations", () => {
  const board = [note("n1", 0, 0), swatch("s1", 10, 0), note("n2", 20, 0), swatch("s2", 30, 0)];
  // What the decorations were called for, in order; a selected element is marked with "*".
  const seen: string[] = [];
  const record = (d: { element: { id: string }; selected: boolean }) => void seen.push(`${d.element.id}${d.selected ? "*" : ""}`);
  const decorated = (selected: ReadonlySet<string> = new Set()) => {
    const { ctx } = fakeCanvas(100, 100);
    drawKindDecorations(board, { ctx, zoom: 1, theme: "light", colors: CANVAS_THEMES.light, pointer: null, readOnly: false }, selected);
    return seen.splice(0);
  };
  afterEach(() => {
    registerKindDecoration("note", null);
    registerKindDecoration("swatch", null);
  });

  it("decorates each element of a decorated kind in list order, however the registrations change for the same list", () => {
    expect(decorated()).toEqual([]);
    registerKindDecoration("swatch", record);
    expect(decorated(new Set(["s2"]))).toEqual(["s1", "s2*"]);
    registerKindDecoration("note", record);
    expect(decorated()).toEqual(["n1", "s1", "n2", "s2"]);
    registerKindDecoration("swatch", null);
    expect(decorated(new Set(["n1"]))).toEqual(["n1*", "n2"]);
  });
});
