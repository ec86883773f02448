import { describe, expect, it } from "vitest";
import { applyElementUpdate, validateElement, type Element, type ElementPatch } from "../../model/element";
import type { ColumnElement } from "../../model/column";
import { columnChildResizePatches, columnMinWidth, columnResizePatches, columnResizeStart, type Box } from "./resize";

// A column at (0, 0), 400 wide, padding 16: content left 16, inner width 368, rows from y 44.
const column = (children: string[], extra: Record<string, unknown> = {}) =>
  validateElement({ id: "col", type: "column", x: 0, y: 0, width: 400, height: 600, rotation: 0, zIndex: 1, title: "", children, padding: 16, titleFontSize: 18, ...extra }) as ColumnElement;
const kid = (id: string, type: string, x: number, y: number, w: number, h: number, extra: Record<string, unknown> = {}) => {
  const fields: Record<string, Record<string, unknown>> = {
    note: { title: "", content: "" },
    swatch: { color: "#336699" },
    image: { src: `${id}.png`, originalWidth: w, originalHeight: h },
    todo: { items: [] },
  };
  return validateElement({ id, type, x, y, width: w, height: h, rotation: 0, zIndex: 2, ...fields[type], ...extra });
};
const apply = (elements: Element[], patches: ReadonlyMap<string, ElementPatch>) =>
  elements.map((e) => (patches.has(e.id) ? applyElementUpdate(e, patches.get(e.id)!) : e));
const boxes = (elements: Element[]) => Object.fromEntries(elements.map((e) => [e.id, [e.x, e.y, e.width, e.height]]));
const noContent = () => 0;

describe("a column's narrowest width", () => {
  it.each<[string, Element[], number, number]>([
    ["an empty column: its kind's 20", [], 400, 20],
    ["a to-do child: 88 plus twice the padding", [kid("t", "todo", 16, 44, 368, 48)], 400, 120],
    ["a locked to-do does not count", [kid("t", "todo", 16, 44, 368, 48, { locked: true })], 400, 20],
    ["never above the width at the start", [kid("t", "todo", 16, 44, 100, 48)], 100, 100],
  ])("%s", (_name, kids, width, expected) => {
    const c = column(kids.map((k) => k.id), { width });
    expect(columnMinWidth(c, [c, ...kids])).toBe(expected);
  });
});

describe("resizing a column", () => {
  const single = () => {
    const kids = [kid("a", "swatch", 16, 44, 368, 184), kid("b", "note", 16, 236, 368, 100), kid("c", "note", 16, 344, 368, 50, { locked: true })];
    return [column(["a", "b", "c"]), ...kids];
  };
  const pair = () => {
    const kids = [kid("a", "note", 16, 44, 180, 100), kid("b", "note", 204, 44, 180, 100)];
    return [column(["a", "b"]), ...kids];
  };

  it.each<[string, () => Element[], Box, Record<string, number[]>]>([
    [
      "narrowing single-child rows narrows them; a swatch keeps its aspect and those below move up by what it lost",
      single,
      { x: 0, y: 0, width: 200, height: 600 },
      { col: [0, 0, 200, 600], a: [16, 44, 168, 84], b: [16, 136, 168, 100], c: [16, 344, 368, 50] },
    ],
    [
      "widening single-child rows leaves them as wide as they were",
      single,
      { x: 0, y: 0, width: 600, height: 600 },
      { col: [0, 0, 600, 600], a: [16, 44, 368, 184], b: [16, 236, 368, 100], c: [16, 344, 368, 50] },
    ],
    [
      "dragging the top and left edges carries the children along",
      single,
      { x: -50, y: -30, width: 450, height: 630 },
      { col: [-50, -30, 450, 630], a: [-34, 14, 368, 184], b: [-34, 206, 368, 100], c: [16, 344, 368, 50] },
    ],
    [
      "a row of two is laid out again in the new width",
      pair,
      { x: 0, y: 0, width: 216, height: 600 },
      { col: [0, 0, 216, 600], a: [16, 44, 88, 100 * (88 / 180)], b: [112, 44, 88, 100 * (88 / 180)] },
    ],
    [
      "a row of two follows a moved top edge and keeps its shape when only the height changes",
      pair,
      { x: 0, y: 20, width: 400, height: 580 },
      { col: [0, 20, 400, 580], a: [16, 64, 180, 100], b: [204, 64, 180, 100] },
    ],
    [
      "the column never ends shorter than its children need",
      single,
      { x: 0, y: 0, width: 400, height: 100 },
      { col: [0, 0, 400, 410] },
    ],
  ])("%s", (_name, make, box, expected) => {
    const elements = make();
    const start = columnResizeStart(elements[0] as ColumnElement, elements);
    const after = boxes(apply(elements, columnResizePatches(start, box, noContent)));
    for (const [id, want] of Object.entries(expected)) after[id].forEach((v, i) => expect(v).toBeCloseTo(want[i], 8));
  });

  it("works from the start of the resize, not from its last step", () => {
    const elements = single();
    const start = columnResizeStart(elements[0] as ColumnElement, elements);
    const narrow = apply(elements, columnResizePatches(start, { x: 0, y: 0, width: 100, height: 600 }, noContent));
    const back = boxes(apply(narrow, columnResizePatches(start, { x: 0, y: 0, width: 400, height: 600 }, noContent)));
    expect(back.a).toEqual([16, 44, 368, 184]);
  });

  it("a note narrowed below what its text needs grows to fit", () => {
    const elements = single();
    const start = columnResizeStart(elements[0] as ColumnElement, elements);
    const needs = (e: Element, w: number) => (e.id === "b" ? 20000 / w : 0);
    const after = boxes(apply(elements, columnResizePatches(start, { x: 0, y: 0, width: 132, height: 600 }, needs)));
    expect(after.b[3]).toBe(200);
  });
});

