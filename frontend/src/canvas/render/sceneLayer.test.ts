import { describe, expect, it } from "vitest";
import type { Element } from "../../model";
import { attachedConnector, column, note } from "../test/fixtures";
import { fakeCanvas, type FakeCanvas } from "../test/fakeCanvas";
import type { FrameInput } from "./frame";
import { FaceSprites } from "./faceSprites";
import { applyViewportStep, renderTransform, type ViewState } from "../../geometry/viewport";
import { SceneLayerRenderer, scaledPlacement, uncoveredRing, ZOOM_FRAME_BUDGET_MS, ZOOM_REDRAW_BAND_PX } from "./sceneLayer";

const noSelection = new Set<string>();
/** A frame of `elements` on a 200 x 100 canvas at zoom 1, the pan at the origin, unless told otherwise. */
const frameOf = (elements: Element[], view: Partial<FrameInput["viewport"]> = {}, over: Partial<FrameInput> = {}): FrameInput => ({
  elements,
  selectedIds: noSelection,
  viewport: { zoom: 1, panX: 0, panY: 0, canvasWidth: 200, canvasHeight: 100, ...view },
  pixelRatio: 1,
  theme: "light",
  background: "#FAFAF9",
  grid: { visible: true, size: 20 },
  ...over,
});

describe("the scene layer", () => {
  const elements: Element[] = [note("a", 0, 0)];
  const input = (over: Partial<FrameInput> = {}, view: Partial<FrameInput["viewport"]> = {}): FrameInput => frameOf(elements, view, over);
  const setup = (over: Partial<FrameInput> = {}) => {
    const screen = fakeCanvas(200, 100);
    const layers: ReturnType<typeof fakeCanvas>[] = [];
    const r = new SceneLayerRenderer((w, h) => {
      const c = fakeCanvas(w, h);
      layers.push(c);
      return c.canvas;
    });
    r.draw(screen.ctx, input(over), { reuse: true });
    return { r, screen, layers };
  };

  it.each([
    ["a pan by whole pixels", true, input({}, { panX: 25 }), { reuse: true }],
    ["no change at all", true, input(), { reuse: true }],
    ["a settled frame", false, input({}, { panX: 25 }), { reuse: false }],
    ["a pan by a fraction of a pixel", false, input({}, { panX: 2.5 }), { reuse: true }],
    ["a zoom step", true, input({}, { zoom: 1.1 }), { reuse: true }],
    ["another element list", false, input({ elements: [...elements] }, { panX: 25 }), { reuse: true }],
    ["another selection", false, input({ selectedIds: new Set(["a"]) }), { reuse: true }],
    ["another theme", false, input({ theme: "dark" }), { reuse: true }],
    ["the grid turned off", false, input({ grid: { visible: false, size: 20 } }), { reuse: true }],
    ["a change outside the element list", false, input(), { reuse: true, version: 1 }],
    ["a move lifting elements (drawn over the scene kept under them)", true, input({ liftedIds: new Set(["a"]) }), { reuse: true }],
    ["a pan wider than the canvas", false, input({}, { panX: 250 }), { reuse: true }],
  ])("after the first frame, %s: the scene is moved, %s", (_name, reused, next, options) => {
    const { r, screen } = setup();
    expect(r.draw(screen.ctx, next, options).reused).toBe(reused);
  });

  // A note just past the right edge of the 200 x 100 view (board x from -100 to 100).
  const edge: Element[] = [note("edge", 120, 0, 40, 40)];
  it.each([
    ["a pan by whole pixels draws them", { panX: 5 }, { reuse: true }, 1],
    ["a zoom step (its scale is gone at the next) draws none", { zoom: 1.1 }, { reuse: true }, 0],
    ["a settled frame (a pan draws at another ratio, without shadows) draws none", { panX: 5 }, { reuse: false }, 0],
  ] as const)("between frames, the faces of the notes about to come into view: %s", (_name, view, options, ahead) => {
    const screen = fakeCanvas(200, 100);
    const made = (w: number, h: number) => fakeCanvas(w, h).canvas;
    const r = new SceneLayerRenderer(made, undefined, undefined, new FaceSprites(made));
    r.draw(screen.ctx, input({ elements: edge }), { reuse: true });
    // A pan's frame first, so that what follows it decides.
    r.draw(screen.ctx, input({ elements: edge }, { panX: 3 }), { reuse: true });
    r.draw(screen.ctx, input({ elements: edge }, view), options);
    expect(r.drawFacesAhead(Infinity)).toBe(ahead);
    expect(r.keptFaces.count).toBe(ahead);
    // Drawn once: after the next pan frame it is found kept.
    r.draw(screen.ctx, input({ elements: edge }, { ...view, panX: 6 }), { reuse: true });
    if (ahead) expect(r.drawFacesAhead(Infinity)).toBe(0);
  });

  it("moves the previous scene by the pan and shows the result on the canvas", () => {
    const { r, screen, layers } = setup();
    r.draw(screen.ctx, input({}, { panX: 25, panY: -8 }), { reuse: true });
    // The spare layer took the old one shifted left by 25 and down by 8 pixels...
    const [first, second] = layers;
    expect(second.drawn).toEqual([{ from: first.canvas, x: -25, y: 8 }]);
    // ...and the screen shows the spare, now the current layer.
    expect(screen.drawn.at(-1)).toEqual({ from: second.canvas, x: 0, y: 0 });
  });

  // Zoom 1 about the canvas centre: the old frame lands centred, scaled by the step.
  it.each([
    ["a step in", true, input({}, { zoom: 1.1 }), { reuse: true }],
    ["a step out, a thin ring uncovered", true, input({}, { zoom: 0.9 }), { reuse: true }],
    ["a step in with the pan", true, input({}, { zoom: 1.25, panX: 7.3, panY: -3.1 }), { reuse: true }],
    ["the largest step in", true, input({}, { zoom: 2 }), { reuse: true }],
    ["a step in past twice the kept scene", false, input({}, { zoom: 2.01 }), { reuse: true }],
    ["a step out past half the kept scene", false, input({}, { zoom: 0.45 }), { reuse: true }],
    ["a step out uncovering more than half the canvas", false, input({}, { zoom: 0.7 }), { reuse: true }],
    ["a step in panned off the kept scene", false, input({}, { zoom: 1.1, panX: 150 }), { reuse: true }],
    ["a settled zoom", false, input({}, { zoom: 1.1 }), { reuse: false }],
    ["a zoom with another element list", false, input({ elements: [...elements] }, { zoom: 1.1 }), { reuse: true }],
    ["a zoom with another selection", false, input({ selectedIds: new Set(["a"]) }, { zoom: 1.1 }), { reuse: true }],
    ["a zoom with a change outside the element list", false, input({}, { zoom: 1.1 }), { reuse: true, version: 1 }],
    ["a zoom at another pixel ratio", false, input({ pixelRatio: 2 }, { zoom: 1.1 }), { reuse: true }],
  ])("after the first frame, %s: the kept scene is scaled, %s", (_name, scaled, next, options) => {
    const { r, screen } = setup();
    const report = r.draw(screen.ctx, next, options);
    expect(report.scaled).toBe(scaled);
    expect(report.reused).toBe(scaled);
  });

  it("scales every step of a zoom from the last full scene, and draws a new one when the zoom goes too far, something else changes or the view settles", () => {
    const { r, screen, layers } = setup();
    const [first] = layers;
    const step = (zoom: number, options: { reuse: boolean; version?: number } = { reuse: true }) => {
      const report = r.draw(screen.ctx, input({}, { zoom }), options);
      const copies = [...layers, screen].flatMap((l) => l.drawn.splice(0)).filter((d) => d.width !== undefined);
      return { scaled: report.scaled, from: copies.map((d) => d.from), width: copies.map((d) => d.width) };
    };
    // Three steps in: each scales the first full scene, by the zoom since it.
    expect(step(1.2)).toEqual({ scaled: true, from: [first.canvas], width: [240] });
    expect(step(1.5)).toEqual({ scaled: true, from: [first.canvas], width: [300] });
    expect(step(1.9)).toEqual({ scaled: true, from: [first.canvas], width: [380] });
    // Past twice the full scene: drawn whole, and that frame is the one scaled next.
    expect(step(2.5)).toEqual({ scaled: false, from: [], width: [] });
    expect(step(3)).toEqual({ scaled: true, from: [expect.anything()], width: [240] });
    // The view did not change: the same copy again, straight onto the canvas (which alone holds the scaled scene), nothing drawn whole.
    expect(step(3)).toEqual({ scaled: true, from: [expect.anything()], width: [240] });
    // Something else changed during the zoom: whole.
    expect(step(3.3, { reuse: true, version: 1 })).toEqual({ scaled: false, from: [], width: [] });
    expect(step(3.6, { reuse: true, version: 1 })).toEqual({ scaled: true, from: [expect.anything()], width: [(3.6 / 3.3) * 200] });
    // The view settles: whole.
    expect(step(3.6, { reuse: false, version: 1 })).toEqual({ scaled: false, from: [], width: [] });
  });

  // A "copy" that leaves part of the canvas uncovered is drawn by WebKit through a layer the size of the canvas, which doubles a zoom step's cost.
  // Over an opaque background every pixel is painted over anyway (what the copy leaves, with the backdrop), so nothing is cleared first;
  // under any other the copy's own transparent pixels must not let the last frame show through.
  const steps = [
    ["a zoom step", { zoom: 0.9 }],
    ["a zoom step in", { zoom: 1.1 }],
    ["a pan", { panX: 25, panY: -8 }],
  ] as const;
  const backgrounds: [string, Partial<FrameInput>, boolean][] = [
    ["an opaque background", {}, false],
    ["an opaque background in short form", { background: "#fff" }, false],
    ["a translucent background", { background: "rgba(250, 250, 249, 0.5)" }, true],
    ["a background with an alpha digit pair", { background: "#FAFAF980" }, true],
    ["no background", { background: null }, true],
    ["see-through mode", { seeThrough: true }, true],
  ];
  it.each(steps.flatMap(([name, view]) => backgrounds.map(([bg, over, cleared]) => [name, bg, view, over, cleared] as const)))(
    "%s over %s replaces every pixel of the layer it copies into, never composited with 'copy'; cleared first: %s",
    (_name, _bg, view, over, cleared) => {
      const { r, screen, layers } = setup(over);
      for (const l of [...layers, screen]) l.calls.splice(0);
      expect(r.draw(screen.ctx, input(over, view), { reuse: true }).reused).toBe(true);
      // A zoom step is scaled straight onto the canvas, a pan into a layer.
      const into = [...layers, screen].find((l) => l.calls.some((c) => c.op === "drawImage"))!;
      const ops = into.calls.map((c) => c.op);
      const copyAt = ops.indexOf("drawImage");
      expect(into.calls[copyAt].composite).toBe("source-over");
      const clears = into.calls.slice(0, copyAt).filter((c) => c.op === "clearRect");
      expect(clears.map((c) => c.args)).toEqual(cleared ? [[0, 0, 200, 100]] : []);
    },
  );

  it("never draws a frame into the full scene it keeps for scaling, while panning or zooming", () => {
    const { r, screen, layers } = setup();
    const full = layers[0].canvas;
    let view = { zoom: 1, panX: 0, panY: 0 };
    const moves: [number, number, number][] = [[0, 0, 1.1], [10, 0, 1], [0, 5, 1], [0, 0, 0.95], [-3, 0, 1], [0, 0, 1.05]];
    for (const [dx, dy, factor] of moves) {
      view = applyViewportStep(view, { width: 200, height: 100 }, dx, dy, factor, { x: 60, y: 40 }) ?? view;
      r.draw(screen.ctx, input({}, view), { reuse: true });
      // Whatever drew into other canvases, nothing drew into the kept one since the first frame.
      expect(layers[0].drawn).toEqual([]);
    }
    expect(r.draw(screen.ctx, input({}, { ...view, zoom: view.zoom * 1.1 }), { reuse: true }).scaled).toBe(true);
    expect([...layers, screen].flatMap((l) => l.drawn).filter((d) => d.width !== undefined).at(-1)?.from).toBe(full);
  });

  it("draws straight onto the canvas when no offscreen canvas can be made", () => {
    const screen = fakeCanvas(200, 100);
    const r = new SceneLayerRenderer(() => null);
    expect(r.draw(screen.ctx, input(), { reuse: true }).reused).toBe(false);
    expect(r.draw(screen.ctx, input({}, { panX: 25 }), { reuse: true }).reused).toBe(false);
    expect(screen.drawn).toEqual([]);
  });
});

