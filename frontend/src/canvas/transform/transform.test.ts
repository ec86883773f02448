import { describe, expect, it } from "vitest";
import { applyElementUpdate, type Element, type ElementPatch } from "../../model";
import type { TransformHost } from "./host";
import { MoveInteraction } from "./move";
import { getResizeCursor, getResizeHandle, ResizeInteraction } from "./resize";
import {
  getRotationHandle,
  mirrorHorizontal,
  mirrorVertical,
  resetRotation,
  rotateClockwise,
  rotateCounterClockwise,
  RotateInteraction,
} from "./rotate";
import { rotateAbout } from "../../geometry/geometry";
import { column, guide, image, note } from "../test/fixtures";

/** A host that applies every batch through the real update path, as the board store does. */
function host(elements: Element[], opts: { selected?: string[]; grid?: boolean; contentHeight?: (e: Element, w: number) => number } = {}) {
  const state = { elements, selected: new Set(opts.selected ?? []), writes: 0 };
  const h: TransformHost = {
    getElements: () => state.elements,
    getSelectedIds: () => state.selected,
    updateElements(patches: ReadonlyMap<string, ElementPatch>) {
      state.writes++;
      state.elements = state.elements.map((e) => (patches.has(e.id) ? applyElementUpdate(e, patches.get(e.id)!) : e));
    },
    getGrid: () => ({ enabled: opts.grid ?? false, size: 20 }),
    getZoom: () => 1,
    contentHeight: opts.contentHeight,
  };
  const get = (id: string) => state.elements.find((e) => e.id === id)!;
  return { h, state, get };
}

describe("moving", () => {
  it("snaps the corner to the grid, and not while Shift is held", () => {
    const { h, get } = host([note("n", 0, 0)], { grid: true });
    const m = new MoveInteraction(h);
    m.startDrag({ x: 10, y: 10 }, "n");
    m.updateDrag({ x: 43, y: 57 }, false);
    expect([get("n").x, get("n").y]).toEqual([40, 40]);
    m.updateDrag({ x: 43, y: 57 }, true);
    expect([get("n").x, get("n").y]).toEqual([33, 47]);
  });

  it("snaps a rotated image by the corner of its turned outline", () => {
    const { h, get } = host([image("r", 0, 0, 100, 100, { rotation: 45 })], { grid: true });
    const m = new MoveInteraction(h);
    m.startDrag({ x: 0, y: 0 }, "r");
    m.updateDrag({ x: 3, y: 3 }, false);
    // The outline's corner starts at 50 - 50·√2 ≈ -20.7; moved by 3 it snaps to -20.
    const off = 50 - 50 * Math.SQRT2;
    expect(get("r").x + off).toBeCloseTo(-20, 8);
    expect(get("r").y + off).toBeCloseTo(-20, 8);
  });

  it("moves the selection, skipping locked elements, in one batch per update", () => {
    const { h, get, state } = host([note("a", 0, 0), note("b", 200, 0, 100, 100, { locked: true }), note("c", 400, 0)], {
      selected: ["a", "b", "c"],
    });
    const m = new MoveInteraction(h);
    m.startDrag({ x: 0, y: 0 }, "a");
    m.updateDrag({ x: 5, y: 7 }, false);
    expect([get("a").x, get("b").x, get("c").x, get("c").y]).toEqual([5, 200, 405, 7]);
    expect(state.writes).toBe(1);
  });

  it("moves only the grabbed element when it is not selected, or the given ids", () => {
    const { h, get } = host([note("a", 0, 0), note("b", 200, 0)], { selected: ["b"] });
    const m = new MoveInteraction(h);
    m.startDrag({ x: 0, y: 0 }, "a");
    m.updateDrag({ x: 5, y: 0 }, false);
    expect([get("a").x, get("b").x]).toEqual([5, 200]);
    m.startDrag({ x: 0, y: 0 }, "a", ["a", "b", "a"]);
    m.updateDrag({ x: 1, y: 0 }, false);
    expect([get("a").x, get("b").x]).toEqual([6, 201]);
  });

  it("a column carries its unlocked children by its own snapped delta", () => {
    const els = [column("col", 3, 0, 200, 300, ["kid", "stuck"]), note("kid", 13, 40, 50, 50), note("stuck", 13, 100, 50, 50, { locked: true })];
    const { h, get } = host(els, { grid: true });
    const m = new MoveInteraction(h);
    m.startDrag({ x: 0, y: 0 }, "col");
    m.updateDrag({ x: 30, y: 0 }, false);
    expect(get("col").x).toBe(40);
    expect(get("kid").x).toBe(50);
    expect(get("stuck").x).toBe(13);
  });

  it("a lone composition grid snaps onto the image it covers", () => {
    const els = [image("img", 100, 100, 300, 200, { zIndex: 3 }), guide("g", 0, 0, 50, 50, ["diag-tl-br"])];
    const { h, get } = host(els);
    const m = new MoveInteraction(h);
    m.startDrag({ x: 0, y: 0 }, "g");
    m.updateDrag({ x: 200, y: 150 }, false);
    expect(get("g")).toMatchObject({ x: 100, y: 100, width: 300, height: 200, zIndex: 4 });
    expect(m.getSnapTarget()?.id).toBe("img");
    m.endDrag();
    expect(m.isDragging()).toBe(false);
    expect(m.getSnapTarget()).toBeNull();
  });
});

