import { describe, expect, it } from "vitest";
import {
  applyViewportStep,
  boardToScreen,
  effectivePixelRatio,
  fitOrKeep,
  fitToContent,
  isFitted,
  readWheelMode,
  renderTransform,
  screenToBoard,
  wheelStep,
  WHEEL_ZOOM_IN,
  WHEEL_ZOOM_OUT,
  zoomIn,
  zoomOut,
} from "./viewport";
import { CreationStagger } from "../canvas/viewport/creationPosition";
import { GestureScale, PinchTracker } from "../canvas/viewport/pinch";
import { ViewportMemory } from "../canvas/viewport/viewportMemory";

const rect = { left: 10, top: 20, width: 800, height: 600 };
const canvas = { width: 800, height: 600 };

describe("coordinates", () => {
  it.each([
    [{ zoom: 1, panX: 0, panY: 0 }, 410, 320, 0, 0],
    [{ zoom: 2, panX: 100, panY: -50 }, 430, 300, 110, -60],
    [{ zoom: 0.5, panX: 0, panY: 0 }, 10, 20, -800, -600],
  ])("screen and board points convert both ways at %o", (vp, sx, sy, bx, by) => {
    expect(screenToBoard(sx, sy, vp, rect)).toEqual({ x: bx, y: by });
    expect(boardToScreen(bx, by, vp, rect)).toEqual({ x: sx, y: sy });
  });

  it("renders with scale zoom x ratio and the pan point at the centre", () => {
    expect(renderTransform({ zoom: 2, panX: 10, panY: 5 }, 2, 1600, 1200)).toEqual([4, 0, 0, 4, 760, 580]);
  });
});

describe("wheel", () => {
  const ev = (deltaY: number, extra: Partial<{ deltaX: number; deltaMode: number; ctrlKey: boolean }> = {}) => ({
    deltaX: 0,
    deltaY,
    deltaMode: 0,
    ctrlKey: false,
    ...extra,
  });
  it.each([
    ["ctrl clamps the delta to 20", ev(100, { ctrlKey: true }), "zoom", { dx: 0, dy: 0, factor: Math.exp(-0.2) }],
    ["ctrl small delta", ev(-5, { ctrlKey: true }), "zoom", { dx: 0, dy: 0, factor: Math.exp(0.05) }],
    ["zoom mode down", ev(3), "zoom", { dx: 0, dy: 0, factor: 0.9 }],
    ["zoom mode up, line units", ev(-1, { deltaMode: 1 }), "zoom", { dx: 0, dy: 0, factor: 1.1 }],
    ["zoom mode horizontal", ev(0, { deltaX: 30 }), "zoom", null],
    ["ctrl without vertical delta", ev(0, { ctrlKey: true, deltaX: 4 }), "zoom", null],
    ["pan mode", ev(20, { deltaX: 10 }), "pan", { dx: -10, dy: -20, factor: 1 }],
    ["pan mode pages", ev(1, { deltaMode: 2 }), "pan", { dx: -0, dy: -400, factor: 1 }],
    ["pan mode no delta", ev(0), "pan", null],
    ["non-finite", ev(NaN), "zoom", null],
  ] as const)("%s", (_n, e, mode, expected) => {
    const got = wheelStep(e, mode);
    if (expected === null) expect(got).toBeNull();
    else {
      expect(got!.dx).toBeCloseTo(expected.dx);
      expect(got!.dy).toBeCloseTo(expected.dy);
      expect(got!.factor).toBeCloseTo(expected.factor, 12);
    }
  });

  it("pan mode at zoom 2 moves the pan by half the screen delta", () => {
    const s = wheelStep(ev(20, { deltaX: 10 }), "pan")!;
    expect(applyViewportStep({ zoom: 2, panX: 0, panY: 0 }, canvas, s.dx, s.dy, s.factor, { x: 0, y: 0 })).toEqual({
      zoom: 2,
      panX: 5,
      panY: 10,
    });
  });

  it.each(["pan", "zoom", "other", undefined])("reads the wheel mode %s", (m) =>
    expect(readWheelMode(m)).toBe(m === "pan" ? "pan" : "zoom"),
  );
});

