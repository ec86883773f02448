import { describe, expect, it, vi } from "vitest";
import { bumpFontGeneration, contrastTextColor, elementOpacity, fontString, truncateText, wrapWords, wrapWordsBreaking } from "../../draw/text";
import { RenderScheduler, type FrameClock } from "./scheduler";
import { computeShadowCasters } from "./shadows";
import { drawOrder, drawScene, visibleElements, type FrameInput } from "./frame";
import { fakeCanvas } from "../test/fakeCanvas";
import { canvasBackground, CANVAS_THEMES } from "../../draw/theme";
import { LruCache } from "../../draw/lru";
import { freeConnector, guide, image, note, swatch } from "../test/fixtures";
import type { Element } from "../../model";

/** Every UTF-16 unit is 10 wide, so widths are easy to reason about. */
const measurer = (font = "normal 400 16px Inter, sans-serif") => {
  const ctx = { font, measureText: vi.fn((t: string) => ({ width: t.length * 10 })) };
  return ctx;
};

describe("text primitives", () => {
  it.each([
    ["", 100, [""]],
    ["a\n\nb", 100, ["a", "", "b"]],
    ["one two three", 70, ["one two", "three"]],
    ["enormousword x", 50, ["enormousword", "x"]],
  ])("wrapWords(%j, %d)", (text, width, lines) => expect(wrapWords(measurer(), text, width)).toEqual(lines));

  it("breaking wrap splits a long word between grapheme clusters and never inside one", () => {
    const family = "👨‍👩‍👧"; // one cluster of 8 UTF-16 units
    expect(wrapWordsBreaking(measurer(), "abcdefgh", 30)).toEqual(["abc", "def", "gh"]);
    const lines = wrapWordsBreaking(measurer(), `${family}${family}`, 50);
    expect(lines).toEqual([family, family]);
  });

  it.each([
    ["fits", "hello", 50, "hello"],
    ["six characters and an ellipsis", "abcdefghijkl", 90, "abcdef..."],
    ["narrower than the ellipsis", "abcdefghijkl", 20, "..."],
  ])("truncateText: %s", (_n, text, width, out) => expect(truncateText(measurer(), text, width)).toBe(out));

  it("caches layouts, and measures again after the fonts finished loading", () => {
    const ctx = measurer("normal 400 17px Cached");
    wrapWords(ctx, "cache me please", 60);
    const calls = ctx.measureText.mock.calls.length;
    wrapWords(ctx, "cache me please", 60.2);
    expect(ctx.measureText.mock.calls.length).toBe(calls);
    bumpFontGeneration();
    wrapWords(ctx, "cache me please", 60);
    expect(ctx.measureText.mock.calls.length).toBeGreaterThan(calls);
  });

  it.each([
    [16, false, false, undefined, "normal 400 16px Inter, sans-serif"],
    [12, true, true, "Outfit", "italic 700 12px Outfit"],
  ])("fontString(%d, %s, %s, %s)", (size, b, i, fam, out) => expect(fontString(size, b, i, fam)).toBe(out));

  it.each([
    ["#FFFFFF", "#000000"],
    ["#fff", "#000000"],
    ["#1A1A1A", "#ffffff"],
    ["#F2DD9D", "#000000"],
    ["nope", "#ffffff"],
  ])("contrastTextColor(%s) is %s", (c, out) => expect(contrastTextColor(c)).toBe(out));

  it.each([
    [undefined, 1],
    [null, 1],
    [NaN, 1],
    [1.5, 1],
    [-1, 0],
    [0.4, 0.4],
  ])("elementOpacity(%s) is %s", (o, out) => expect(elementOpacity({ opacity: o as number })).toBe(out));
});