describe("the first frame of a move after a rest", () => {
  // A note wholly in view and one just past its right edge (board x from -100 to 100, y from -50 to 50).
  const elements: Element[] = [note("a", -60, -30, 50, 40), note("edge", 120, 0, 40, 40)];
  // A resting frame casts shadows, a moving one none.
  const resting = (over: Partial<FrameInput> = {}) => frameOf(elements, {}, { shadows: true, ...over });
  const moving = (view: Partial<FrameInput["viewport"]> = {}, over: Partial<FrameInput> = {}) => frameOf(elements, view, { shadows: false, ...over });
  const setup = (rest: FrameInput = resting()) => {
    const screen = fakeCanvas(200 * rest.pixelRatio, 100 * rest.pixelRatio);
    const layers: FakeCanvas[] = [];
    const r = new SceneLayerRenderer(
      (w, h) => {
        const c = fakeCanvas(w, h);
        layers.push(c);
        return c.canvas;
      },
      undefined,
      undefined,
      new FaceSprites((w, h) => fakeCanvas(w, h).canvas),
    );
    r.draw(screen.ctx, rest, { reuse: false });
    return { r, screen, layers };
  };

  it.each([
    ["a pan by whole pixels is moved from it", moving({ panX: 25, panY: -8 }), {}, { reused: true, scaled: false }],
    ["a zoom step is scaled from it", moving({ zoom: 1.1 }), {}, { reused: true, scaled: true }],
    ["a pan by a fraction of a pixel is drawn whole", moving({ panX: 2.5 }), {}, { reused: false, scaled: false }],
    ["a pan over another element list is drawn whole", moving({ panX: 25 }, { elements: [...elements] }), {}, { reused: false, scaled: false }],
    ["a pan with another selection is drawn whole", moving({ panX: 25 }, { selectedIds: new Set(["a"]) }), {}, { reused: false, scaled: false }],
    ["a pan after a change outside the element list is drawn whole", moving({ panX: 25 }), { version: 1 }, { reused: false, scaled: false }],
    ["a pan after pictures arrived is drawn whole", moving({ panX: 25 }), { pictures: 1 }, { reused: false, scaled: false }],
  ] as const)("once the scene a moving frame draws is drawn ahead at rest, %s", (_name, next, options, expected) => {
    const { r, screen } = setup();
    expect(r.prepareMoving(moving(), {}, Infinity)).toBe(true);
    const report = r.draw(screen.ctx, next, { reuse: true, ...options });
    expect({ reused: report.reused, scaled: report.scaled }).toEqual(expected);
  });

  it.each([
    ["not drawn ahead", null, false, 0],
    ["its drawing ahead given no time", 0, false, 0],
    ["its drawing ahead finished", Infinity, true, 1],
  ] as const)("the first frame of a pan, %s, is moved: %s", (_name, budget, moved, faces) => {
    const { r, screen } = setup();
    if (budget !== null) expect(r.prepareMoving(moving(), {}, budget)).toBe(moved);
    // The note past the edge has its face kept for the strips that uncover it.
    expect(r.keptFaces.count).toBe(faces);
    expect(r.draw(screen.ctx, moving({ panX: 25 }), { reuse: true }).reused).toBe(moved);
  });

  it("draws ahead into neither the scene on show nor the one kept for zooming, and the pan moves what it drew", () => {
    const { r, screen, layers } = setup();
    const shown = screen.drawn.at(-1)!.from;
    expect(r.prepareMoving(moving(), {}, Infinity)).toBe(true);
    // A resting frame shown again meanwhile (the pointer moved) shows the scene with shadows.
    expect(r.draw(screen.ctx, resting(), { reuse: false, keepUnchanged: true }).reused).toBe(true);
    expect(screen.drawn.at(-1)!.from).toBe(shown);
    r.draw(screen.ctx, moving({ panX: 25 }), { reuse: true });
    const moved = layers.flatMap((l) => l.drawn).filter((d) => d.x === -25);
    expect(moved).toHaveLength(1);
    expect(moved[0].from).not.toBe(shown);
  });

  it.each([
    ["the resting frame drew what a moving one draws (no shadows to cast)", resting({ shadows: false })],
    ["moving frames draw at another pixel ratio than the resting one", resting({ pixelRatio: 2 })],
  ])("draws no scene ahead when %s", (_name, rest) => {
    const { r, layers } = setup(rest);
    const drawnBefore = layers.map((l) => l.calls.length);
    expect(r.prepareMoving(moving(), {}, Infinity)).toBe(true);
    // Nothing but the faces (sprites of their own) was drawn into the scene's canvases.
    expect(layers.map((l) => l.calls.filter((c) => c.op === "clip").length)).toEqual(drawnBefore.map(() => 0));
  });
});