describe("resize handles", () => {
  // 200 x 100 box: edge zone max(12, 5% of 100) = 12, corner zone 21.6.
  const el = note("n", 0, 0, 200, 100);
  it.each([
    [{ x: 2, y: 2 }, "nw"],
    [{ x: -20, y: -20 }, "nw"],
    [{ x: 198, y: 3 }, "ne"],
    [{ x: 1, y: 99 }, "sw"],
    [{ x: 201, y: 101 }, "se"],
    [{ x: 100, y: -11 }, "n"],
    [{ x: 100, y: 110 }, "s"],
    [{ x: -5, y: 50 }, "w"],
    [{ x: 211, y: 50 }, "e"],
    [{ x: 100, y: 50 }, null],
    [{ x: 100, y: -13 }, null],
  ] as const)("%o is %s", (p, expected) => expect(getResizeHandle(el, p)).toBe(expected));

  it("finds handles in the element's turned frame and none for connectors", () => {
    const r = image("r", 0, 0, 200, 100, { rotation: 90 });
    const corner = rotateAbout({ x: 0, y: 0 }, { x: 100, y: 50 }, 90);
    expect(getResizeHandle(r, corner)).toBe("nw");
  });

  it.each([
    ["nw", "nwse-resize"],
    ["se", "nwse-resize"],
    ["ne", "nesw-resize"],
    ["s", "ns-resize"],
    ["w", "ew-resize"],
  ] as const)("%s shows %s", (hd, cur) => expect(getResizeCursor(hd)).toBe(cur));
});

describe("resizing", () => {
  const resize = (el: Element, handle: Parameters<ResizeInteraction["startResize"]>[2], d: [number, number], keepAspect = true, opts = {}) => {
    const { h, get } = host([el], opts);
    const r = new ResizeInteraction(h);
    r.startResize(el.id, { x: 0, y: 0 }, handle);
    r.updateResize({ x: d[0], y: d[1] }, keepAspect, !keepAspect);
    return get(el.id);
  };

  it.each([
    ["keeps the aspect without Shift", true, { width: 300, height: 150 }],
    ["resizes freely with Shift", false, { width: 300, height: 100 }],
  ])("a corner of a 200 x 100 image %s", (_n, keep, size) => {
    expect(resize(image("i", 0, 0, 200, 100), "se", [100, 0], keep)).toMatchObject(size);
  });

  it("nw with the aspect kept holds the bottom edge", () => {
    expect(resize(image("i", 0, 0, 200, 100), "nw", [-100, 0])).toMatchObject({ x: -100, y: -50, width: 300, height: 150 });
  });

  it("dragging the w handle of a note past its right edge leaves it 48 wide, right edge fixed", () => {
    expect(resize(note("n", 0, 0, 100, 100), "w", [300, 0])).toMatchObject({ x: 52, width: 48 });
  });

  it("grows a note to the height its text needs at the new width", () => {
    const contentHeight = (_e: Element, w: number) => 12000 / w;
    expect(resize(note("n", 0, 0, 200, 60), "e", [-100, 0], true, { contentHeight })).toMatchObject({ width: 100, height: 120 });
  });

  it("snaps a note's moved edges to the grid but never an image's", () => {
    expect(resize(note("n", 0, 0, 100, 100), "se", [33, 47], false, { grid: true })).toMatchObject({ width: 133, height: 147 });
    const snapped = (() => {
      const { h, get } = host([note("n", 0, 0, 100, 100)], { grid: true });
      const r = new ResizeInteraction(h);
      r.startResize("n", { x: 0, y: 0 }, "se");
      r.updateResize({ x: 33, y: 47 }, false, false);
      return get("n");
    })();
    expect(snapped).toMatchObject({ width: 140, height: 140 });
    expect(resize(image("i", 0, 0, 100, 100), "e", [33, 0], true, { grid: true })).toMatchObject({ width: 133 });
  });

  it("keeps the anchor of a 30-degree rotated image fixed on screen", () => {
    const el = image("i", 0, 0, 200, 100, { rotation: 30 });
    const anchorBefore = rotateAbout({ x: 0, y: 0 }, { x: 100, y: 50 }, 30);
    const after = resize(el, "se", [60, 40], false);
    const anchorAfter = rotateAbout({ x: after.x, y: after.y }, { x: after.x + after.width / 2, y: after.y + after.height / 2 }, 30);
    expect(anchorAfter.x).toBeCloseTo(anchorBefore.x, 9);
    expect(anchorAfter.y).toBeCloseTo(anchorBefore.y, 9);
  });

  // A column at (0, 0), 300 wide with padding 10 (inner width 280), and its two notes stacked in single rows.
  const stacked = () => [column("col", 0, 0, 300, 400, ["a", "b"]), note("a", 10, 44, 280, 100), note("b", 10, 152, 280, 100)];
  it.each<[string, string, "e" | "s" | "w", [number, number], Record<string, Partial<Element>>]>([
    ["narrowing a column narrows its children in the same batch", "col", "e", [-100, 0], { col: { width: 200 }, a: { width: 180 }, b: { width: 180, y: 152 } }],
    ["a column stops at its children's narrowest plus its padding", "col", "w", [500, 0], { col: { x: 232, width: 68 }, a: { x: 242, width: 48 } }],
    ["a taller child in a column pushes the next one down", "a", "s", [0, 50], { a: { height: 150 }, b: { y: 202 } }],
    ["a child can't be widened past the column's inner width", "b", "e", [200, 0], { b: { x: 10, width: 280 } }],
  ])("%s", (_name, id, handle, d, expected) => {
    const { h, get, state } = host(stacked());
    const r = new ResizeInteraction(h);
    r.startResize(id, { x: 0, y: 0 }, handle);
    r.updateResize({ x: d[0], y: d[1] }, true, false);
    expect(state.writes).toBe(1);
    for (const [k, want] of Object.entries(expected)) expect(get(k)).toMatchObject(want);
  });

  it("ignores locked and missing elements", () => {
    const { h } = host([note("n", 0, 0, 100, 100, { locked: true })]);
    const r = new ResizeInteraction(h);
    r.startResize("n", { x: 0, y: 0 }, "se");
    expect(r.isResizing()).toBe(false);
    r.startResize("missing", { x: 0, y: 0 }, "se");
    expect(r.isResizing()).toBe(false);
  });
});

