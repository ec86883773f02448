import { describe, expect, it } from "vitest";
import type { Element } from "../../elements";
import { note } from "../test/fixtures";
import type { FrameInput } from "./frame";
import { SceneLayerRenderer } from "./sceneLayer";

/** A 2D context that accepts every call and records which images were drawn where. */
function fakeCanvas(width: number, height: number) {
  const drawn: { from: unknown; x: number; y: number }[] = [];
  const canvas = { width, height, getContext: () => ctx } as unknown as HTMLCanvasElement;
  const ctx: CanvasRenderingContext2D = new Proxy({ canvas } as Record<string | symbol, unknown>, {
    get(target, key) {
      if (key in target) return target[key];
      if (key === "drawImage") return (from: unknown, x: number, y: number) => void drawn.push({ from, x, y });
      if (key === "measureText") return () => ({ width: 0 });
      return () => {};
    },
    set(target, key, value) {
      target[key] = value;
      return true;
    },
  }) as unknown as CanvasRenderingContext2D;
  return { canvas, ctx, drawn };
}

describe("the scene layer", () => {
  const elements: Element[] = [note("a", 0, 0)];
  const selected = new Set<string>();
  const input = (over: Partial<FrameInput> = {}, view: Partial<FrameInput["viewport"]> = {}): FrameInput => ({
    elements,
    selectedIds: selected,
    viewport: { zoom: 1, panX: 0, panY: 0, canvasWidth: 200, canvasHeight: 100, ...view },
    pixelRatio: 1,
    theme: "light",
    background: "#FAFAF9",
    grid: { visible: true, size: 20 },
    ...over,
  });
  const setup = () => {
    const screen = fakeCanvas(200, 100);
    const layers: ReturnType<typeof fakeCanvas>[] = [];
    const r = new SceneLayerRenderer((w, h) => {
      const c = fakeCanvas(w, h);
      layers.push(c);
      return c.canvas;
    });
    r.draw(screen.ctx, input(), { reuse: true });
    return { r, screen, layers };
  };

  it.each([
    ["a pan by whole pixels", true, input({}, { panX: 25 }), { reuse: true }],
    ["no change at all", true, input(), { reuse: true }],
    ["a settled frame", false, input({}, { panX: 25 }), { reuse: false }],
    ["a pan by a fraction of a pixel", false, input({}, { panX: 2.5 }), { reuse: true }],
    ["a zoom step", false, input({}, { zoom: 1.1 }), { reuse: true }],
    ["another element list", false, input({ elements: [...elements] }, { panX: 25 }), { reuse: true }],
    ["another selection", false, input({ selectedIds: new Set(["a"]) }), { reuse: true }],
    ["another theme", false, input({ theme: "dark" }), { reuse: true }],
    ["the grid turned off", false, input({ grid: { visible: false, size: 20 } }), { reuse: true }],
    ["a change outside the element list", false, input(), { reuse: true, version: 1 }],
    ["a move lifting elements", false, input({ liftedIds: new Set(["a"]) }), { reuse: true }],
    ["a pan wider than the canvas", false, input({}, { panX: 250 }), { reuse: true }],
  ])("after the first frame, %s: the scene is moved, %s", (_name, reused, next, options) => {
    const { r, screen } = setup();
    expect(r.draw(screen.ctx, next, options).reused).toBe(reused);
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

  it("draws straight onto the canvas when no offscreen canvas can be made", () => {
    const screen = fakeCanvas(200, 100);
    const r = new SceneLayerRenderer(() => null);
    expect(r.draw(screen.ctx, input(), { reuse: true }).reused).toBe(false);
    expect(r.draw(screen.ctx, input({}, { panX: 25 }), { reuse: true }).reused).toBe(false);
    expect(screen.drawn).toEqual([]);
  });
});