describe("where a zoom step puts the kept scene", () => {
  const size = { width: 400, height: 300 };
  it.each([
    { ratio: 1, view: { zoom: 1, panX: 0, panY: 0 }, factor: 1.1, pointer: { x: 120, y: 80 } },
    { ratio: 1, view: { zoom: 0.5, panX: 2600, panY: 1250 }, factor: 0.9, pointer: { x: 300, y: 20 } },
    { ratio: 2, view: { zoom: 0.37, panX: -812.5, panY: 91 }, factor: 1.7, pointer: { x: 7, y: 290 } },
    { ratio: 1.5, view: { zoom: 3, panX: 40, panY: -40 }, factor: 0.55, pointer: { x: 399, y: 150 } },
  ])("the board point under the pointer stays under it (ratio $ratio, zoom $view.zoom, step $factor)", ({ ratio, view, factor, pointer }) => {
    const next = applyViewportStep(view, size, 0, 0, factor, pointer) as ViewState;
    const w = size.width * ratio;
    const h = size.height * ratio;
    const at = (v: ViewState) => {
      const [scale, , , , tx, ty] = renderTransform(v, ratio, w, h);
      return { scale, tx, ty };
    };
    const p = scaledPlacement(at(view), at(next), w, h);
    // The pointer's pixel in the old frame lands on the pointer's pixel in the new one.
    const qx = pointer.x * ratio;
    const qy = pointer.y * ratio;
    expect(p.x + (qx / w) * p.width).toBeCloseTo(qx, 6);
    expect(p.y + (qy / h) * p.height).toBeCloseTo(qy, 6);
    expect(p.scale).toBeCloseTo(next.zoom / view.zoom, 12);
    expect(p.width).toBeCloseTo(w * p.scale, 6);
  });
});

