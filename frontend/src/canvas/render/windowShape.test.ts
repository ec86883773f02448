import { describe, expect, it } from "vitest";
import { seeThroughRects } from "./windowShape";
import { freeConnector, note, swatch } from "../test/fixtures";

const canvas = { left: 0, top: 0, width: 800, height: 600 };
const vp = { zoom: 1, panX: 0, panY: 0 };

describe("see-through window shape", () => {
  it("keeps every element but connectors, with the title bar, clipped to the canvas", () => {
    const rects = seeThroughRects(
      [note("a", 0, 0, 100.4, 50), swatch("s", 300, 250, 80, 80, { title: "T" }), freeConnector("c", [0, 0], [10, 10])],
      new Set(),
      vp,
      canvas,
    );
    expect(rects).toEqual([
      { x: 400, y: 300, width: 101, height: 50 },
      { x: 700, y: 522, width: 80, height: 78 },
    ]);
  });

  it("adds the eight handles and the rotation handle of a selected element", () => {
    const rects = seeThroughRects([note("a", -50, -50, 100, 100)], new Set(["a"]), vp, canvas);
    expect(rects).toHaveLength(1 + 8 + 2);
    expect(rects[1]).toEqual({ x: 344, y: 244, width: 12, height: 12 });
    expect(rects[9]).toEqual({ x: 393, y: 211, width: 14, height: 14 });
    expect(rects[10]).toEqual({ x: 398, y: 218, width: 4, height: 32 });
  });

  it("drops what lies wholly outside the canvas", () => {
    expect(seeThroughRects([note("far", 5000, 0)], new Set(), vp, canvas)).toEqual([]);
  });
});