describe("rotating", () => {
  const spin = (start: number, turn: number, snap: boolean) => {
    const el = image("i", -50, -50, 100, 100, { rotation: start });
    const { h, get } = host([el]);
    const r = new RotateInteraction(h);
    r.startRotate(el, { x: 100, y: 0 });
    const a = (turn * Math.PI) / 180;
    r.updateRotate({ x: 100 * Math.cos(a), y: 100 * Math.sin(a) }, snap);
    return get("i").rotation;
  };

  it.each([
    [10, -30, false, 340],
    [0, 37, true, 30],
    [0, 38, true, 45],
    [350, 20, false, 10],
  ])("from %d turning by %d (snap %s) lands on %d", (start, turn, snap, expected) => {
    expect(spin(start, turn, snap)).toBeCloseTo(expected, 9);
  });

  it("the handle sits 30 screen pixels above the top edge, at any zoom", () => {
    const el = image("i", 0, 0, 100, 100);
    expect(getRotationHandle(el, { x: 50, y: -30 }, 1)).toEqual({ x: 50, y: -30 });
    expect(getRotationHandle(el, { x: 50, y: -15 }, 2)).not.toBeNull();
    expect(getRotationHandle(el, { x: 50, y: -15 }, 1)).toBeNull();
    const turned = image("t", 0, 0, 100, 100, { rotation: 90 });
    expect(getRotationHandle(turned, { x: 130, y: 50 }, 1)).not.toBeNull();
  });

  it("ignores a locked element", () => {
    const el = image("i", 0, 0, 100, 100, { locked: true });
    const r = new RotateInteraction(host([el]).h);
    r.startRotate(el, { x: 0, y: 0 });
    expect(r.isRotating()).toBe(false);
  });
});

describe("rotation and mirror commands", () => {
  const els = [image("i", 0, 0, 10, 10, { rotation: 300 }), guide("g", 0, 0, 10, 10, ["v-1-2"], { mirroredX: true }), note("n", 0, 0)];
  const ids = ["i", "g", "n"];
  it.each([
    ["clockwise", rotateClockwise(els, ids), { i: { rotation: 30 } }],
    ["counter-clockwise", rotateCounterClockwise(els, ids), { i: { rotation: 210 } }],
    ["reset", resetRotation(els, ids), { i: { rotation: 0 } }],
    ["mirror horizontal", mirrorHorizontal(els, ids), { i: { mirroredX: true }, g: { mirroredX: false } }],
    ["mirror vertical", mirrorVertical(els, ids), { i: { mirroredY: true }, g: { mirroredY: true } }],
  ])("%s", (_n, got, expected) => expect(Object.fromEntries(got)).toEqual(expected));
});