describe("the ring a zoom step uncovers", () => {
  it.each([
    ["zoomed in, covering the canvas", { x: -20, y: -10, width: 240, height: 120 }, []],
    ["exactly the canvas", { x: 0, y: 0, width: 200, height: 100 }, []],
    ["zoomed out about the centre", { x: 10, y: 5, width: 180, height: 90 }, [
      { x: 0, y: 0, width: 200, height: 5 },
      { x: 0, y: 95, width: 200, height: 5 },
      { x: 0, y: 5, width: 10, height: 90 },
      { x: 190, y: 5, width: 10, height: 90 },
    ]],
    ["zoomed out about the top left corner", { x: 0, y: 0, width: 150, height: 75 }, [
      { x: 0, y: 75, width: 200, height: 25 },
      { x: 150, y: 0, width: 50, height: 75 },
    ]],
    ["edges inside pixels: those pixels are drawn again", { x: 10.4, y: 4.6, width: 179.2, height: 90.8 }, [
      { x: 0, y: 0, width: 200, height: 5 },
      { x: 0, y: 95, width: 200, height: 5 },
      { x: 0, y: 5, width: 11, height: 90 },
      { x: 189, y: 5, width: 11, height: 90 },
    ]],
    ["off the canvas", { x: 250, y: 0, width: 100, height: 100 }, [{ x: 0, y: 0, width: 200, height: 100 }]],
  ])("%s", (_name, placed, ring) => expect(uncoveredRing(placed, 200, 100)).toEqual(ring));

  it.each([
    { x: 13.5, y: 7.25, width: 150.5, height: 60.75 },
    { x: -30, y: 20, width: 180, height: 90 },
    { x: 50, y: -5, width: 170, height: 90 },
    { x: 0.2, y: 0.2, width: 199.6, height: 99.6 },
  ])("covers each pixel outside the old frame once and none inside it ($x, $y)", (placed) => {
    const ring = uncoveredRing(placed, 200, 100);
    for (let y = 0; y < 100; y++) {
      for (let x = 0; x < 200; x++) {
        const hits = ring.filter((r) => x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height).length;
        const inside = x >= placed.x && x + 1 <= placed.x + placed.width && y >= placed.y && y + 1 <= placed.y + placed.height;
        expect(hits, `pixel ${x}, ${y}`).toBe(inside ? 0 : 1);
      }
    }
  });
});

