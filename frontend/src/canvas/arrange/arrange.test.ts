import { describe, expect, it } from "vitest";
import {
  arrangeElements,
  hasArrangeableSelection,
  mulberry32,
  parseLayoutRequest,
  readingOrder,
  shuffleArrange,
  shuffledOrder,
  ShuffleSeeds,
  withColumnChildren,
  type LayoutRequest,
} from "./layout";
import { bringForward, bringToFront, sendBackward, sendToBack } from "./stacking";
import { column, freeConnector, image, note } from "../test/fixtures";
import type { Element } from "../../model";

const noSnap = { gridSize: 20, snap: false };
const snap = { gridSize: 20, snap: true };
const sel = (...ids: string[]) => new Set(ids);
const run = (els: Element[], ids: string[], req: LayoutRequest | string, opt = noSnap) =>
  Object.fromEntries(
    arrangeElements(els, sel(...ids), typeof req === "string" ? parseLayoutRequest(req)! : req, opt),
  );

describe("alignment", () => {
  const els = [note("a", 0, 0, 100, 50), note("b", 150, 100, 50, 50), note("c", 75, 300, 20, 20)];
  it.each([
    ["align-left", { b: { x: 0, y: 100 }, c: { x: 0, y: 300 } }],
    ["align-center-x", { a: { x: 50, y: 0 }, b: { x: 75, y: 100 }, c: { x: 90, y: 300 } }],
    ["align-right", { a: { x: 100, y: 0 }, c: { x: 180, y: 300 } }],
    ["align-top", { b: { x: 150, y: 0 }, c: { x: 75, y: 0 } }],
    ["align-bottom", { a: { x: 0, y: 270 }, b: { x: 150, y: 270 } }],
  ])("%s moves only what must move", (mode, expected) => {
    expect(run(els, ["a", "b", "c"], mode)).toEqual(expected);
  });

  it("snaps the line to the grid", () => {
    expect(run([note("a", 13, 0), note("b", 40, 200)], ["a", "b"], "align-left", snap)).toEqual({
      a: { x: 20, y: 0 },
      b: { x: 20, y: 200 },
    });
  });

  it("lines up the left edges of rotated outlines, not their x values", () => {
    const a = image("a", 0, 0, 100, 100, { rotation: 45 });
    const b = image("b", 300, 300, 100, 100);
    const out = run([a, b], ["a", "b"], "align-left");
    // a's outline reaches 50 - 50·√2 on the left: b's outline moves there.
    expect(out.b.x).toBeCloseTo(50 - 50 * Math.SQRT2, 9);
    expect(out.a).toBeUndefined();
  });
});

describe("distribution", () => {
  it("does nothing with two elements", () => {
    expect(run([note("a", 0, 0), note("b", 500, 0)], ["a", "b"], "distribute-horizontal")).toEqual({});
  });

  it("moves only the middle one so that the gaps are equal", () => {
    const els = [note("a", 0, 0, 100, 10), note("m", 150, 40, 100, 10), note("z", 400, 0, 100, 10)];
    expect(run(els, ["a", "m", "z"], "distribute-horizontal")).toEqual({ m: { x: 200, y: 40 } });
  });

  it("allows a negative gap vertically", () => {
    const els = [note("a", 0, 0, 10, 100), note("m", 0, 10, 10, 100), note("z", 0, 50, 10, 100)];
    expect(run(els, ["a", "m", "z"], "distribute-vertical")).toEqual({ m: { x: 0, y: 25 } });
  });
});

