import { describe, expect, it } from "vitest";
import { COPY_SLICE_MS, COPY_ZOOM_SLICE_EVERY_MS, halvingsFor, levelSize, MAX_COPY_SIDE, SHEET_SIDE, SmallCopies, type CopySurface } from "./smallCopies";

describe("the level a picture is drawn from", () => {
  it.each([
    // natural, drawn (device pixels), halvings
    ["drawn larger than the picture (zoomed in)", [96, 64], [300, 200], 0],
    ["drawn at the picture's own size", [96, 64], [96, 64], 0],
    ["drawn a little smaller than half: a half still covers it", [96, 64], [48, 32], 1],
    ["drawn a pixel wider than half", [96, 64], [49, 30], 0],
    ["drawn a pixel taller than half", [96, 64], [40, 33], 0],
    ["a 120-unit element at zoom 0.1", [96, 64], [12, 8], 3],
    ["the same at zoom 0.1 and pixel ratio 2", [96, 64], [24, 16], 2],
    ["odd sides round up, so the level still covers", [97, 65], [13, 9], 3],
    ["a tiny drawing stops after six halvings", [4000, 3000], [1, 1], 6],
    ["a picture of one pixel", [1, 1], [0.1, 0.1], 0],
    ["no size known", [0, 0], [10, 10], 0],
    ["a mirrored draw counts by its size", [96, 64], [-12, -8], 3],
  ] as const)("%s", (_name, [nw, nh], [dw, dh], k) => {
    expect(halvingsFor(nw, nh, dw, dh)).toBe(k);
    if (k === 0) return;
    const level = levelSize(nw, nh, k);
    // A copy chosen is never smaller than the drawing.
    expect(level.width).toBeGreaterThanOrEqual(Math.abs(dw));
    expect(level.height).toBeGreaterThanOrEqual(Math.abs(dh));
  });
});

interface Drawn {
  image: unknown;
  rect: number[];
  quality: string;
}

function fakeSheets() {
  const made: { surface: CopySurface; draws: Drawn[] }[] = [];
  const make = (width: number, height: number): CopySurface => {
    const draws: Drawn[] = [];
    const ctx = {
      imageSmoothingEnabled: false,
      imageSmoothingQuality: "low",
      drawImage: (image: unknown, ...rect: number[]) => draws.push({ image, rect, quality: ctx.imageSmoothingEnabled ? ctx.imageSmoothingQuality : "none" }),
    };
    const surface = { width, height, getContext: () => ctx };
    made.push({ surface, draws });
    return surface;
  };
  return { made, make };
}

function setup() {
  const sheets = fakeSheets();
  const later: (() => void)[] = [];
  const copies = new SmallCopies(sheets.make, (run) => later.push(run));
  // Every slice queued, and those the slices queue in turn.
  const frameDone = () => {
    while (later.length > 0) later.splice(0).forEach((run) => run());
  };
  return { sheets, copies, frameDone };
}

const picture = (name: string) => ({ name }) as unknown as CanvasImageSource;