/** A renderer on a 200 x 100 screen, with every layer and overview canvas it makes kept for reading. */
function rendererKeepingCanvases() {
  const screen = fakeCanvas(200, 100);
  const made: ReturnType<typeof fakeCanvas>[] = [];
  const overviews: ReturnType<typeof fakeCanvas>[] = [];
  const r = new SceneLayerRenderer(
    (w, h) => (made.push(fakeCanvas(w, h)), made.at(-1)!.canvas),
    (w, h) => (overviews.push(fakeCanvas(w, h)), overviews.at(-1)!.canvas),
  );
  return { r, screen, made, overviews };
}

describe("a page going away", () => {
  it("gives up the pixels of every canvas the scene keeps, and the next frame makes them again", () => {
    const { r, screen, made, overviews } = rendererKeepingCanvases();
    const elements: Element[] = [note("a", 0, 0), note("b", 400, 0)];
    r.draw(screen.ctx, frameOf(elements, { zoom: 1 }), { reuse: false });
    expect(r.buildOverview(frameOf(elements, { zoom: 1 }), {}, Infinity)).toBe(true);
    expect(made.length).toBeGreaterThan(0);
    expect(overviews).toHaveLength(1);
    r.release();
    for (const c of [...made, ...overviews]) expect([c.canvas.width, c.canvas.height]).toEqual([0, 0]);
    expect(r.overviewReadyFor(frameOf(elements, { zoom: 1 }), {})).toBe(false);
    const before = made.length;
    r.draw(screen.ctx, frameOf(elements, { zoom: 1 }), { reuse: true });
    expect(made.length).toBeGreaterThan(before);
    expect(made.slice(before).every((c) => c.canvas.width === 200 && c.canvas.height === 100)).toBe(true);
    expect(r.buildOverview(frameOf(elements, { zoom: 1 }), {}, Infinity)).toBe(true);
    expect(overviews).toHaveLength(2);
  });
});