describe("viewport step", () => {
  it("keeps the board point under the pointer while zooming", () => {
    const vp = { zoom: 1.3, panX: 40, panY: -25 };
    const pointer = { x: 620, y: 110 };
    const before = screenToBoard(pointer.x, pointer.y, vp, { left: 0, top: 0, ...canvas });
    const next = applyViewportStep(vp, canvas, 0, 0, 1.1, pointer)!;
    const after = screenToBoard(pointer.x, pointer.y, next, { left: 0, top: 0, ...canvas });
    expect(after.x).toBeCloseTo(before.x, 9);
    expect(after.y).toBeCloseTo(before.y, 9);
  });

  it.each([
    ["at the zoom limit", { zoom: 5, panX: 0, panY: 0 }, 0, 0, 1.1],
    ["non-finite delta", { zoom: 1, panX: 0, panY: 0 }, NaN, 0, 1],
    ["factor 0", { zoom: 1, panX: 0, panY: 0 }, 0, 0, 0],
    ["zoom 0", { zoom: 0, panX: 0, panY: 0 }, 5, 0, 1],
  ])("writes nothing %s", (_n, vp, dx, dy, f) => {
    expect(applyViewportStep(vp, canvas, dx, dy, f, { x: 400, y: 300 })).toBeNull();
  });

  it("clamps the pan however far it is dragged", () => {
    expect(applyViewportStep({ zoom: 0.1, panX: 0, panY: 0 }, canvas, -1e9, 1e9, 1, { x: 0, y: 0 })).toEqual({
      zoom: 0.1,
      panX: 100_000,
      panY: -100_000,
    });
  });

  it("zoom buttons multiply by 1.2 within the limits", () => {
    expect(zoomIn(1)).toBeCloseTo(1.2);
    expect(zoomIn(4.5)).toBe(5);
    expect(zoomOut(0.11)).toBe(0.1);
  });

  // A fit may leave a large board at a zoom under the minimum (0.049 for 200
  // pictures); a step out from there used to jump in to 0.1, and a step in
  // to 0.1 as well. Steps now go no further out than the fit.
  const FIT = 0.049;
  const wheelFrom = (z: number, factor: number) => applyViewportStep({ zoom: z, panX: 0, panY: 0 }, canvas, 0, 0, factor, { x: 400, y: 300 }, FIT)?.zoom ?? z;
  it.each([
    ["a wheel step out, at the fit", () => wheelFrom(FIT, WHEEL_ZOOM_OUT), FIT],
    ["a wheel step in, at the fit", () => wheelFrom(FIT, WHEEL_ZOOM_IN), FIT * 1.1],
    ["a wheel step out, above the fit", () => wheelFrom(0.0713, WHEEL_ZOOM_OUT), 0.0713 * 0.9],
    ["a wheel step out, just above the fit", () => wheelFrom(0.052, WHEEL_ZOOM_OUT), FIT],
    ["the zoom-out button, at the fit", () => zoomOut(FIT, FIT), FIT],
    ["the zoom-out button, above the fit", () => zoomOut(0.0713, FIT), 0.0713 / 1.2],
    ["the zoom-in button, at the fit", () => zoomIn(FIT, FIT), FIT * 1.2],
    ["a step out from under the fit (the board grew since)", () => applyViewportStep({ zoom: 0.03, panX: 0, panY: 0 }, canvas, 0, 0, WHEEL_ZOOM_OUT, { x: 400, y: 300 }, 0.1)?.zoom ?? 0.03, 0.03],
  ])("on a board whose fit lies under the minimum, %s", (_n, step, expected) => {
    expect(step()).toBeCloseTo(expected, 9);
  });

  it("the minimum still holds for a view above it", () => {
    expect(applyViewportStep({ zoom: 0.105, panX: 0, panY: 0 }, canvas, 0, 0, WHEEL_ZOOM_OUT, { x: 400, y: 300 })?.zoom).toBe(0.1);
    expect(zoomOut(0.1)).toBe(0.1);
  });
});

describe("fit to content", () => {
  it.each([
    ["a small element is not magnified", [{ x: 0, y: 0, width: 100, height: 100 }], 800, 600, { zoom: 1, panX: 50, panY: 50 }],
    ["wide content", [{ x: 0, y: 0, width: 10_000, height: 10 }], 800, 600, { zoom: 0.064, panX: 5000, panY: 5 }],
    ["a point-sized element", [{ x: 7, y: 9, width: 0, height: 0 }], 800, 600, { zoom: 1, panX: 7, panY: 9 }],
  ])("%s", (_n, boxes, w, h, expected) => {
    const fit = fitToContent(boxes, w, h)!;
    expect(fit.zoom).toBeCloseTo(expected.zoom, 9);
    expect(fit.panX).toBeCloseTo(expected.panX, 9);
    expect(fit.panY).toBeCloseTo(expected.panY, 9);
  });

  it.each([
    ["an empty board", [], 800, 600],
    ["a canvas 0 wide", [{ x: 0, y: 0, width: 100, height: 100 }], 0, 600],
    ["a canvas 0 high", [{ x: 0, y: 0, width: 100, height: 100 }], 800, 0],
    ["a NaN canvas", [{ x: 0, y: 0, width: 100, height: 100 }], NaN, 600],
  ])("gives nothing for %s, so the current view is kept", (_n, boxes, w, h) => {
    expect(fitToContent(boxes, w, h)).toBeNull();
  });

  it("fit to content keeps the current view on an unmeasured canvas and goes to the origin on an empty board", () => {
    const vp = { zoom: 2, panX: 30, panY: 40, canvasWidth: 0, canvasHeight: 600 };
    const box = [{ x: 0, y: 0, width: 100, height: 100 }];
    expect(fitOrKeep(box, vp)).toEqual({ zoom: 2, panX: 30, panY: 40 });
    expect(fitOrKeep([], vp)).toEqual({ zoom: 1, panX: 0, panY: 0 });
    expect(fitOrKeep(box, { ...vp, canvasWidth: 800 })).toEqual({ zoom: 1, panX: 50, panY: 50 });
  });

  it("counts as fitted within 0.001, and an empty board at the origin", () => {
    const fit = { zoom: 0.5, panX: 10, panY: 20 };
    expect(isFitted({ zoom: 0.5005, panX: 10.001, panY: 19.9995 }, fit)).toBe(true);
    expect(isFitted({ zoom: 0.502, panX: 10, panY: 20 }, fit)).toBe(false);
    expect(isFitted({ zoom: 1, panX: 0, panY: 0 }, null)).toBe(true);
  });
});