describe("render scheduling", () => {
  const clock = () => {
    const queue = new Map<number, () => void>();
    let next = 1;
    const c: FrameClock & { flush(): void; size(): number } = {
      request: (cb) => (queue.set(next, cb), next++),
      cancel: (h) => void queue.delete(h),
      flush() {
        const cbs = [...queue.values()];
        queue.clear();
        cbs.forEach((cb) => cb());
      },
      size: () => queue.size,
    };
    return c;
  };

  it("draws once per frame however many requests arrive", () => {
    const c = clock();
    const draw = vi.fn();
    const s = new RenderScheduler(draw, c);
    s.requestRender();
    s.requestRender();
    s.requestRender();
    expect(c.size()).toBe(1);
    c.flush();
    expect(draw).toHaveBeenCalledTimes(1);
  });

  it("view-only requests share the frame and leave the scene version alone", () => {
    const c = clock();
    const seen: number[] = [];
    const s = new RenderScheduler(() => seen.push(s.sceneVersion), c);
    s.requestViewFrame();
    s.requestViewFrame();
    c.flush();
    s.requestViewFrame();
    s.requestRender();
    expect(c.size()).toBe(1);
    c.flush();
    expect(seen).toEqual([0, 1]);
  });

  it("a request during a draw gets exactly one more frame", () => {
    const c = clock();
    let s: RenderScheduler;
    const draw = vi.fn(() => {
      if (draw.mock.calls.length === 1) {
        s.requestRender();
        s.requestRender();
      }
    });
    s = new RenderScheduler(draw, c);
    s.requestRender();
    c.flush();
    expect(c.size()).toBe(1);
    c.flush();
    expect(draw).toHaveBeenCalledTimes(2);
    expect(c.size()).toBe(0);
  });

  it("drawNow drops the pending frame and cancel stops it", () => {
    const c = clock();
    const draw = vi.fn();
    const s = new RenderScheduler(draw, c);
    s.requestRender();
    s.drawNow();
    c.flush();
    expect(draw).toHaveBeenCalledTimes(1);
    s.requestRender();
    s.cancel();
    c.flush();
    expect(draw).toHaveBeenCalledTimes(1);
  });
});

describe("shadow casters", () => {
  it("an element on top of a lower one casts; the lower one and separate ones do not", () => {
    const els = [image("img", 0, 0, 300, 300), note("on", 250, 250, 100, 100, { zIndex: 2 }), note("a", 1000, 0, 100, 100, { zIndex: 3 }), note("b", 1200, 0, 100, 100, { zIndex: 4 })];
    expect([...computeShadowCasters(els)]).toEqual(["on"]);
    expect(computeShadowCasters(els)).toBe(computeShadowCasters(els));
  });

  it("composition grids and drawings never cast nor make others cast", () => {
    const els = [guide("g", 0, 0, 500, 500, ["diag-tl-br"]), note("n", 10, 10, 50, 50, { zIndex: 1 }), guide("g2", 0, 0, 100, 100, [], { zIndex: 5 })];
    expect(computeShadowCasters(els).size).toBe(0);
  });

  it("finds overlaps across cell boundaries and with huge elements", () => {
    const els = [note("big", -4000, -4000, 10_000, 10_000), note("small", 5000, 5000, 10, 10, { zIndex: 1 }), note("edge", 250, 0, 10, 10, { zIndex: 2 }), note("edge2", 258, 0, 10, 10, { zIndex: 3 })];
    expect([...computeShadowCasters(els)].sort()).toEqual(["edge", "edge2", "small"]);
  });
});