describe("zoom frames from the board overview", () => {
  const near: Element[] = [note("a", 0, 0)];
  // A note far away makes the board 100,000 units wide: the overview then has about 0.02 pixels a unit.
  const wide: Element[] = [note("a", 0, 0), note("b", 100_000, 0)];
  const input = (elements: Element[], zoom: number): FrameInput => frameOf(elements, { zoom });
  const setup = (elements: Element[], zoom: number, build = true) => {
    const { r, screen, made, overviews } = rendererKeepingCanvases();
    r.draw(screen.ctx, input(elements, zoom), { reuse: false });
    if (build) expect(r.buildOverview(input(elements, zoom), {}, Infinity)).toBe(true);
    return { r, screen, made, overviews };
  };

  it.each([
    ["below the overview's scale", true, near, 1, 0.9],
    ["far below it", true, near, 1, 0.1],
    ["in, while the kept scene covers the canvas", false, near, 1, 1.1],
    ["out, the overview enlarged less than twice", true, wide, 0.05, 0.04],
    // The kept scene, less enlarged, is scaled; only the ring it leaves comes from the overview.
    ["out, the overview enlarged more than twice", true, wide, 0.05, 0.045],
  ])("a zoom step %s is painted from it: %s", (_name, fromOverview, elements, from, to) => {
    const { r, screen } = setup(elements, from);
    const report = r.draw(screen.ctx, input(elements, to), { reuse: true });
    expect(report.fromOverview).toBe(fromOverview);
    expect(report.scaled).toBe(true);
  });

  it("keeps a long zoom sharp: a full scene is drawn for a recent view over a few frames, and the steps after it scale that one", () => {
    const screen = fakeCanvas(200, 100);
    let t = 0;
    // Each look at the clock finds 3 ms gone: a step's own painting and one band of the scene fill its budget.
    const r = new SceneLayerRenderer((w, h) => fakeCanvas(w, h).canvas, undefined, () => (t += 3));
    r.draw(screen.ctx, input(near, 1), { reuse: false });
    expect(r.buildOverview(input(near, 1), {}, Infinity)).toBe(true);
    let zoom = 1;
    const enlargements: number[] = [];
    for (let i = 0; i < 12; i++) {
      zoom *= 1.25;
      screen.drawn.splice(0);
      expect(r.draw(screen.ctx, input(near, zoom), { reuse: true }).scaled, `step ${i + 1}`).toBe(true);
      enlargements.push(screen.drawn.find((d) => d.width !== undefined)!.width! / 200);
    }
    // Scaled from the first scene alone, the last step would enlarge it 1.25^12 = 14.6 times; a redraw of
    // the three bands takes three steps here, so no step scales a scene drawn more than five steps before.
    expect(Math.max(...enlargements)).toBeLessThan(1.25 ** 5 + 0.01);
    expect(r.draw(screen.ctx, input(near, zoom), { reuse: false })).toMatchObject({ scaled: false, drawn: ["a"] });
  });

  /**
   * A renderer over a canvas `height` rows tall whose clock reads `work` (the work done so far), its
   * first frame drawn and its overview made at zoom 1 over the note, and the frame at a zoom.
   */
  const longZoom = (height: number, work: (screen: FakeCanvas, made: FakeCanvas[]) => number) => {
    const screen = fakeCanvas(200, height);
    const made: FakeCanvas[] = [];
    const r = new SceneLayerRenderer((w, h) => (made.push(fakeCanvas(w, h)), made.at(-1)!.canvas), undefined, () => work(screen, made));
    const at = (zoom: number) => frameOf(near, { zoom, canvasHeight: height });
    r.draw(screen.ctx, at(1), { reuse: false });
    expect(r.buildOverview(at(1), {}, Infinity)).toBe(true);
    return { screen, made, r, at };
  };

  // The clock counts work: each copy onto the canvas (the step's own painting) and each band of the redraw costs what the case gives.
  // Where a step has room for a band, every step draws at least one; where it has none, every other step draws one.
  it.each([
    ["cheap bands after a cheap step", 2, 1, 1],
    ["bands as costly as half the budget", 2, ZOOM_FRAME_BUDGET_MS / 2, 1],
    ["a step that fills the budget by itself", ZOOM_FRAME_BUDGET_MS, 1, 2],
    ["a step over the budget by itself", ZOOM_FRAME_BUDGET_MS + 3, 1, 2],
  ])("a long zoom with %s: each step's bands stay within its budget, and the redraw still goes on", (_name, stepCost, bandCost, stepsPerBand) => {
    const bandCount = 10;
    const bandsIn = (made: FakeCanvas[]) => made.reduce((n, m) => n + m.calls.filter((c) => c.op === "getImageData").length, 0);
    const { screen, made, r, at } = longZoom(bandCount * ZOOM_REDRAW_BAND_PX, (screen, made) => screen.drawn.length * stepCost + bandsIn(made) * bandCost);
    const bands = () => bandsIn(made);
    const perStep: number[] = [];
    const enlargements: number[] = [];
    let zoom = 1;
    for (let i = 0; i < 60; i++) {
      zoom *= 1.1;
      const [copies, before] = [screen.drawn.length, bands()];
      expect(r.draw(screen.ctx, at(zoom), { reuse: true }).scaled).toBe(true);
      const drawn = bands() - before;
      const work = (screen.drawn.length - copies) * stepCost + drawn * bandCost;
      // Over budget only by the one band a step owes when the step before it had no time for any.
      if (drawn > 0 && work > ZOOM_FRAME_BUDGET_MS) expect({ step: i, drawn, before: perStep.at(-1) }).toEqual({ step: i, drawn: 1, before: 0 });
      perStep.push(drawn);
      enlargements.push(screen.drawn.at(-1)!.width! / 200);
    }
    // The redraw never stalls: a band in every step (or every other), so no step scales a scene drawn
    // more than two redraws before it (scaled from the first scene alone, the last step would enlarge it 1.1^60 = 304 times).
    const window = perStep.slice(1).map((_, i) => perStep.slice(i + 1, i + 1 + stepsPerBand).reduce((a, b) => a + b, 0));
    expect(Math.min(...window.slice(0, -stepsPerBand))).toBeGreaterThan(0);
    expect(Math.max(...enlargements)).toBeLessThan(1.1 ** (2 * stepsPerBand * bandCount + 1) + 0.01);
  });

  it("a long zoom whose bands each cost more than the whole budget draws them in pieces that fit each step, and the redraw still ends", () => {
    const height = 10 * ZOOM_REDRAW_BAND_PX;
    // The clock counts work: 2 ms for each copy onto the canvas, and a band's rows at 20 ms a whole band
    // (a dense board zoomed out), read from the height of the strip each band is clipped to.
    const rowMs = 20 / ZOOM_REDRAW_BAND_PX;
    const rowsIn = (made: FakeCanvas[]) =>
      made.reduce((n, m) => n + m.calls.reduce((sum, c, i) => (c.op === "clip" && m.calls[i - 1]?.op === "rect" ? sum + (m.calls[i - 1].args[3] as number) : sum), 0), 0);
    const { screen, made, r, at } = longZoom(height, (screen, made) => screen.drawn.length * 2 + rowsIn(made) * rowMs);
    const rows = () => rowsIn(made);
    const before = rows();
    const work: number[] = [];
    let zoom = 1;
    for (let i = 0; i < 60; i++) {
      zoom *= 1.1;
      const [copies, drawnRows] = [screen.drawn.length, rows()];
      expect(r.draw(screen.ctx, at(zoom), { reuse: true }).scaled).toBe(true);
      work.push((screen.drawn.length - copies) * 2 + (rows() - drawnRows) * rowMs);
    }
    // The first step is sharp enough; the second draws the first band, which tells what a band costs.
    // After it no step goes over its budget, and every one draws a piece.
    expect(work[1]).toBeGreaterThan(20);
    expect(Math.max(...work.slice(2))).toBeLessThanOrEqual(ZOOM_FRAME_BUDGET_MS + 1e-9);
    expect(Math.min(...work.slice(2))).toBeGreaterThan(2);
    // The full scene of the first step's view was drawn whole, and the next one begun.
    expect(rows() - before).toBeGreaterThan(height);
  });

  it("puts the overview where the board lies in the new frame, over a fresh background", () => {
    const { r, screen, made, overviews } = setup(near, 1);
    [...made, screen].forEach((m) => m.drawn.splice(0));
    expect(r.draw(screen.ctx, input(near, 0.5), { reuse: true }).drawn).toEqual([]);
    // The note's bounds grown by 48 units put the overview's corner at board (-48, -48), one pixel a unit;
    // at zoom 0.5 about the canvas centre (100, 50) that corner lands at (76, 26), half the size.
    const copies = [...made, screen].flatMap((m) => m.drawn).filter((d) => d.from === overviews[0].canvas);
    expect(copies).toEqual([{ from: overviews[0].canvas, x: 76, y: 26, width: 98, height: 98 }]);
  });

  it("paints a ring the kept scene leaves uncovered from the overview when it is near enough in scale", () => {
    const { r, screen, made, overviews } = setup(wide, 0.04);
    const full = made[0].canvas;
    [...made, screen].forEach((m) => m.drawn.splice(0));
    // 0.036 is above the overview's 0.0204 pixels a unit, below twice it, and 0.9 of the kept scene.
    const report = r.draw(screen.ctx, input(wide, 0.036), { reuse: true });
    expect(report).toMatchObject({ scaled: true, fromOverview: true, drawn: [] });
    const sources = [...made, screen].flatMap((m) => m.drawn).map((d) => d.from);
    expect(sources.slice(0, 2)).toEqual([full, overviews[0].canvas]);
  });

  it("is not used before it is whole, nor once the elements changed; other pictures only call for a refresh", () => {
    const fresh = setup(near, 1, false);
    expect(fresh.r.draw(fresh.screen.ctx, input(near, 0.9), { reuse: true }).fromOverview).toBe(false);

    const edited = setup(near, 1);
    const after = [...near];
    edited.r.draw(edited.screen.ctx, input(after, 1), { reuse: false });
    expect(edited.r.draw(edited.screen.ctx, input(after, 0.9), { reuse: true }).fromOverview).toBe(false);

    const pictures = setup(near, 1);
    pictures.r.draw(pictures.screen.ctx, input(near, 1), { reuse: false, version: 3 });
    expect(pictures.r.overviewReadyFor(input(near, 1), { version: 3 })).toBe(false);
    expect(pictures.r.draw(pictures.screen.ctx, input(near, 0.9), { reuse: true, version: 3 }).fromOverview).toBe(true);
  });
});