describe("spread and auto-arrange", () => {
  const five = () => [
    note("a", 0, 0, 100, 50),
    note("b", 500, 0, 60, 80),
    note("c", 900, 10, 40, 40),
    note("d", 0, 400, 30, 30),
    note("e", 300, 400, 90, 20),
  ];

  it("auto-arranges five elements into 3 columns of the largest cell with grid-size gaps", () => {
    expect(run(five(), ["a", "b", "c", "d", "e"], "auto-arrange")).toEqual({
      b: { x: 120, y: 0 },
      c: { x: 240, y: 0 },
      d: { x: 0, y: 100 },
      e: { x: 120, y: 100 },
    });
  });

  it("with the grid on, a 90-wide element takes a 100-wide cell", () => {
    const els = [note("a", 0, 0, 90, 40), note("b", 400, 0, 90, 40)];
    expect(run(els, ["a", "b"], "auto-arrange", snap)).toEqual({ b: { x: 120, y: 0 } });
    // Spread's row is ceil(sqrt(2 · 120 · 60)) = 120 wide, so the second cell wraps.
    expect(run(els, ["a", "b"], "spread", snap)).toEqual({ b: { x: 0, y: 60 } });
  });

  it("spread packs shelves in reading order and keeps sizes", () => {
    const els = [note("a", 0, 0, 100, 100), note("b", 1000, 0, 100, 50), note("c", 0, 1000, 100, 100)];
    // Row width ceil(sqrt(3 boxes' padded areas)) = ceil(sqrt(120·120 + 120·70 + 120·120)) = 195.
    expect(run(els, ["a", "b", "c"], "spread")).toEqual({ b: { x: 0, y: 120 }, c: { x: 0, y: 190 } });
  });

  it("leaves locked elements, connectors and column children out; children move with their column", () => {
    const els = [
      note("locked", 500, 500, 100, 100, { locked: true }),
      freeConnector("conn", [0, 0], [10, 10]),
      column("col", 300, 0, 100, 200, ["kid", "stuck"]),
      note("kid", 310, 40, 80, 40),
      note("stuck", 310, 100, 80, 40, { locked: true }),
      note("n", 0, 100, 100, 100),
    ];
    const moves = arrangeElements(els, sel(...els.map((e) => e.id)), { mode: "align-top", scope: "selection" }, noSnap);
    expect(Object.fromEntries(moves)).toEqual({ n: { x: 0, y: 0 } });
    const colMoves = arrangeElements(els, sel("col", "n"), { mode: "align-left", scope: "selection" }, noSnap);
    expect(Object.fromEntries(withColumnChildren(els, colMoves))).toEqual({ col: { x: 0, y: 0 }, kid: { x: 10, y: 40 } });
  });

  it("on the board scope works regardless of the selection and only for spread and auto-arrange", () => {
    const els = [note("a", 0, 0), note("b", 500, 0)];
    expect(run(els, [], { mode: "auto-arrange", scope: "board" })).toEqual({ b: { x: 120, y: 0 } });
    expect(run(els, [], { mode: "align-top", scope: "board" })).toEqual({});
  });

  it("reading order starts a new row at the lowest bottom of the row", () => {
    const boxes = [
      { id: "r2", x: 0, y: 60, height: 10 },
      { id: "tall", x: 50, y: 0, height: 100 },
      { id: "r1", x: 0, y: 0, height: 50 },
      { id: "late", x: 10, y: 100, height: 10 },
    ];
    expect(readingOrder(boxes).map((b) => b.id)).toEqual(["r1", "r2", "tall", "late"]);
  });
});

