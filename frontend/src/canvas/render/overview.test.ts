import { describe, expect, it } from "vitest";
import type { Element } from "../../model";
import { note } from "../test/fixtures";
import { fakeCanvas } from "../test/fakeCanvas";
import type { FrameInput } from "./frame";
import { BoardOverview, boardBounds, OVERVIEW_BAND_PX, OVERVIEW_MAX_SIDE, overviewPlacement, type OverviewKey } from "./overview";

describe("where the overview lies", () => {
  it.each([
    ["a small board, one pixel a unit", { x: 0, y: 0, width: 500, height: 300 }, { x: -48, y: -48, scale: 1, width: 596, height: 396 }],
    ["a wide board, its width fitted", { x: 0, y: 0, width: 9904, height: 904 }, { x: -48, y: -48, scale: 0.2, width: 2000, height: 200 }],
    ["a tall board, its height fitted", { x: -100, y: 0, width: 904, height: 19904 }, { x: -148, y: -48, scale: 0.1, width: 100, height: 2000 }],
    ["a single point", { x: 5, y: 5, width: 0, height: 0 }, { x: -43, y: -43, scale: 1, width: 96, height: 96 }],
  ])("%s", (_name, bounds, placement) => {
    const p = overviewPlacement(bounds, 2000)!;
    expect(p.x).toBe(placement.x);
    expect(p.y).toBe(placement.y);
    expect(p.scale).toBeCloseTo(placement.scale, 12);
    expect([p.width, p.height]).toEqual([placement.width, placement.height]);
  });

  it("never makes a side longer than the limit, however far apart the elements are", () => {
    const p = overviewPlacement({ x: -1e9, y: 0, width: 2e9, height: 10 })!;
    expect(p.width).toBeLessThanOrEqual(OVERVIEW_MAX_SIDE);
    expect(p.height).toBeGreaterThanOrEqual(1);
  });

  it("spans the elements and leaves out those without finite bounds", () => {
    const far = { ...note("c", 0, 0), x: Number.NaN } as Element;
    expect(boardBounds([note("a", -50, 10, 100, 40), note("b", 200, 300, 20, 20), far])).toEqual({ x: -50, y: 10, width: 270, height: 310 });
    expect(boardBounds([])).toBeNull();
  });
});

describe("making the overview", () => {
  const elements: Element[] = [note("a", 0, 0, 100, 400), note("b", 300, 0)];
  const selected = new Set<string>();
  const input: FrameInput = {
    elements,
    selectedIds: selected,
    viewport: { zoom: 1, panX: 0, panY: 0, canvasWidth: 100, canvasHeight: 100 },
    pixelRatio: 1,
    theme: "light",
    background: "#FAFAF9",
    grid: { visible: true, size: 20 },
  };
  const key = (over: Partial<OverviewKey> = {}): OverviewKey => ({ elements, selectedIds: selected, theme: "light", fonts: 0, version: 0, ...over });
  // 400 units square plus 48 on every side, at one pixel a unit.
  const bands = Math.ceil(496 / OVERVIEW_BAND_PX);
  const setup = () => {
    const canvases: ReturnType<typeof fakeCanvas>[] = [];
    const overview = new BoardOverview((w, h) => (canvases.push(fakeCanvas(w, h)), canvases.at(-1)!.canvas));
    // Every reading of the clock moves it 5 ms on: a slice of 10 ms draws two bands.
    let t = 0;
    const clock = () => (t += 5);
    return { overview, canvases, clock };
  };

  it("draws in bands within the time given, and is whole only after the last", () => {
    const { overview, canvases, clock } = setup();
    let slices = 0;
    while (!overview.build(input, key(), 10, clock)) {
      expect(overview.usableFor(key())).toBe(false);
      slices++;
    }
    expect(slices).toBe(bands / 2 - 1);
    expect(overview.readyFor(key())).toBe(true);
    expect(overview.scale).toBe(1);
    // Each band clears its own strip and draws what reaches into it.
    const clips = canvases[0].calls.filter((c) => c.op === "rect").map((c) => c.args[1]);
    expect(clips).toEqual(Array.from({ length: bands }, (_, i) => i * OVERVIEW_BAND_PX));
  });

  it("redraws in place for other pictures, staying usable, and begins anew for other elements", () => {
    const { overview, clock } = setup();
    overview.build(input, key(), Infinity, clock);
    expect(overview.build(input, key({ version: 1 }), 10, clock)).toBe(false);
    expect(overview.usableFor(key({ version: 1 }))).toBe(true);
    expect(overview.readyFor(key({ version: 1 }))).toBe(false);
    expect(overview.build(input, key({ version: 1 }), Infinity, clock)).toBe(true);
    expect(overview.readyFor(key({ version: 1 }))).toBe(true);

    const moved = [note("a", 0, 0, 100, 400), note("b", 900, 0)];
    expect(overview.build({ ...input, elements: moved }, key({ elements: moved }), 10, clock)).toBe(false);
    expect(overview.usableFor(key({ elements: moved }))).toBe(false);
    expect(overview.usableFor(key())).toBe(false);
  });

  it("paints where the board lies under the given transform, only over the given rectangles", () => {
    const { overview, canvases, clock } = setup();
    const target = fakeCanvas(100, 100);
    overview.paint(target.ctx, 1, 0, 0);
    expect(target.calls.filter((c) => c.op === "drawImage")).toEqual([]); // nothing before it is whole
    overview.build(input, key(), Infinity, clock);
    const copies = (within?: { x: number; y: number; width: number; height: number }[]) => {
      target.calls.splice(0);
      overview.paint(target.ctx, 0.5, 10, 20, within);
      return target.calls.filter((c) => c.op === "drawImage").map((c) => c.args);
    };
    // Board (-48, -48) lands at 0.5 * -48 + (10, 20); the 496 x 496 overview at half size.
    expect(copies()).toEqual([[canvases[0].canvas, 0, 0, 496, 496, -14, -4, 248, 248]]);
    // A band along the top takes the overview's part that lands there; one beside the overview takes nothing.
    expect(copies([{ x: 0, y: 0, width: 100, height: 5 }, { x: 240, y: 0, width: 10, height: 10 }])).toEqual([[canvases[0].canvas, 28, 8, 200, 10, 0, 0, 100, 5]]);
  });

  it("is whole at once for an empty board, and never without a canvas", () => {
    const empty = new BoardOverview(() => null);
    const none: Element[] = [];
    expect(empty.build({ ...input, elements: none }, key({ elements: none }), 10)).toBe(true);
    expect(empty.usableFor(key({ elements: none }))).toBe(true);
    expect(empty.build(input, key(), 10)).toBe(false);
    expect(empty.usableFor(key())).toBe(false);
  });
});