describe("reduced copies on sheets", () => {
  it("draws the picture itself until the frame that asked is done, then the copy", () => {
    const { sheets, copies, frameDone } = setup();
    const p = picture("a");
    expect(copies.sourceFor(p, 96, 64, 12, 8)).toEqual({ image: p, x: 0, y: 0, width: 96, height: 64 });
    expect(sheets.made).toHaveLength(0);
    frameDone();
    const src = copies.sourceFor(p, 96, 64, 12, 8);
    expect(src.image).toBe(sheets.made[0].surface);
    expect([src.width, src.height]).toEqual([12, 8]);
    // The copy itself lies inside its gutter, drawn from the picture at exactly its size and with the best smoothing.
    expect(sheets.made[0].draws.at(-1)).toEqual({ image: p, rect: [src.x, src.y, 12, 8], quality: "high" });
    expect(src.x).toBeGreaterThanOrEqual(1);
    expect(src.y).toBeGreaterThanOrEqual(1);
  });

  it("makes each copy once, however often it is drawn", () => {
    const { sheets, copies, frameDone } = setup();
    const p = picture("a");
    for (let i = 0; i < 5; i++) copies.sourceFor(p, 96, 64, 12, 8);
    frameDone();
    for (let i = 0; i < 5; i++) copies.sourceFor(p, 96, 64, 12, 8);
    frameDone();
    expect(sheets.made[0].draws).toHaveLength(2); // the gutter and the copy
  });

  it("keeps a copy per picture and per level, none overlapping", () => {
    const { copies, frameDone } = setup();
    const pictures = Array.from({ length: 100 }, (_, i) => picture(`p${i}`));
    const ask = () => pictures.flatMap((p) => [copies.sourceFor(p, 96, 64, 12, 8), copies.sourceFor(p, 96, 64, 40, 30)]);
    ask();
    frameDone();
    const rects = ask();
    expect(rects.every((r) => !pictures.includes(r.image))).toBe(true);
    const key = (r: { image: unknown; x: number; y: number }) => `${String((r.image as CopySurface).width)}:${r.x}:${r.y}:${String(r.image === rects[0].image)}`;
    expect(new Set(rects.map(key)).size).toBe(rects.length);
    for (let i = 0; i < rects.length; i++) {
      for (let j = i + 1; j < rects.length; j++) {
        const a = rects[i];
        const b = rects[j];
        if (a.image !== b.image) continue;
        const apart = a.x + a.width < b.x || b.x + b.width < a.x || a.y + a.height < b.y || b.y + b.height < a.y;
        expect(apart).toBe(true);
      }
    }
    expect(rects.every((r) => r.x + r.width <= SHEET_SIDE && r.y + r.height <= SHEET_SIDE)).toBe(true);
  });

  it.each([
    ["zoomed in", 96, 64, 200, 130],
    ["a level still larger than a copy may be", 4000, 3000, 300, 200],
  ])("leaves the picture as it is when %s", (_name, nw, nh, dw, dh) => {
    const { sheets, copies, frameDone } = setup();
    const p = picture("big");
    copies.sourceFor(p, nw, nh, dw, dh);
    frameDone();
    expect(copies.sourceFor(p, nw, nh, dw, dh).image).toBe(p);
    expect(sheets.made).toHaveLength(0);
    expect(levelSize(nw, nh, halvingsFor(nw, nh, dw, dh)).width > MAX_COPY_SIDE || halvingsFor(nw, nh, dw, dh) === 0).toBe(true);
  });

  it("draws pictures as they are where no sheet can be made", () => {
    const later: (() => void)[] = [];
    const copies = new SmallCopies(() => null, (run) => later.push(run));
    const p = picture("a");
    copies.sourceFor(p, 96, 64, 12, 8);
    while (later.length > 0) later.splice(0).forEach((run) => run());
    expect(copies.sourceFor(p, 96, 64, 12, 8).image).toBe(p);
  });
});