describe("a scene shown again unchanged", () => {
  const elements: Element[] = [note("a", 0, 0)];
  const input = (view: Partial<FrameInput["viewport"]> = {}, over: Partial<FrameInput> = {}): FrameInput => frameOf(elements, view, over);
  const keep = { reuse: false, keepUnchanged: true };

  it.each([
    ["nothing changed", true, [[input(), keep]]],
    ["the decorations changed (a rubber band)", true, [[input({}, { rubberBand: { x: 0, y: 0, width: 10, height: 10 } }), keep]]],
    ["the view moved by whole pixels", false, [[input({ panX: 10 }), keep]]],
    ["the view zoomed", false, [[input({ zoom: 1.1 }), keep]]],
    ["something outside the element list changed", false, [[input(), { ...keep, version: 1 }]]],
    ["not asked to keep it", false, [[input(), { reuse: false }]]],
    ["the view moved and came back while moving: the settling frame is drawn whole", false, [
      [input({ panX: 10 }), { reuse: true }],
      [input(), { reuse: true }],
      [input(), keep],
    ]],
    ["after a moving frame that changed nothing: drawn whole", false, [[input(), { reuse: true }], [input(), keep]]],
    ["after a frame drawn whole again", true, [[input({ panX: 10 }), { reuse: true }], [input({ panX: 10 }), { reuse: false }], [input({ panX: 10 }), keep]]],
  ] as [string, boolean, [FrameInput, { reuse: boolean; keepUnchanged?: boolean; version?: number }][]][])(
    "after a full frame, %s: shown again, %s",
    (_name, kept, frames) => {
      const screen = fakeCanvas(200, 100);
      const r = new SceneLayerRenderer((w, h) => fakeCanvas(w, h).canvas);
      r.draw(screen.ctx, input(), { reuse: false });
      let report = r.draw(screen.ctx, ...frames[0]);
      for (const f of frames.slice(1)) report = r.draw(screen.ctx, ...f);
      expect(report.reused).toBe(kept);
      if (kept) expect(report.drawn).toEqual([]);
      else if (frames.at(-1)![1].reuse === false) expect(report.drawn).toEqual(["a"]);
    },
  );
});

describe("rectangles repainted in a scene shown again", () => {
  const frame = frameOf([note("a", -90, -40, 20, 20), note("b", 60, 20, 20, 20)]);

  it.each([
    ["one note's rectangle", [{ x: -90, y: -40, width: 20, height: 20 }], ["a"]],
    ["both", [{ x: -90, y: -40, width: 20, height: 20 }, { x: 60, y: 20, width: 20, height: 20 }], ["a", "b"]],
    ["a rectangle off the canvas", [{ x: 500, y: 0, width: 20, height: 20 }], []],
    ["none", [], []],
  ])("%s: draws what reaches into it", (_name, repaint, drawn) => {
    const screen = fakeCanvas(200, 100);
    const r = new SceneLayerRenderer((w, h) => fakeCanvas(w, h).canvas);
    r.draw(screen.ctx, frame, { reuse: false });
    expect(r.draw(screen.ctx, frame, { reuse: false, keepUnchanged: true, repaint })).toMatchObject({ reused: true, drawn });
  });

  it("draws the whole scene when it cannot be kept", () => {
    const screen = fakeCanvas(200, 100);
    const r = new SceneLayerRenderer((w, h) => fakeCanvas(w, h).canvas);
    r.draw(screen.ctx, frame, { reuse: false });
    const report = r.draw(screen.ctx, frame, { reuse: false, keepUnchanged: true, version: 1, repaint: [{ x: -90, y: -40, width: 20, height: 20 }] });
    expect(report).toMatchObject({ reused: false, drawn: ["a", "b"] });
  });
});

