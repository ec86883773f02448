import { describe, expect, it, vi } from "vitest";
import { flushPromises } from "../test/fakeBridge";
import { EXTERNAL_NOTICE, ProgressiveImageLoader, type LoaderImageElement, type LoaderInput } from "./progressiveLoader";

const MIB = 1024 * 1024;
const budgets = { full: 256 * MIB, thumbnail: 128 * MIB, main: 256 * MIB, mip: 64 * MIB };

function fakeImage(src: string, size = 100): HTMLImageElement {
  return { src, naturalWidth: size, naturalHeight: size } as unknown as HTMLImageElement;
}

function harness(load?: (src: string) => Promise<HTMLImageElement | null>) {
  const loads: string[] = [];
  const frames: Array<() => void> = [];
  const notices = { warning: vi.fn(), error: vi.fn() };
  const logger = { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() };
  const mips = { invalidateMips: vi.fn() };
  let now = 0;
  const render = vi.fn();
  const loader = new ProgressiveImageLoader({
    load: async (src) => {
      loads.push(src);
      return load ? load(src) : fakeImage(src);
    },
    notices,
    logger,
    now: () => now,
    requestFrame: (cb) => frames.push(cb),
    cancelFrame: vi.fn(),
    onRender: render,
    budgets,
    mips,
  });
  return {
    loader,
    loads,
    notices,
    logger,
    mips,
    render,
    advance: (ms: number) => (now += ms),
    runFrames: () => frames.splice(0).forEach((cb) => cb()),
  };
}

const img = (id: string, extra: Partial<LoaderImageElement> = {}): LoaderImageElement => ({
  id,
  type: "image",
  x: 0,
  y: 0,
  width: 200,
  height: 150,
  src: `${id}.png`,
  ...extra,
});

const view = { zoom: 1, panX: 0, panY: 0, canvasWidth: 1000, canvasHeight: 800 };

function input(elements: LoaderImageElement[], extra: Partial<LoaderInput> = {}): LoaderInput {
  return { elements, zoom: 1, selectedIds: new Set(), viewport: view, pixelRatio: 1, boardId: "b1", ...extra };
}