describe("sheets the engine can turn into bitmaps", () => {
  function bitmapSheets() {
    const bitmaps: { n: number; close: () => void; closed: boolean }[] = [];
    const draws: unknown[][] = [];
    const surfaces: CopySurface[] = [];
    const make = (width: number, height: number): CopySurface => {
      const ctx = { imageSmoothingEnabled: false, imageSmoothingQuality: "low", drawImage: (...a: unknown[]) => draws.push(a) };
      const surface = {
        width,
        height,
        getContext: () => ctx,
        transferToImageBitmap: () => {
          const b = { n: bitmaps.length, closed: false, close: () => (b.closed = true) };
          bitmaps.push(b);
          return b;
        },
      } as CopySurface;
      surfaces.push(surface);
      return surface;
    };
    const later: (() => void)[] = [];
    const copies = new SmallCopies(make, (run) => later.push(run));
    // Every slice queued, and those the slices queue in turn.
  const frameDone = () => {
    while (later.length > 0) later.splice(0).forEach((run) => run());
  };
    const tasksNow = () => later.splice(0).forEach((run) => run());
    return { bitmaps, draws, surfaces, copies, frameDone, tasksNow };
  }

  it("are drawn from as a bitmap, which holds every copy made so far", () => {
    const { bitmaps, draws, copies, frameDone } = bitmapSheets();
    const a = picture("a");
    const b = picture("b");
    copies.sourceFor(a, 96, 64, 12, 8);
    frameDone();
    expect(copies.sourceFor(a, 96, 64, 12, 8).image).toBe(bitmaps[0]);
    // Taking the bitmap empties the sheet: it is drawn back before more copies go on.
    const before = draws.length;
    copies.sourceFor(b, 96, 64, 12, 8);
    frameDone();
    expect(draws[before]).toEqual([bitmaps[0], 0, 0, SHEET_SIDE, SHEET_SIDE]);
    expect(draws.slice(before + 1).every((d) => d[0] === b)).toBe(true);
    expect(copies.sourceFor(a, 96, 64, 12, 8).image).toBe(bitmaps[1]);
    expect(copies.sourceFor(b, 96, 64, 12, 8).image).toBe(bitmaps[1]);
    expect(bitmaps[0].closed).toBe(true);
  });

  it("while the view zooms, are drawn from as they are, new copies too, and sealed once it rests", () => {
    const { bitmaps, surfaces, copies, frameDone, tasksNow } = bitmapSheets();
    const a = picture("a");
    const b = picture("b");
    copies.sourceFor(a, 96, 64, 12, 8);
    frameDone();
    let zooming = true;
    copies.makeSlowlyWhile(() => zooming);
    copies.sourceFor(b, 96, 64, 12, 8);
    tasksNow();
    tasksNow();
    // Copies old and new come from the surface, which holds both; the bitmap without the new one is gone.
    expect(copies.sourceFor(b, 96, 64, 12, 8).image).toBe(surfaces[0]);
    expect(copies.sourceFor(a, 96, 64, 12, 8).image).toBe(surfaces[0]);
    expect(bitmaps).toHaveLength(1);
    expect(bitmaps[0].closed).toBe(true);
    zooming = false;
    frameDone();
    expect(copies.sourceFor(b, 96, 64, 12, 8).image).toBe(bitmaps[1]);
    expect([surfaces[0].width, surfaces[0].height]).toEqual([0, 0]);
  });

  it("hold their pixels once: the surface gives them up while the bitmap has them", () => {
    const { surfaces, copies, frameDone } = bitmapSheets();
    copies.sourceFor(picture("a"), 96, 64, 12, 8);
    frameDone();
    expect([surfaces[0].width, surfaces[0].height]).toEqual([0, 0]);
    copies.sourceFor(picture("b"), 96, 64, 12, 8);
    frameDone();
    expect([surfaces[0].width, surfaces[0].height]).toEqual([0, 0]);
    expect(surfaces).toHaveLength(1);
  });

  it("are let go at once, bitmaps closed, when every sheet is full and copies start again", () => {
    const { bitmaps, surfaces, copies, frameDone } = bitmapSheets();
    // Copies of 256 x 192 (a 512 x 384 picture drawn at half), framed by their gutter: 3 x 5 to a sheet.
    const pictures = Array.from({ length: 8 * 15 + 1 }, (_, i) => picture(`p${i}`));
    for (const p of pictures.slice(0, -1)) copies.sourceFor(p, 512, 384, 256, 192);
    frameDone();
    expect(surfaces).toHaveLength(8);
    const full = bitmaps.filter((b) => !b.closed);
    expect(full).toHaveLength(8);
    copies.sourceFor(pictures.at(-1)!, 512, 384, 256, 192);
    frameDone();
    expect(full.every((b) => b.closed)).toBe(true);
    expect(surfaces.slice(0, 8).every((s) => s.width === 0 && s.height === 0)).toBe(true);
    // The copy that did not fit is on a fresh sheet, and drawn from it.
    expect(surfaces).toHaveLength(9);
    expect(copies.sourceFor(pictures.at(-1)!, 512, 384, 256, 192).image).toBe(bitmaps.at(-1));
  });

  it("are all let go when the page goes away, and made anew when copies are asked for again", () => {
    const { bitmaps, surfaces, copies, frameDone } = bitmapSheets();
    const pictures = Array.from({ length: 20 }, (_, i) => picture(`p${i}`));
    for (const p of pictures) copies.sourceFor(p, 512, 384, 256, 192);
    frameDone();
    expect(copies.sheetCount).toBe(2);
    copies.sourceFor(picture("queued"), 512, 384, 256, 192);
    copies.releaseAll();
    expect(copies.sheetCount).toBe(0);
    expect(bitmaps.every((b) => b.closed)).toBe(true);
    expect(surfaces.every((s) => s.width === 0 && s.height === 0)).toBe(true);
    // Nothing draws from a closed bitmap: the picture itself first, then a copy on a new sheet.
    expect(copies.sourceFor(pictures[0], 512, 384, 256, 192).image).toBe(pictures[0]);
    frameDone();
    expect(surfaces).toHaveLength(3);
    expect(copies.sourceFor(pictures[0], 512, 384, 256, 192).image).toBe(bitmaps.at(-1));
    expect(bitmaps.at(-1)!.closed).toBe(false);
  });
});