describe("pixel ratio", () => {
  it.each([
    [3, 2],
    [0.5, 1],
    [1.5, 1.5],
    [NaN, 1],
    [0, 1],
    [undefined, 1],
  ])("device ratio %s draws at %s", (r, e) => expect(effectivePixelRatio(r)).toBe(e));
});

describe("creation position", () => {
  it("staggers by 30 up to 300 while the base stays, and restarts when it moves away", () => {
    const s = new CreationStagger();
    const mouse = { x: 100, y: 200, isInViewport: true };
    const got = Array.from({ length: 12 }, () => s.next(mouse, { x: 0, y: 0 }));
    expect(got.slice(0, 3)).toEqual([
      { x: 100, y: 200 },
      { x: 130, y: 230 },
      { x: 160, y: 260 },
    ]);
    expect(got[10]).toEqual({ x: 400, y: 500 });
    expect(got[11]).toEqual({ x: 400, y: 500 });
    expect(s.next({ x: 100, y: 260, isInViewport: true }, { x: 0, y: 0 })).toEqual({ x: 100, y: 260 });
  });

  it("uses the viewport centre when the pointer is off the canvas, with non-finite parts as 0", () => {
    const s = new CreationStagger();
    expect(s.next({ x: 5, y: 5, isInViewport: false }, { x: NaN, y: 40 })).toEqual({ x: 0, y: 40 });
  });
});

describe("pinch", () => {
  const p = (x: number, y: number) => ({ x, y });
  it("accumulates a slow pinch until it passes 3%", () => {
    const t = new PinchTracker();
    t.begin(p(0, 0), p(100, 0));
    expect(t.move(p(0, 0), p(102, 0))!.factor).toBe(1);
    const s = t.move(p(0, 0), p(104, 0))!;
    expect(s.factor).toBeCloseTo(Math.pow(1.04, 0.6), 12);
    // The reference moved on to 104.
    expect(t.move(p(0, 0), p(106, 0))!.factor).toBe(1);
  });

  it("pans by the centre's movement and waits for 4 pixels before it starts", () => {
    const t = new PinchTracker();
    t.begin(p(0, 0), p(2, 0));
    expect(t.move(p(0, 0), p(3, 0))).toBeNull();
    expect(t.move(p(0, 0), p(10, 0))).toBeNull(); // starts here
    const s = t.move(p(10, 10), p(20, 10))!;
    expect([s.dx, s.dy, s.factor]).toEqual([10, 10, 1]);
  });

  it("gesture events apply the ratio to the previous scale", () => {
    const g = new GestureScale();
    g.start();
    expect(g.change(1.5)).toBe(1.5);
    expect(g.change(3)).toBe(2);
    expect(g.change(NaN)).toBeNull();
  });
});

describe("per-board viewport memory", () => {
  it("restores a remembered view over the file's, keeping the current canvas size", () => {
    const m = new ViewportMemory();
    const current = { zoom: 2, panX: 3, panY: 4, canvasWidth: 1000, canvasHeight: 700 };
    m.remember("A", current);
    expect(m.viewportFor("A", { zoom: 1, panX: 0, panY: 0 }, { ...current, canvasWidth: 900 })).toEqual({ ...current, canvasWidth: 900 });
    expect(m.viewportFor("B", { zoom: 0.5, panX: 1, panY: 1 }, current)).toMatchObject({ zoom: 0.5, canvasWidth: 1000 });
    expect(m.viewportFor("C", null, current)).toMatchObject({ zoom: 1, panX: 0, panY: 0 });
    m.clear();
    expect(m.viewportFor("A", null, current).zoom).toBe(1);
  });
});