describe("ProgressiveImageLoader", () => {
  it("loads only the thumbnail of an image drawn small, and draws it in place of the full file", async () => {
    const h = harness();
    const el = img("a", { thumbnailSrc: "a_thumb.webp" });
    h.loader.update(input([el]));
    await flushPromises();
    expect(h.loads).toEqual(["a_thumb.webp"]);
    expect(h.loader.getImageForElement(el)?.src).toBe("a_thumb.webp");
    expect(h.loader.isFullImageLoaded(el)).toBe(false);
    h.runFrames();
    expect(h.render).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["drawn larger than 672 device pixels", { zoom: 4 }, {}],
    ["on a display with twice the pixels", { zoom: 2, pixelRatio: 2 }, {}],
    ["selected", { selectedIds: new Set(["a"]) }, {}],
  ])("loads the full file when %s", async (_name, extra, elExtra) => {
    const h = harness();
    const el = img("a", { thumbnailSrc: "a_thumb.webp", ...elExtra });
    h.loader.update(input([el], extra as Partial<LoaderInput>));
    await flushPromises();
    expect(h.loads.sort()).toEqual(["a.png", "a_thumb.webp"]);
    expect(h.loader.getImageForElement(el)?.src).toBe("a.png");
    expect(h.loader.isFullImageLoaded(el)).toBe(true);
  });

  it("loads nothing outside the view (beyond its margin) unless the view is unusable", async () => {
    const h = harness();
    const far = img("far", { x: 5000, y: 5000 });
    const edge = img("edge", { x: 520, y: 0 });
    h.loader.update(input([far, edge]));
    await flushPromises();
    expect(h.loads).toEqual(["edge.png"]);
    h.loader.update(input([far, edge], { viewport: { ...view, zoom: 0 } }));
    await flushPromises();
    expect(h.loads).toEqual(["edge.png", "far.png"]);
  });

  it("skips placeholders and loads a source once however many elements show it", async () => {
    const h = harness();
    h.loader.update(input([img("a"), img("b", { src: "a.png" }), img("c", { isPlaceholder: true })]));
    await flushPromises();
    expect(h.loads).toEqual(["a.png"]);
  });

  it("runs at most six loads at once", async () => {
    const pending: Array<() => void> = [];
    const h = harness((src) => new Promise((resolve) => pending.push(() => resolve(fakeImage(src)))));
    h.loader.update(input(Array.from({ length: 9 }, (_, i) => img(`i${i}`))));
    await flushPromises();
    expect(h.loads).toHaveLength(6);
    pending.shift()!();
    await flushPromises();
    expect(h.loads).toHaveLength(7);
  });

  it("keeps 60 visible full images rather than evicting them at 50 entries", async () => {
    const h = harness();
    const elements = Array.from({ length: 60 }, (_, i) => img(`i${i}`));
    h.loader.update(input(elements));
    await flushPromises(20);
    expect(h.loader.full.size).toBe(60);
  });

  it("warns once per 30 s per open board about web images and never loads them as files", async () => {
    const h = harness(async () => null);
    const web = img("w", { src: "https://example.com/a.png" });
    h.loader.update(input([web]));
    await flushPromises();
    expect(h.notices.warning).toHaveBeenCalledWith(EXTERNAL_NOTICE.title, EXTERNAL_NOTICE.message);
    h.advance(6000);
    h.loader.update(input([web]));
    await flushPromises();
    expect(h.notices.warning).toHaveBeenCalledTimes(1);
    h.loader.update(input([web], { boardId: "b2" }));
    await flushPromises();
    expect(h.notices.warning).toHaveBeenCalledTimes(2);
    expect(h.notices.error).not.toHaveBeenCalled();
  });

  it("retries and reports a failing file at most once per 5 s, by its file name", async () => {
    const h = harness(async () => null);
    const el = img("gone", { src: "user/board/gone.png" });
    h.loader.update(input([el]));
    await flushPromises();
    h.advance(1000);
    h.loader.update(input([el]));
    await flushPromises();
    expect(h.loads).toHaveLength(1);
    expect(h.notices.error).toHaveBeenCalledTimes(1);
    expect(h.notices.error).toHaveBeenCalledWith("Image Load Failed", "Failed to load image: gone.png");
    h.advance(4000);
    h.loader.update(input([el]));
    await flushPromises();
    expect(h.loads).toHaveLength(2);
    expect(h.notices.error).toHaveBeenCalledTimes(2);
  });

  it("stays on the thumbnail quietly when only the full file fails", async () => {
    const h = harness(async (src) => (src.endsWith("_thumb.webp") ? fakeImage(src) : null));
    const el = img("a", { thumbnailSrc: "a_thumb.webp" });
    h.loader.update(input([el], { selectedIds: new Set(["a"]) }));
    await flushPromises();
    expect(h.notices.error).not.toHaveBeenCalled();
    expect(h.logger.warn).toHaveBeenCalledWith("full-res load failed; staying on thumbnail", undefined);
    expect(h.loader.getImageForElement(el)?.src).toBe("a_thumb.webp");
  });

  it("drops the caches and mips of sources no element uses any more", async () => {
    const h = harness();
    const a = img("a");
    const b = img("b");
    h.loader.update(input([a, b]));
    await flushPromises();
    h.loader.update(input([b]));
    expect(h.mips.invalidateMips).toHaveBeenCalledWith("a.png");
    expect(h.loader.main.has("a.png")).toBe(false);
    expect(h.loader.full.has("a.png")).toBe(false);
    expect(h.loader.main.has("b.png")).toBe(true);
  });

  it("reloads an image from its file", async () => {
    const h = harness();
    const a = img("a");
    h.loader.update(input([a]));
    await flushPromises();
    h.loader.reloadImage(a);
    await flushPromises();
    expect(h.loads).toEqual(["a.png", "a.png"]);
    expect(h.mips.invalidateMips).toHaveBeenCalledWith("a.png");
  });

  it("commits nothing after it was disposed", async () => {
    let finish: () => void = () => {};
    const h = harness((src) => new Promise((resolve) => (finish = () => resolve(fakeImage(src)))));
    h.loader.update(input([img("a")]));
    h.loader.dispose();
    finish();
    await flushPromises();
    expect(h.loader.main.size).toBe(0);
    h.runFrames();
    expect(h.render).not.toHaveBeenCalled();
  });
});