describe("resizing an element in a column", () => {
  it.each<[string, () => Element[], string, Box, boolean, Record<string, number[]>]>([
    [
      "a taller child pushes those after it down, a locked one stays and nothing is stacked over what came before, and the column grows",
      () => [
        column(["a", "b", "c", "d"], { height: 400 }),
        kid("a", "note", 16, 44, 368, 100),
        kid("b", "note", 16, 152, 368, 100),
        kid("c", "note", 16, 260, 368, 40, { locked: true }),
        kid("d", "swatch", 16, 308, 368, 60, { title: "Sky" }),
      ],
      "a",
      { x: 16, y: 44, width: 368, height: 200 },
      false,
      { a: [16, 44, 368, 200], b: [16, 252, 368, 100], c: [16, 260, 368, 40], d: [16, 388, 368, 60], col: [0, 0, 400, 464] },
    ],
    [
      "below a locked child that reaches further down, the stack goes on under it",
      () => [
        column(["a", "b", "c"], { height: 400 }),
        kid("a", "note", 16, 44, 368, 100),
        kid("b", "note", 16, 152, 368, 200, { locked: true }),
        kid("c", "note", 16, 360, 368, 40),
      ],
      "a",
      { x: 16, y: 44, width: 368, height: 50 },
      false,
      { a: [16, 44, 368, 50], b: [16, 152, 368, 200], c: [16, 360, 368, 40], col: [0, 0, 400, 416] },
    ],
    [
      "a child can't grow past the inner width; a corner drag with the aspect kept scales its height along",
      () => [column(["a"]), kid("a", "image", 16, 44, 200, 100)],
      "a",
      { x: 16, y: 44, width: 736, height: 368 },
      true,
      { a: [16, 44, 368, 184] },
    ],
    [
      "dragged freely, the capped child keeps the height asked for",
      () => [column(["a"]), kid("a", "image", 16, 44, 200, 100)],
      "a",
      { x: 16, y: 44, width: 736, height: 150 },
      false,
      { a: [16, 44, 368, 150] },
    ],
    [
      "in a row of two the child keeps its row's width and takes the height asked for",
      () => [column(["a", "b"]), kid("a", "note", 16, 44, 180, 100), kid("b", "note", 204, 44, 180, 100)],
      "b",
      { x: 204, y: 44, width: 300, height: 160 },
      false,
      { a: [16, 44, 180, 100], b: [204, 44, 180, 160] },
    ],
  ])("%s", (_name, make, id, box, keepAspect, expected) => {
    const elements = make();
    const c = elements[0] as ColumnElement;
    const after = boxes(apply(elements, columnChildResizePatches(c, id, { box, keepAspect }, elements, noContent)));
    for (const [k, want] of Object.entries(expected)) after[k].forEach((v, i) => expect(v).toBeCloseTo(want[i], 8));
  });

  it("a note's height never drops below what its text needs at its width", () => {
    const elements = [column(["a"]), kid("a", "note", 16, 44, 368, 100)];
    const patches = columnChildResizePatches(elements[0] as ColumnElement, "a", { box: { x: 16, y: 44, width: 200, height: 30 }, keepAspect: false }, elements, (_e, w) => 24000 / w);
    expect(patches.get("a")).toMatchObject({ width: 200, height: 120 });
  });
});
