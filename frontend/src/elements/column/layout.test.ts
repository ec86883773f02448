import { describe, expect, it } from "vitest";
import { validateElement, type Element, type ElementPatch } from "../../model/element";
import { columnNeededHeight, columnRows, planColumnDrop, restackColumn } from "./layout";

const col = (children: string[], extra: Record<string, unknown> = {}) =>
  validateElement({ id: "col", type: "column", x: 0, y: 0, width: 400, height: 600, rotation: 0, zIndex: 5, title: "C", children, padding: 16, titleFontSize: 18, ...extra });
const image = (id: string, x: number, y: number, w = 100, h = 100, extra: Record<string, unknown> = {}) =>
  validateElement({ id, type: "image", x, y, width: w, height: h, rotation: 0, zIndex: 1, src: `${id}.png`, originalWidth: 200, originalHeight: 100, ...extra });
const swatch = (id: string, x: number, y: number, extra: Record<string, unknown> = {}) =>
  validateElement({ id, type: "swatch", x, y, width: 80, height: 80, rotation: 0, zIndex: 1, color: "#000", ...extra });

function apply(elements: Element[], patches: Map<string, ElementPatch>): Element[] {
  return elements.map((e) => {
    const p = patches.get(e.id);
    if (!p) return e;
    const next = { ...e, ...p } as Record<string, unknown>;
    for (const k of Object.keys(next)) if (next[k] === undefined) delete next[k];
    return next as Element;
  });
}

describe("column drops", () => {
  it("places an image dropped into an empty column under the header at the inner width", () => {
    const els = [col([]), image("a", 500, 500)];
    const p = planColumnDrop(["a"], "col", els);
    expect(p.get("a")).toEqual({ x: 16, y: 44, width: 368, height: 184, zIndex: 6, parentColumn: "col" });
    expect(p.get("col")).toEqual({ children: ["a"] });
  });

  it("joins a row when dropped in the middle of its height, and starts a new row past 88 units", () => {
    let els = [col([]), image("a", 500, 500), swatch("b", 600, 600)];
    els = apply(els, planColumnDrop(["a"], "col", els));
    // Centre in the middle half of the first row, right of the image's centre.
    els = apply(els, [["b", { x: 300, y: 44 + 92 - 40 }]].reduce((m, [id, p]) => m.set(id as string, p as ElementPatch), new Map()));
    els = apply(els, planColumnDrop(["b"], "col", els));
    const [a, b] = ["a", "b"].map((id) => els.find((e) => e.id === id)!);
    expect([a.x, a.width, b.x, b.width, b.y]).toEqual([16, 180, 204, 180, 44]);

    const three = [col(["p", "q", "r"]), ...["p", "q", "r"].map((id, i) => swatch(id, 16 + i * 124, 44)), swatch("s", 150, 60)];
    const p = planColumnDrop(["s"], "col", three);
    expect(p.get("col")!.children).toEqual(["p", "q", "r", "s"]);
    expect(p.get("s")).toMatchObject({ x: 16, width: 368 });
  });

  it("puts a drop above a row's top quarter in a new row before it", () => {
    const els = [col(["p"]), swatch("p", 16, 44), swatch("s", 100, -30)];
    expect(planColumnDrop(["s"], "col", els).get("col")!.children).toEqual(["s", "p"]);
  });

  it.each([
    ["a locked element", [col([]), swatch("s", 0, 0, { locked: true })], ["s"], "col"],
    ["a column", [col([]), col([], { id: "other" })], ["other"], "col"],
    ["onto a locked column", [col([], { locked: true }), swatch("s", 0, 0)], ["s"], "col"],
    ["onto something that is no column", [swatch("t", 0, 0), swatch("s", 0, 0)], ["s"], "t"],
  ])("refuses %s", (_name, els, ids, target) => {
    expect(planColumnDrop(ids, target, els).size).toBe(0);
  });

  it("releases a child on empty canvas: it leaves children, loses parentColumn, the rest close up", () => {
    const els = [col(["a", "b"]), image("a", 16, 44, 368, 184, { parentColumn: "col" }), swatch("b", 16, 236)];
    const p = planColumnDrop(["a"], null, els);
    expect(p.get("col")).toEqual({ children: ["b"] });
    expect(p.get("a")).toEqual({ parentColumn: undefined });
    expect(p.get("b")).toMatchObject({ y: 44 });
  });

  it("grows a column whose children need more room, and never shrinks it", () => {
    const tall = [col([]), image("a", 0, 0, 100, 100, { originalWidth: 100, originalHeight: 300 })];
    expect(planColumnDrop(["a"], "col", tall).get("col")).toEqual({ children: ["a"], height: 44 + 1104 + 16 });
    const els = [col(["a"], { height: 2000 }), image("a", 16, 44, 368, 900)];
    expect(columnNeededHeight(els[0] as never, els)).toBe(44 + 900 + 16);
    expect(planColumnDrop(["a"], null, els).get("col")).toEqual({ children: [] });
  });
});

describe("rows and restacking", () => {
  it("groups children within 2 units that don't overlap, and restacks rows with label bands", () => {
    const els = [
      col(["a", "b", "c"]),
      swatch("a", 16, 50, { title: "T" }),
      swatch("b", 200, 51.5),
      swatch("c", 20, 52),
    ];
    expect(columnRows(els[0] as never, els).map((r) => r.map((e) => e.id))).toEqual([["a", "b"], ["c"]]);
    const ys = restackColumn(els[0] as never, els);
    expect([ys.get("a"), ys.get("b"), ys.get("c")]).toEqual([{ y: 72 }, { y: 72 }, { y: 160 }]);
  });
});

describe("dropping by dragging", () => {
  it("drops a dragged element into the column under the pointer and releases it on empty canvas", async () => {
    const { MoveInteraction } = await import("../../canvas/transform/move");
    let els: Element[] = [col([]), swatch("s", 600, 100)];
    const host = {
      getElements: () => els,
      getSelectedIds: () => new Set(["s"]),
      updateElements: (p: ReadonlyMap<string, ElementPatch>) => void (els = apply(els, new Map(p))),
      getGrid: () => ({ enabled: false, size: 20 }),
      getZoom: () => 1,
    };
    const move = new MoveInteraction(host);
    move.startDrag({ x: 640, y: 140 }, "s");
    move.updateDrag({ x: 140, y: 140 }, false);
    move.endDrag({ x: 140, y: 140 });
    expect((els[0] as { children: string[] }).children).toEqual(["s"]);
    expect(els[1]).toMatchObject({ x: 16, y: 44, width: 368 });
    move.startDrag({ x: 100, y: 100 }, "s");
    move.updateDrag({ x: 700, y: 100 }, false);
    move.endDrag({ x: 700, y: 100 });
    expect((els[0] as { children: string[] }).children).toEqual([]);
  });
});

describe("column drawing", () => {
  it.each([
    [0, ""],
    [1, "1 item"],
    [2, "2 items"],
  ])("%i children read %j", async (n, label) => {
    const { childCountLabel } = await import("./draw");
    expect(childCountLabel(n)).toBe(label);
  });
});
