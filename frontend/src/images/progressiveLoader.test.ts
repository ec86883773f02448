import { describe, expect, it, vi } from "vitest";
import { flushPromises } from "../test/fakeBridge";
import {
  ARRIVAL_BATCH_MS,
  EXTERNAL_NOTICE,
  MAX_CONCURRENT_LOADS,
  MAX_CONCURRENT_THUMBNAIL_LOADS,
  PictureGrid,
  ProgressiveImageLoader,
  type LoaderImageElement, type LoaderInput } from "./progressiveLoader";

import { CanvasImageMap } from "./CanvasImageFeed";
import { isReleasedPicture } from "./lruImageCache";

const MIB = 1024 * 1024;
const budgets = { full: 256 * MIB, thumbnail: 128 * MIB, main: 256 * MIB, mip: 64 * MIB };

function fakeImage(src: string, size = 100): HTMLImageElement {
  return { src, naturalWidth: size, naturalHeight: size } as unknown as HTMLImageElement;
}

function harness(load?: (src: string) => Promise<HTMLImageElement | null>) {
  const loads: string[] = [];
  const frames: Array<() => void> = [];
  const timers: Array<{ at: number; cb: () => void }> = [];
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
    setTimer: (cb, ms) => {
      const timer = { at: now + ms, cb };
      timers.push(timer);
      return timer;
    },
    clearTimer: (timer) => timers.splice(timers.indexOf(timer as (typeof timers)[number]), 1),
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
    /** Moves the clock on, firing the timers that fall due. */
    tick: (ms: number) => {
      now += ms;
      for (const timer of timers.filter((t) => t.at <= now)) {
        timers.splice(timers.indexOf(timer), 1);
        timer.cb();
      }
    },
    now: () => now,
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
    ["drawn larger than 672 device pixels", { zoom: 4, viewport: { ...view, zoom: 4 } }, {}],
    ["on a display with twice the pixels", { zoom: 2, viewport: { ...view, zoom: 2 }, pixelRatio: 2 }, {}],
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

describe("ProgressiveImageLoader on a board of photos", () => {
  // 200 photos as an intake leaves them: 920 x 690 with 384-px thumbnails, 20 to a row.
  const photos = Array.from({ length: 200 }, (_, i) =>
    img(`p${i}`, { x: (i % 20) * 960, y: Math.floor(i / 20) * 730, width: 920, height: 690, thumbnailSrc: `p${i}_thumb.webp` }),
  );
  const centre = { panX: 9600, panY: 3650 };
  const isFull = (src: string) => !src.endsWith("_thumb.webp");

  function deferredHarness() {
    const pending = new Map<string, () => void>();
    const released: string[] = [];
    const h = harness((src) => new Promise((resolve) => pending.set(src, () => resolve(fakeImage(src, isFull(src) ? 2048 : 384)))));
    return { h, pending, released, finishAll: async () => {
      while (pending.size > 0) {
        for (const [src, done] of [...pending]) {
          pending.delete(src);
          done();
        }
        await flushPromises(5);
      }
    } };
  }

  it("zooming out reads no full picture below the 672-px rule, on any road", async () => {
    // Each road: the zooms the view passes through, the loader seeing each with the
    // full-file zoom (debounced by the canvas) still at the zoom before it.
    const roads: Array<[string, number[]]> = [
      ["fit from 100 %", [1, 0.05]],
      ["wheel steps out", [1, 0.83, 0.69, 0.58, 0.48, 0.4, 0.33, 0.28, 0.23, 0.19, 0.16, 0.13, 0.11, 0.09, 0.07, 0.05]],
      ["from 200 % at once", [2, 0.04]],
    ];
    for (const [road, zooms] of roads) {
      const { h, finishAll } = deferredHarness();
      let settled = zooms[0];
      for (const zoom of zooms) {
        h.loader.update(input(photos, { zoom: settled, viewport: { ...view, ...centre, zoom } }));
        await flushPromises();
        settled = zoom;
      }
      const fullBefore = new Set(h.loads.filter(isFull));
      await finishAll();
      h.loader.update(input(photos, { zoom: settled, viewport: { ...view, ...centre, zoom: settled } }));
      await finishAll();
      // Only what the first zoom showed above 672 px (a few photos at the centre) was read in full.
      const full = h.loads.filter(isFull);
      expect(full.length, road).toBeLessThanOrEqual(zooms[0] >= 2 ? 4 : 6);
      expect(new Set(full), road).toEqual(fullBefore);
      expect(h.loader.loadCounts.full, road).toBe(full.length);
      // Every photo is drawn, from its thumbnail.
      for (const p of photos) expect(h.loader.getImageForElement(p), `${road}: ${p.id}`).toBeDefined();
      expect(h.loader.full.size, road).toBe(0);
    }
  });

  it("lets go of full pictures that arrive once the view no longer wants them, and of evicted ones", async () => {
    const release = vi.fn();
    const { h, finishAll } = (() => {
      const d = deferredHarness();
      const loader = new ProgressiveImageLoader({
        load: async (src) => {
          d.h.loads.push(src);
          return new Promise((resolve) => d.pending.set(src, () => resolve(fakeImage(src, isFull(src) ? 2048 : 384))));
        },
        notices: d.h.notices,
        logger: d.h.logger,
        requestFrame: () => 0,
        cancelFrame: () => {},
        onRender: () => {},
        budgets: { ...budgets, full: 2048 * 2048 * 4 * 2, main: 2048 * 2048 * 4 * 2 },
        release,
      });
      return { h: { ...d.h, loader }, finishAll: d.finishAll };
    })();
    // At 100 % the photos at the centre are wanted in full; the view leaves before they arrive.
    h.loader.update(input(photos, { viewport: { ...view, ...centre } }));
    await flushPromises();
    const inFlight = h.loads.filter(isFull);
    expect(inFlight.length).toBeGreaterThan(0);
    h.loader.update(input(photos, { zoom: 1, viewport: { ...view, ...centre, zoom: 0.05 } }));
    await finishAll();
    expect(h.loader.full.size).toBe(0);
    expect(release.mock.calls.map(([image]) => image.src).filter(isFull).sort()).toEqual([...inFlight].sort());

    // Panning along a row at 100 %: the full cache holds two, what it evicts is let go
    // once the main cache has let go of it too.
    release.mockClear();
    for (let i = 0; i < 6; i++) {
      h.loader.update(input(photos, { viewport: { ...view, panX: i * 960 + 460, panY: 345 } }));
      await finishAll();
    }
    const released = release.mock.calls.map(([image]) => image);
    for (const image of released) {
      expect(h.loader.full.holds(image) || h.loader.main.holds(image) || h.loader.thumbnails.holds(image)).toBe(false);
    }
    expect(released.filter((image) => isFull(image.src)).length).toBeGreaterThan(0);
    expect(h.loader.full.bytes).toBeLessThanOrEqual(2 * h.loader.full.byteBudget);

    // Zoomed out again and settled: the full pictures still kept go, the thumbnails draw.
    const kept = [...h.loader.full.keys()];
    expect(kept.length).toBeGreaterThan(0);
    release.mockClear();
    h.loader.update(input(photos, { zoom: 1, viewport: { ...view, ...centre, zoom: 0.05 } }));
    expect(h.loader.full.size).toBe(kept.length);
    h.loader.update(input(photos, { zoom: 0.05, viewport: { ...view, ...centre, zoom: 0.05 } }));
    expect(h.loader.full.size).toBe(0);
    expect(release.mock.calls.map(([image]) => image.src).sort()).toEqual(kept.sort());
    for (const p of photos) expect(h.loader.getImageForElement(p)?.src).toBe(p.thumbnailSrc);
  });

  it("reads thumbnails and full files each in a pool of its own, so a full file never waits behind the thumbnails", async () => {
    const unthumbed = photos.map(({ thumbnailSrc: _, ...p }) => p);
    const cases: Array<[string, LoaderImageElement[], Set<string>, boolean, number, number]> = [
      ["thumbnails only", photos, new Set(), false, MAX_CONCURRENT_THUMBNAIL_LOADS, 0],
      ["thumbnails only, the view zooming out", photos, new Set(), true, MAX_CONCURRENT_THUMBNAIL_LOADS, 0],
      ["no thumbnails", unthumbed, new Set(), false, 0, MAX_CONCURRENT_LOADS],
      ["three selected far down the board", photos, new Set(["p150", "p160", "p170"]), false, MAX_CONCURRENT_THUMBNAIL_LOADS, 3],
    ];
    for (const [name, elements, selectedIds, zooming, thumbnails, full] of cases) {
      const { h, pending } = deferredHarness();
      // Zooming out from far off the board, where nothing is to load, to the whole board.
      if (zooming) h.loader.update(input(elements, { zoom: 0.06, selectedIds, viewport: { ...view, panX: -50000, panY: -50000, zoom: 0.06 } }));
      h.loader.update(input(elements, { zoom: 0.05, selectedIds, viewport: { ...view, ...centre, zoom: 0.05 } }));
      await flushPromises();
      const started = () => [h.loads.filter((src) => !isFull(src)).length, h.loads.filter(isFull).length];
      expect(started(), name).toEqual([thumbnails, full]);
      if (selectedIds.size > 0) expect(new Set(h.loads.filter(isFull)), name).toEqual(new Set(["p150.png", "p160.png", "p170.png"]));
      // One load done: exactly one more of its kind starts.
      const first = h.loads[0];
      pending.get(first)!();
      pending.delete(first);
      await flushPromises();
      expect(started(), name).toEqual(isFull(first) ? [thumbnails, full + 1] : [thumbnails + 1, full]);
    }
  });

  it("reads the full files of a selection only while they fit the full-file budget", async () => {
    // Photos stored at 2048 x 1536: 12 MiB each decoded, 21 of them within the 256 MiB budget.
    const stored = photos.map((p) => ({ ...p, originalWidth: 2048, originalHeight: 1536 }));
    const ids = (n: number) => new Set(stored.slice(0, n).map((p) => p.id));
    const cases: Array<[string, Set<string>, number, number]> = [
      ["twenty selected, seen whole", ids(20), 0.05, 20],
      ["every photo selected, seen whole", ids(200), 0.05, 0],
      // Shown larger than 672 pixels, a picture is read in full whatever is selected.
      ["every photo selected, at 100 %", ids(200), 1, 4],
    ];
    for (const [name, selectedIds, zoom, full] of cases) {
      const h = harness();
      h.loader.update(input(stored, { zoom, selectedIds, viewport: { ...view, ...centre, zoom } }));
      await flushPromises(5);
      expect(h.loads.filter(isFull).length, name).toBe(full);
    }
    // A selection too large lets go of the full files its pictures drawn small had.
    const h = harness();
    h.loader.update(input(stored, { zoom: 0.05, selectedIds: ids(3), viewport: { ...view, ...centre, zoom: 0.05 } }));
    await flushPromises(5);
    expect(h.loader.full.size).toBe(3);
    h.loader.update(input(stored, { zoom: 0.05, selectedIds: ids(200), viewport: { ...view, ...centre, zoom: 0.05 } }));
    expect(h.loader.full.size).toBe(0);
    for (const p of stored.slice(0, 3)) expect(h.loader.getImageForElement(p)?.src).toBe(p.thumbnailSrc);
  });

  it("hands a burst of arriving thumbnails to the canvas in a few batches, none waiting longer than a batch, the last at once", async () => {
    const { h, pending } = deferredHarness();
    const renders: number[] = [];
    h.render.mockImplementation(() => renders.push(h.now()));
    h.loader.update(input(photos, { zoom: 0.05, viewport: { ...view, ...centre, zoom: 0.05 } }));
    await flushPromises();
    // One thumbnail lands every 5 ms, the page drawing a frame after each.
    const arrivals: number[] = [];
    while (pending.size > 0) {
      h.tick(5);
      const [src, done] = pending.entries().next().value!;
      pending.delete(src);
      done();
      arrivals.push(h.now());
      await flushPromises();
      h.runFrames();
    }
    expect(arrivals).toHaveLength(200);
    const burst = arrivals[arrivals.length - 1] - arrivals[0];
    expect(renders.length).toBeGreaterThan(2);
    expect(renders.length).toBeLessThanOrEqual(burst / ARRIVAL_BATCH_MS + 2);
    for (const at of arrivals) expect(renders.find((r) => r >= at)! - at).toBeLessThanOrEqual(ARRIVAL_BATCH_MS);
    // The last picture was drawn on the frame right after it arrived.
    expect(renders[renders.length - 1]).toBe(arrivals[arrivals.length - 1]);
    for (const p of photos) expect(h.loader.getImageForElement(p)).toBeDefined();
  });

  it("gives back full pictures beyond the budget once they leave the view, without waiting for another to arrive", async () => {
    const release = vi.fn();
    const picture = 2048 * 2048 * 4;
    const pending = new Map<string, () => void>();
    const loader = new ProgressiveImageLoader({
      load: (src) => new Promise((resolve) => pending.set(src, () => resolve(fakeImage(src, isFull(src) ? 2048 : 384)))),
      notices: { warning: vi.fn(), error: vi.fn() },
      logger: { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() },
      requestFrame: () => 0,
      cancelFrame: () => {},
      onRender: () => {},
      budgets: { ...budgets, full: 2 * picture, main: 2 * picture },
      release,
    });
    const finishAll = async () => {
      while (pending.size > 0) {
        for (const [src, done] of [...pending]) {
          pending.delete(src);
          done();
        }
        await flushPromises(5);
      }
    };
    // At 100 % the four photos in view are read in full: over the budget, kept because they show.
    loader.update(input(photos, { viewport: { ...view, ...centre } }));
    await finishAll();
    expect(loader.full.size).toBe(4);
    expect(release).not.toHaveBeenCalled();
    // The view moves off the board and rests there: nothing arrives, yet the caches come back within budget.
    loader.update(input(photos, { viewport: { ...view, panX: -20000, panY: -20000 } }));
    expect(loader.full.bytes).toBeLessThanOrEqual(loader.full.byteBudget);
    expect(loader.main.bytes).toBeLessThanOrEqual(loader.main.byteBudget);
    const released = release.mock.calls.map(([image]) => image as HTMLImageElement);
    expect(released.filter((image) => isFull(image.src))).toHaveLength(2);
    for (const image of released) expect(loader.full.holds(image) || loader.main.holds(image) || loader.thumbnails.holds(image)).toBe(false);
  });

  // A photo just dropped has no thumbnail until its conversion ends, so it is
  // first read in full; then its thumbnail comes, and a Fit draws it small.
  it.each([
    ["a Fit lets go of the full file drawn small", (h: ReturnType<typeof harness>, el: LoaderImageElement) => {
      h.loader.update(input([el], { zoom: 0.2, viewport: { ...view, zoom: 0.2 } }));
    }],
    ["a reload lets go of the full file", (h: ReturnType<typeof harness>, el: LoaderImageElement) => h.loader.reloadImage(el)],
  ])("never leaves the canvas drawing a picture let go of when %s", async (_name, act) => {
    const h = harness((src) => Promise.resolve(fakeImage(src, src.endsWith(".png") ? 1600 : 400)));
    const fresh = img("a", { width: 1600, height: 1100 });
    const elements = { now: [fresh] as readonly LoaderImageElement[] };
    const map = new CanvasImageMap(() => elements.now);
    map.attach({ peekImageForElement: (el) => h.loader.peekImageForElement(el), evictions: () => h.loader.evictions });
    h.render.mockImplementation(() => map.invalidate());
    h.loader.update(input([fresh]));
    await flushPromises();
    const converted = { ...fresh, thumbnailSrc: "a_thumb.webp" };
    elements.now = [converted];
    h.loader.update(input([converted]));
    await flushPromises();
    h.runFrames();
    expect((map.get("a.png") as HTMLImageElement | undefined)?.src).toBe("a.png");
    act(h, converted);
    h.runFrames();
    const drawn = map.get("a.png");
    expect(drawn).toBeDefined();
    expect(isReleasedPicture(drawn)).toBe(false);
  });
});


// A view step visits only the pictures near the view: what it finds must be
// exactly the pictures a walk over the whole board finds, in board order.
describe("The pictures a step of the view finds", () => {
  // The box a picture covers at its rotation, from its four turned corners.
  function turnedBox(el: LoaderImageElement) {
    const r = ((el.rotation ?? 0) * Math.PI) / 180;
    const cx = el.x + el.width / 2;
    const cy = el.y + el.height / 2;
    const xs: number[] = [];
    const ys: number[] = [];
    for (const [dx, dy] of [[-1, -1], [1, -1], [1, 1], [-1, 1]]) {
      const px = (dx * el.width) / 2;
      const py = (dy * el.height) / 2;
      xs.push(cx + px * Math.cos(r) - py * Math.sin(r));
      ys.push(cy + px * Math.sin(r) + py * Math.cos(r));
    }
    return { left: Math.min(...xs), right: Math.max(...xs), top: Math.min(...ys), bottom: Math.max(...ys) };
  }
  const near = (el: LoaderImageElement, l: number, t: number, r: number, b: number) => {
    const box = turnedBox(el);
    return box.right >= l && box.left <= r && box.bottom >= t && box.top <= b;
  };

  // 60 x 40 thumbnails 130 x 100 apart (some turned), pictures left and above
  // the origin, one on a cell's edge, one far larger than a cell, one turned
  // on its side, and one with no finite place.
  const board: LoaderImageElement[] = [];
  for (let i = 0; i < 2400; i++) {
    board.push(img(`p${i}`, { x: (i % 60) * 130 - 1300, y: Math.floor(i / 60) * 100 - 800, width: 120, height: 80, rotation: i % 7 === 0 ? 10 : i % 11 === 0 ? 135 : 0 }));
  }
  board.push(img("edge", { x: 1024 - 120, y: 512, width: 120, height: 80 }));
  board.push(img("huge", { x: -20000, y: -300, width: 40000, height: 600 }));
  board.push(img("tall", { x: 3000, y: 0, width: 2000, height: 40, rotation: 90 }));
  board.push(img("lost", { x: Number.NaN, y: 0 }));

  const views: Array<[string, number, number, number, number]> = [
    ["at the origin", -500, -400, 500, 400],
    ["a sliver on a cell's edge", 1024, 560, 1024, 570],
    ["over the turned one's length", 3900, -900, 3950, -800],
    ["past the last row, only the huge one", -100, 4000, 100, 4100],
    ["far from every picture", 90000, 90000, 91000, 91000],
    ["zoomed far out over the whole board", -50000, -50000, 50000, 50000],
    ["one picture's corner", -1190, -730, -1170, -710],
    ["a wide strip over every column", -2000, 300, 7000, 320],
  ];

  it.each(views)("%s", (_name, l, t, r, b) => {
    const grid = new PictureGrid(board);
    const expected = board.filter((el) => near(el, l, t, r, b)).map((el) => el.id);
    // Asked twice, after other views, the grid answers the same.
    for (let round = 0; round < 2; round++) {
      for (const [, ol, ot, or, ob] of views) grid.collect(ol, ot, or, ob, []);
      const found: LoaderImageElement[] = [];
      grid.collect(l, t, r, b, found);
      expect(found.map((el) => el.id)).toEqual(expected);
    }
    expect(expected.length).toBeLessThan(board.length);
  });

  it("the loader reads the pictures of each view and no others", async () => {
    for (const [name, l, t, r, b] of views.slice(0, 5)) {
      const h = harness();
      const zoom = 0.5;
      const margin = 40 / zoom;
      const viewport = { zoom, panX: (l + r) / 2, panY: (t + b) / 2, canvasWidth: (r - l - 2 * margin) * zoom, canvasHeight: (b - t - 2 * margin) * zoom };
      if (!(viewport.canvasWidth > 0 && viewport.canvasHeight > 0)) continue;
      h.loader.update(input(board, { zoom, viewport }));
      // Six at a time: wait until the queue has run dry.
      for (let seen = -1; seen !== h.loads.length; ) {
        seen = h.loads.length;
        await flushPromises();
      }
      const expected = board.filter((el) => near(el, l, t, r, b)).map((el) => el.src);
      expect(new Set(h.loads), name).toEqual(new Set(expected));
    }
  });
});