describe("frames of a move in progress", () => {
  const frame = (elements: Element[], lifted: string[], over: Partial<FrameInput> = {}): FrameInput =>
    frameOf(elements, {}, { grid: { visible: false, size: 20 }, liftedIds: lifted.length > 0 ? new Set(lifted) : undefined, ...over });
  const setup = (elements: Element[]) => {
    const screen = fakeCanvas(200, 100);
    const made: { canvas: HTMLCanvasElement; fills: number }[] = [];
    const r = new SceneLayerRenderer((w, h) => {
      const c = fakeCanvas(w, h);
      const entry = { canvas: c.canvas, fills: 0 };
      // Count the background fills: one per scene drawn into the canvas.
      (c.ctx as unknown as Record<string, unknown>).fillRect = (x: number, y: number, fw: number, fh: number) =>
        void (x === 0 && y === 0 && fw === w && fh === h && entry.fills++);
      made.push(entry);
      return c.canvas;
    });
    r.draw(screen.ctx, frame(elements, []), { reuse: false });
    return { r, screen, made };
  };
  const moved = (elements: Element[], id: string, dx: number) => elements.map((e) => (e.id === id ? ({ ...e, x: e.x + dx } as Element) : e));

  it("draws the scene under the lifted elements once, then only them, while the version grows with every step", () => {
    const start = [note("a", -90, -40, 20, 20), note("b", 0, 0, 20, 20), note("c", 60, 20, 20, 20)];
    const { r, screen, made } = setup(start);
    let elements = start;
    for (let step = 1; step <= 3; step++) {
      elements = moved(elements, "b", 5);
      expect(r.draw(screen.ctx, frame(elements, ["b"]), { reuse: false, version: step })).toMatchObject({ reused: true, drawn: ["b"] });
    }
    const base = made[3];
    expect(base.fills).toBe(1);
    // Another selection changes the scene under the move: drawn again.
    elements = moved(elements, "b", 5);
    r.draw(screen.ctx, frame(elements, ["b"], { selectedIds: new Set(["a"]) }), { reuse: false, version: 4 });
    expect(base.fills).toBe(2);
    // The move ends: the whole scene.
    expect(r.draw(screen.ctx, frame(elements, []), { reuse: false, version: 5 })).toMatchObject({ reused: false, drawn: ["a", "b", "c"] });
  });

  it.each([
    ["a lifted column, which keeps its place in the stacking order", [column("col", -50, -40, 60, 60, []), note("n", 40, 0, 20, 20)], "col"],
    ["a connector attached to a lifted element", [note("a", -90, -40, 20, 20), note("b", 40, 0, 20, 20), attachedConnector("k", "a", "b")], "a"],
  ])("draws the whole scene for %s", (_name, elements, id) => {
    const { r, screen } = setup(elements);
    expect(r.draw(screen.ctx, frame(moved(elements, id, 5), [id]), { reuse: false, version: 1 }).reused).toBe(false);
  });
});

describe("a pan that goes back and forth across its way", () => {
  // Notes along the bottom of a 200 x 100 view at zoom 1 (board x from -100 to 100, y from -50 to 50),
  // one of them at the right edge, where a pan to the left uncovers new columns every frame.
  const row: Element[] = [note("left", -90, 44, 20, 20), note("middle", -10, 44, 20, 20), note("right", 92, 44, 20, 20)];
  const frame = (panX: number, panY: number) => frameOf(row, { panX, panY }, { grid: { visible: false, size: 20 } });

  it.each([
    // Each step moves the view 5 px right and 4 px up or down: the bottom rows uncovered every other
    // frame are those the frame before last showed, but for the 10 px the view moved right since.
    ["down then up, from the third frame on", [[5, 4], [10, 0], [15, 4], [20, 0], [25, 4]], [["left", "middle", "right"], ["right"], ["right"], ["right"], ["right"]]],
    // A turn about uncovers columns the frame before last showed too.
    ["and turns about along its way", [[5, 0], [10, 0], [5, 0], [10, 0], [15, 0]], [["right"], ["right"], [], [], ["right"]]],
  ] as [string, [number, number][], string[][]][])(
    "%s: draws only the elements in what neither of the last two frames showed",
    (_name, views, drawn) => {
      const screen = fakeCanvas(200, 100);
      const r = new SceneLayerRenderer((w, h) => fakeCanvas(w, h).canvas);
      r.draw(screen.ctx, frame(0, 0), { reuse: false });
      const got = views.map(([panX, panY]) => {
        const f = r.draw(screen.ctx, frame(panX, panY), { reuse: true });
        expect(f.reused).toBe(true);
        return f.drawn.filter((id, i, all) => all.indexOf(id) === i).sort();
      });
      expect(got).toEqual(drawn.map((ids) => [...ids].sort()));
    },
  );
});