describe("frame composition", () => {
  const vp = { zoom: 1, panX: 0, panY: 0, canvasWidth: 800, canvasHeight: 600 };
  it("culls elements outside the view, keeping one whose title bar alone reaches in", () => {
    const els = [
      note("in", 0, 0),
      note("out", 1000, 0),
      swatch("titled", 0, 345, 80, 80, { title: "Caption" }),
      swatch("untitled", 100, 345, 80, 80),
    ];
    const lookup = (id: string) => els.find((e) => e.id === id);
    expect(visibleElements(els, vp, lookup).map((e) => e.id)).toEqual(["in", "titled"]);
    expect(visibleElements(els, { ...vp, canvasWidth: 0 }, lookup)).toHaveLength(4);
  });

  it("draws by zIndex with list order for ties, lifting moved elements above all but columns", () => {
    const els = [note("a", 0, 0, 10, 10, { zIndex: 2 }), note("b", 0, 0, 10, 10, { zIndex: 1 }), note("c", 0, 0, 10, 10, { zIndex: 1 })];
    expect(drawOrder(els, undefined).map((e) => e.id)).toEqual(["b", "c", "a"]);
    expect(drawOrder(els, new Set(["b"])).map((e) => e.id)).toEqual(["c", "a", "b"]);
  });

  it("takes the board's background for the theme, then the setting, then the default", () => {
    expect(canvasBackground("dark", { light: "#fff", dark: "#000" }, "#111")).toBe("#000");
    expect(canvasBackground("light", { light: " ", dark: "#000" }, "#eee")).toBe("#eee");
    expect(canvasBackground("light", undefined, undefined)).toBe("#FAFAF9");
    expect(CANVAS_THEMES.light.selectionBackground).toBe("rgba(44, 122, 123, 0.15)");
  });

  it("the layout cache evicts the least recently used entry", () => {
    const c = new LruCache<string, number>(2);
    c.set("a", 1);
    c.set("b", 2);
    c.get("a");
    c.set("c", 3);
    expect([c.has("a"), c.has("b"), c.has("c")]).toEqual([true, false, true]);
  });
});

/** A frame of `elements` at pixel ratio 1 in the light theme, without the grid unless `over` shows it. */
const frameInput = (elements: Element[], viewport: FrameInput["viewport"], over: Partial<FrameInput> = {}): FrameInput => ({
  elements,
  selectedIds: new Set(),
  viewport,
  pixelRatio: 1,
  theme: "light",
  background: "#FAFAF9",
  grid: { visible: false, size: 20 },
  ...over,
});

describe("the grid in a strip", () => {
  // 200 x 100 device pixels, zoom 2 about the origin: a grid line every 40 pixels.
  const frame = frameInput([], { zoom: 2, panX: 0, panY: 0, canvasWidth: 200, canvasHeight: 100 }, { grid: { visible: true, size: 20 } });
  /** The grid lines a call strokes, in device pixels: vertical ones by x, horizontal ones by y, with their ends. */
  const linesOf = (strip?: { x: number; y: number; width: number; height: number }) => {
    const c = fakeCanvas(200, 100);
    let transform = [1, 0, 0, 1, 0, 0];
    const lines: { vertical: boolean; at: number; from: number; to: number }[] = [];
    let start: [number, number] | null = null;
    drawScene(new Proxy(c.ctx, {
      get(target, key) {
        if (key === "setTransform") return (...m: number[]) => (transform = m);
        if (key === "moveTo") return (x: number, y: number) => (start = [x, y]);
        if (key === "lineTo") {
          return (x: number, y: number) => {
            const [a, , , d, e, f] = transform;
            const [x0, y0] = start!;
            lines.push(x === x0 ? { vertical: true, at: a * x + e, from: d * y0 + f, to: d * y + f } : { vertical: false, at: d * y + f, from: a * x0 + e, to: a * x + e });
          };
        }
        return Reflect.get(target, key);
      },
    }) as CanvasRenderingContext2D, frame, strip);
    return lines;
  };

  it.each([
    ["a column", { x: 130, y: 0, width: 30, height: 100 }],
    ["a row", { x: 0, y: 70, width: 200, height: 12 }],
    ["a corner", { x: 0, y: 0, width: 24, height: 14 }],
  ])("strokes, for %s, every line of the whole frame that reaches into it and none far from it", (_name, strip) => {
    const whole = linesOf();
    const part = linesOf(strip);
    const inStrip = (l: { vertical: boolean; at: number }) =>
      l.vertical ? l.at >= strip.x - 1 && l.at <= strip.x + strip.width + 1 : l.at >= strip.y - 1 && l.at <= strip.y + strip.height + 1;
    const key = (l: { vertical: boolean; at: number }) => `${l.vertical ? "x" : "y"}${l.at}`;
    expect(whole.filter(inStrip).length).toBeGreaterThan(0);
    // Every line the whole frame shows in the strip is there, across the strip's whole extent...
    for (const l of whole.filter(inStrip)) {
      const same = part.find((p) => key(p) === key(l));
      expect(same).toBeDefined();
      const [lo, hi] = l.vertical ? [strip.y, strip.y + strip.height] : [strip.x, strip.x + strip.width];
      expect(Math.min(same!.from, same!.to)).toBeLessThanOrEqual(lo);
      expect(Math.max(same!.from, same!.to)).toBeGreaterThanOrEqual(hi);
    }
    // ...and nothing is stroked more than a few pixels outside it.
    for (const l of part) {
      const [lo, hi] = l.vertical ? [strip.x, strip.x + strip.width] : [strip.y, strip.y + strip.height];
      expect(l.at).toBeGreaterThanOrEqual(lo - 5);
      expect(l.at).toBeLessThanOrEqual(hi + 5);
    }
  });
});