describe("shuffle", () => {
  it("mulberry32 is the published generator", () => {
    const r = mulberry32(1);
    expect([r(), r(), r()]).toEqual([0.6270739405881613, 0.002735721180215478, 0.5274470399599522]);
    const big = mulberry32(4_000_000_000);
    expect([big(), big()]).toEqual([0.6919068221468478, 0.5511944761965424]);
  });

  it("is reproducible for a seed and varies with the seed", () => {
    const boxes = "abcdefgh".split("").map((id) => ({ id }));
    const once = shuffledOrder(boxes, 42).map((b) => b.id);
    expect(shuffledOrder(boxes, 42).map((b) => b.id)).toEqual(once);
    expect(shuffledOrder(boxes, 43).map((b) => b.id)).not.toEqual(once);
    expect([...once].sort()).toEqual("abcdefgh".split(""));
  });

  it("seeds step by 2654435761 modulo 2^32 from one random base", () => {
    const s = new ShuffleSeeds(() => 4294967295);
    expect([s.next(), s.next(), s.next()]).toEqual([4294967295, 2654435760, 1013904225]);
  });

  it("tries the following seeds while a shuffled layout would move nothing", () => {
    const els = [note("a", 0, 0, 100, 100), note("b", 120, 0, 100, 100)];
    const req = { mode: "auto-arrange", scope: "selection", shuffle: true } as const;
    const moves = (seed: number) => arrangeElements(els, sel("a", "b"), req, { ...noSnap, seed }).size;
    const still = Array.from({ length: 200 }, (_, i) => i).find((s) => moves(s) === 0 && moves(s + 1) === 0)!;
    expect(still).toBeDefined();
    let next = still;
    while (moves(next) === 0) next++;
    expect(Object.fromEntries(shuffleArrange(els, sel("a", "b"), "selection", noSnap, still))).toEqual(
      Object.fromEntries(arrangeElements(els, sel("a", "b"), req, { ...noSnap, seed: next })),
    );
  });

  it("moves nothing when no shuffled order changes the layout", () => {
    // One arrangeable element beside a locked one: below the minimum, so every try is empty.
    const els = [note("a", 0, 0, 100, 100), note("b", 120, 0, 100, 100, { locked: true })];
    expect(shuffleArrange(els, sel("a", "b"), "selection", noSnap, 7).size).toBe(0);
  });
});

describe("requests and conditions", () => {
  it.each([
    ["spread", { mode: "spread", scope: "selection" }],
    [{ mode: "auto-arrange", scope: "board", shuffle: true }, { mode: "auto-arrange", scope: "board", shuffle: true }],
    [{ mode: "auto-arrange", shuffle: "yes" }, { mode: "auto-arrange", scope: "selection" }],
    [{ mode: "explode" }, null],
    [{ mode: "spread", scope: "world" }, null],
    [null, null],
  ])("parses %o", (detail, expected) => expect(parseLayoutRequest(detail)).toEqual(expected));

  it("an arrangeable selection needs two arrangeable elements", () => {
    const els = [note("a", 0, 0), note("b", 0, 0, 10, 10, { locked: true }), note("c", 5, 5)];
    expect(hasArrangeableSelection(els, sel("a", "b"))).toBe(false);
    expect(hasArrangeableSelection(els, sel("a", "c"))).toBe(true);
  });
});

describe("stacking order", () => {
  const z = (id: string, zIndex: number) => note(id, 0, 0, 10, 10, { zIndex });
  const board = [z("a", 1), z("b", 5), z("c", 7)];

  it.each([
    ["bring to front", bringToFront, ["b"], { b: 8 }],
    ["bring to front in selection order", bringToFront, ["c", "a"], { c: 8, a: 9 }],
    ["send to back", sendToBack, ["c", "b"], { c: -1, b: 0 }],
    ["bring forward", bringForward, ["a"], { a: 5, b: 1 }],
    ["send backward", sendBackward, ["c"], { c: 5, b: 7 }],
    ["bring forward at the top", bringForward, ["c"], {}],
  ] as const)("%s", (_n, fn, ids, expected) => {
    expect(Object.fromEntries(fn(board, ids))).toEqual(expected);
  });

  it("bring to front counts from 0 when everything is below 0", () => {
    expect(Object.fromEntries(bringToFront([z("a", -5), z("b", -2)], ["a"]))).toEqual({ a: 1 });
  });

  it("two selected elements may swap with the same neighbour, judged on the board before", () => {
    const els = [z("a", 1), z("b", 2), z("top", 10)];
    expect(Object.fromEntries(bringForward(els, ["a", "b"]))).toEqual({ b: 10, a: 10, top: 1 });
  });

  it("does nothing for an empty selection", () => {
    expect(bringToFront(board, []).size).toBe(0);
    expect(sendToBack(board, []).size).toBe(0);
  });
});