describe("a burst of copies asked for at once", () => {
  // Each draw onto a sheet takes a millisecond of a clock the test moves; a copy is two draws (its gutter and itself).
  function timedSheets() {
    let clock = 0;
    const bitmaps: unknown[] = [];
    const make = (width: number, height: number): CopySurface => {
      const ctx = { imageSmoothingEnabled: false, imageSmoothingQuality: "low", drawImage: () => (clock += 1) };
      return { width, height, getContext: () => ctx, transferToImageBitmap: () => (bitmaps.push({ close() {} }), bitmaps.at(-1)) } as CopySurface;
    };
    const later: (() => void)[] = [];
    const copies = new SmallCopies(make, (run) => later.push(run), COPY_SLICE_MS, () => clock);
    /** Runs the one task queued; gives how long it took. */
    const task = () => {
      const at = clock;
      expect(later).toHaveLength(1);
      later.shift()!();
      return clock - at;
    };
    return { copies, later, task, bitmaps };
  }

  it("is made in short tasks, one after another, until every copy is there", () => {
    const { copies, later, task, bitmaps } = timedSheets();
    const pictures = Array.from({ length: 120 }, (_, i) => picture(`p${i}`));
    const ask = () => pictures.map((p) => copies.sourceFor(p, 384, 288, 40, 30));
    ask();
    const slices: number[] = [];
    while (later.length > 0) {
      slices.push(task());
      // Between slices a frame draws: the copies made so far, the pictures themselves for the rest.
      const drawn = ask();
      const made = drawn.filter((r, i) => r.image !== pictures[i]).length;
      expect(made).toBeGreaterThan(0);
      if (later.length > 0) expect(made).toBeLessThan(pictures.length);
    }
    expect(slices.length).toBeGreaterThan(10);
    // No slice goes past its budget by more than the copy it was making.
    expect(Math.max(...slices)).toBeLessThanOrEqual(COPY_SLICE_MS + 2);
    expect(ask().every((r, i) => r.image !== pictures[i])).toBe(true);
    // The sheet is sealed once, after the last slice: sealing after each one
    // would draw it back onto its surface at the next.
    expect(bitmaps.length).toBe(1);
  });

  it("while the view zooms, makes one shorter slice a frame, the copies asked for last first", () => {
    let clock = 0;
    const make = (width: number, height: number): CopySurface => {
      const ctx = { imageSmoothingEnabled: false, imageSmoothingQuality: "low", drawImage: () => (clock += 1) };
      return { width, height, getContext: () => ctx } as CopySurface;
    };
    const later: { run: () => void; delayMs: number }[] = [];
    const copies = new SmallCopies(make, (run, delayMs) => later.push({ run, delayMs }), COPY_SLICE_MS, () => clock);
    let zooming = true;
    copies.makeSlowlyWhile(() => zooming);
    const older = Array.from({ length: 20 }, (_, i) => picture(`old${i}`));
    const newer = picture("new");
    for (const p of older) copies.sourceFor(p, 384, 288, 40, 30);
    copies.sourceFor(newer, 384, 288, 40, 30);
    const at = clock;
    later.shift()!.run();
    // One copy (two draws) for the zoom on show, then a pause of about a frame.
    expect(clock - at).toBe(2);
    expect(copies.sourceFor(newer, 384, 288, 40, 30).image).not.toBe(newer);
    expect(later).toHaveLength(1);
    expect(later[0].delayMs).toBeGreaterThanOrEqual(COPY_ZOOM_SLICE_EVERY_MS);
    // At rest, the rest is made in full slices, one right after another.
    zooming = false;
    while (later.length > 0) {
      const next = later.shift()!;
      next.run();
      if (later.length > 0) expect(later[0].delayMs).toBe(0);
    }
    expect(older.every((p) => copies.sourceFor(p, 384, 288, 40, 30).image !== p)).toBe(true);
  });

  it("asks for one task at a time however many copies are queued meanwhile", () => {
    const { copies, later, task } = timedSheets();
    for (let i = 0; i < 30; i++) copies.sourceFor(picture(`a${i}`), 384, 288, 40, 30);
    expect(later).toHaveLength(1);
    task();
    for (let i = 0; i < 30; i++) copies.sourceFor(picture(`b${i}`), 384, 288, 40, 30);
    expect(later).toHaveLength(1);
  });
});