describe("the elements a strip draws", () => {
  // 400 x 300 device pixels at zoom 1 about the origin: board x is device x - 200, board y is device y - 150.
  const column = { x: 300, y: 0, width: 10, height: 300 }; // board x 100 to 110
  const row = { x: 0, y: 250, width: 400, height: 10 }; // board y 100 to 110
  const words = Array.from({ length: 20 }, () => "word").join(" ");
  const under = swatch("under", 0, 0, 100, 100, { zIndex: -1 });
  const titled = (e: Element, title: string) => ({ ...e, title }) as Element;
  const withBody = (e: Element, content: string) => ({ ...e, content }) as Element;
  it.each([
    { name: "a swatch 20 units short of it", elements: [swatch("e", 0, 0)], strip: column, shadows: false, drawn: false },
    { name: "a swatch whose frame line reaches it", elements: [swatch("e", 17, 0)], strip: column, shadows: false, drawn: true },
    { name: "a shadow-casting swatch 10 units short of it", elements: [under, swatch("e", 10, 0)], strip: column, shadows: false, drawn: false },
    { name: "the same swatch's shadow", elements: [under, swatch("e", 10, 0)], strip: column, shadows: true, drawn: true },
    { name: "a note 20 units short of it", elements: [note("e", 0, 0, 80, 60)], strip: column, shadows: false, drawn: false },
    { name: "a note whose title runs past its box into it", elements: [titled(note("e", 0, 0, 80, 60), "A long title here")], strip: column, shadows: false, drawn: true },
    { name: "a note above it with a short body", elements: [withBody(note("e", -100, 0, 200, 60), "word")], strip: row, shadows: false, drawn: false },
    { name: "a note above it whose body runs below its box into it", elements: [withBody(note("e", -100, 0, 200, 60), words)], strip: row, shadows: false, drawn: true },
    { name: "a turned titled swatch whose label swings into it", elements: [swatch("e", 0, 0, 80, 80, { title: "Blue", rotation: 90 })], strip: column, shadows: false, drawn: true },
    { name: "a turned titled picture whose label stays over its unturned box", elements: [image("e", 0, 20, 80, 60, { title: "Photo", rotation: 90 })], strip: column, shadows: false, drawn: false },
    { name: "a turned picture whose corner swings into it", elements: [image("e", 0, 0, 90, 60, { rotation: 45 })], strip: column, shadows: false, drawn: true },
    { name: "a connector within the culling margin (its line may reach anywhere)", elements: [freeConnector("e", [0, 0], [70, 0])], strip: column, shadows: false, drawn: true },
  ])(
    "$name: drawn $drawn",
    ({ elements, strip, shadows, drawn }) => {
      const c = fakeCanvas(400, 300);
      // Every UTF-16 unit is 10 wide.
      const ctx = new Proxy(c.ctx, { get: (t, k) => (k === "measureText" ? (s: string) => ({ width: s.length * 10 }) : Reflect.get(t, k)) }) as CanvasRenderingContext2D;
      const input = frameInput(elements, { zoom: 1, panX: 0, panY: 0, canvasWidth: 400, canvasHeight: 300 }, { shadows });
      expect(drawScene(ctx, input, strip).includes("e")).toBe(drawn);
    },
  );
});
