import { describe, expect, it } from "vitest";
import {
  clampGridSize,
  compositionSnapPatch,
  gridFromSettings,
  gridLinePositions,
  snapResizedBox,
  snapToGrid,
  snapUpToGrid,
  startCompositionSnap,
} from "./snapping";
import { guide, image, note } from "../test/fixtures";

describe("snapToGrid and snapUpToGrid", () => {
  it.each([
    [33, 20, 40],
    [47, 20, 40],
    [10, 20, 20],
    [-10, 20, -0],
    [-11, 20, -20],
    [7, 0, 7],
    [7, -5, 7],
  ])("snapToGrid(%d, %d) is %d", (v, s, e) => expect(snapToGrid(v, s)).toBe(e));

  it.each([
    [90, 20, 100],
    [100, 20, 100],
    [0.5, 20, 20],
    [-15, 20, -0],
    [7, 0, 7],
  ])("snapUpToGrid(%d, %d) is %d", (v, s, e) => expect(snapUpToGrid(v, s)).toBe(e));
});

describe("grid settings", () => {
  it.each([
    [5, 10],
    [500, 100],
    [30, 30],
    ["x", 20],
  ])("a stored size of %s is used as %s", (v, e) => expect(clampGridSize(v)).toBe(e));

  it("snaps exactly when shown", () => {
    expect(gridFromSettings(false, 20)).toEqual({ enabled: false, size: 20 });
    expect(gridFromSettings(undefined, undefined)).toEqual({ enabled: true, size: 20 });
  });
});

describe("resize snapping", () => {
  it.each([
    ["se", { x: 3, y: 5, width: 100, height: 51 }, { x: 3, y: 5, width: 97, height: 55 }],
    ["nw", { x: 3, y: 5, width: 100, height: 51 }, { x: 0, y: 0, width: 103, height: 56 }],
    ["e", { x: 3, y: 5, width: 100, height: 51 }, { x: 3, y: 5, width: 97, height: 51 }],
    ["n", { x: 3, y: 12, width: 100, height: 51 }, { x: 3, y: 20, width: 100, height: 43 }],
  ] as const)("%s moves only its own edges onto the grid", (handle, box, expected) => {
    expect(snapResizedBox(box, handle, 20)).toEqual(expected);
  });
});

describe("grid lines", () => {
  it("draws minor lines from zoom 0.5 and only every fifth line below", () => {
    expect(gridLinePositions(0, 200, 20, 0.4)).toEqual({ minor: [], major: [0, 100, 200] });
    const full = gridLinePositions(-40, 100, 20, 0.5);
    expect(full.major).toEqual([-0, 100]);
    expect(full.minor).toEqual([-40, -20, 20, 40, 60, 80]);
  });
});

describe("composition grid onto an image", () => {
  const board = () => {
    const img = image("img", 100, 100, 300, 200, { rotation: 30, mirroredX: true, zIndex: 5 });
    const other = image("back", 100, 100, 300, 200, { zIndex: 1 });
    const g = guide("g", 0, 0, 50, 50, ["diag-tl-br"], { zIndex: 2 });
    return { img, g, els: [other, img, g, note("n", 0, 0, 10, 10, { zIndex: 9 })] };
  };

  it("adopts the topmost covered image's box, turn and mirroring and comes to the front", () => {
    const { g, els } = board();
    const s = startCompositionSnap(g, els);
    expect(compositionSnapPatch(s, 200, 180, false)).toEqual({
      x: 100,
      y: 100,
      width: 300,
      height: 200,
      rotation: 30,
      mirroredX: true,
      mirroredY: false,
      zIndex: 10,
    });
    expect(s.target?.id).toBe("img");
  });

  it("gives back its own size at the dragged place after leaving the image", () => {
    const { g, els } = board();
    const s = startCompositionSnap(g, els);
    compositionSnapPatch(s, 200, 180, false);
    expect(compositionSnapPatch(s, 900, 900, false)).toEqual({
      x: 900,
      y: 900,
      width: 50,
      height: 50,
      rotation: 0,
      mirroredX: false,
      mirroredY: false,
    });
    expect(compositionSnapPatch(s, 950, 950, false)).toEqual({ x: 950, y: 950 });
  });

  it("never snaps while Shift is held", () => {
    const { g, els } = board();
    const s = startCompositionSnap(g, els);
    expect(compositionSnapPatch(s, 200, 180, true)).toEqual({ x: 200, y: 180 });
    expect(s.target).toBeNull();
  });
});
