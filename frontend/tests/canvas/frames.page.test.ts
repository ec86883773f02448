// @vitest-environment node
//
// What the frame code paints, read back pixel by pixel from a real canvas in
// Chromium: grid lines at pixel ratios 1 and 2, none in see-through mode, and
// a scene moved while panning that matches a frame drawn afresh, a zoom
// whose scaled frames sharpen into a fresh frame when it settles, and
// pictures' shadows that look as the context's own.

import { join, resolve } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { findChromium } from "../support/chromium";
import { servePage, type ServedPage } from "../support/pageServer";
import type { FrameRequest } from "./frames";

const chromiumPath = findChromium();
type Rgba = [number, number, number, number];
const BACKGROUND: Rgba = [250, 250, 249, 255]; // "#FAFAF9"

const base = { rotation: 0, zIndex: 1 };

describe.skipIf(!chromiumPath)("frames in Chromium", () => {
  let served: ServedPage;
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    served = await servePage(join(resolve(__dirname), "frames.html"));
    browser = await chromium.launch({ executablePath: chromiumPath!, args: ["--disable-gpu", "--no-first-run", "--disable-background-networking"] });
    page = await browser.newPage();
    await page.goto(served.url);
    await page.waitForFunction(() => "frameRow" in window);
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
    await served?.close();
  });

  const row = (r: FrameRequest, y: number) =>
    page.evaluate(([req, at]) => (window as never as { frameRow(r: FrameRequest, y: number): Rgba[] }).frameRow(req, at), [r, y] as const);

  // Zoom 1, pan at the origin: board x lands at backing-store pixel ratio * (200 + x).
  // The probe row lies between horizontal lines (board y = 10).
  it.each([
    { ratio: 1, probeY: 160, line: [220], clear: [219, 221, 230] },
    { ratio: 2, probeY: 320, line: [439, 440], clear: [438, 441, 460] },
  ])("at pixel ratio $ratio a grid line covers exactly $ratio device pixel(s)", async ({ ratio, probeY, line, clear }) => {
    const pixels = await row({ cssWidth: 400, cssHeight: 300, ratio, zoom: 1, panX: 0, panY: 0, grid: true }, probeY);
    for (const x of line) {
      expect(pixels[x][0], `column ${x}`).toBeLessThan(BACKGROUND[0] - 10);
      expect(pixels[x][3]).toBe(255);
    }
    for (const x of clear) expect(pixels[x], `column ${x}`).toEqual(BACKGROUND);
  });

  it("at zoom 0.4 only every fifth grid line is drawn", async () => {
    // Lines every 20 units are 8 px apart at zoom 0.4; major lines (every 100 units) 40 px apart.
    const pixels = await row({ cssWidth: 400, cssHeight: 300, ratio: 1, zoom: 0.4, panX: 0, panY: 0, grid: true }, 150 + 4);
    const lined = pixels.map((p, x) => (p[0] < BACKGROUND[0] - 10 ? x : -1)).filter((x) => x >= 0);
    expect(lined.length).toBeGreaterThan(0);
    for (const x of lined) expect(Math.abs((x - 200) % 40)).toBe(0);
  });

  it("see-through mode paints neither background nor grid", async () => {
    const pixels = await row({ cssWidth: 400, cssHeight: 300, ratio: 2, zoom: 1, panX: 0, panY: 0, grid: true, seeThrough: true }, 320);
    expect(pixels.every((p) => p[3] === 0)).toBe(true);
  });

  const picture = (i: number, rotation = 0) => ({ ...base, id: `img-${i}`, type: "image", x: (i % 6) * 130 - 380, y: Math.floor(i / 6) * 110 - 260, width: 120, height: 80, rotation, src: `pic-${i}`, originalWidth: 96, originalHeight: 64, zIndex: i });
  const moved = (elements: unknown[], selected: string[], steps: [number, number][]) =>
    page.evaluate(
      ([req, s]) => (window as never as { movedAgainstFresh(r: FrameRequest, s: [number, number][]): { reused: boolean; differing: number }[] }).movedAgainstFresh(req, s),
      [{ cssWidth: 640, cssHeight: 400, ratio: 1, zoom: 0.8, panX: 0, panY: 0, grid: true, elements, selected }, steps] as const,
    );
  // Whole-pixel pans at zoom 0.8 (each screen pixel is 1.25 units), both ways, diagonally and not at all.
  const PAN_STEPS: [number, number][] = [[25, 8], [-13, 0], [0, -21], [40, -7], [-3, 3], [0, 0]];
  // A pan along one way that goes back and forth across it, as a hand's does: each frame uncovers
  // rows the frame before last showed (copied back from it), then turns about, where it uncovers
  // columns too, and by more than it covered.
  const WOBBLE_STEPS: [number, number][] = [[-25, 8], [-25, -8], [-25, 8], [-25, -8], [-25, 8], [25, -8], [25, 8], [-6, -11], [6, 11], [0, -8], [9, 8]];

  it.each([
    ["both ways, diagonally and not at all", PAN_STEPS],
    ["back and forth across its way", WOBBLE_STEPS],
  ])("a scene moved while panning %s matches a fresh frame pixel for pixel: grid, pictures, swatches, badge, outline", async (_name, steps) => {
    const elements = [
      ...Array.from({ length: 30 }, (_, i) => picture(i)),
      ...Array.from({ length: 8 }, (_, i) => ({ ...base, id: `sw-${i}`, type: "swatch", x: i * 90 - 360, y: 120, width: 80, height: 80, color: "#336699", zIndex: 100 + i, locked: i === 2, opacity: i === 5 ? 0.5 : undefined })),
    ];
    expect(await moved(elements, ["sw-3", "img-7"], steps)).toEqual(steps.map(() => ({ reused: true, differing: 0 })));
  });

  it("a moved scene matches a fresh frame where shadows, lines, arrow heads and pen strokes reach past their boxes into the strips", async () => {
    // Pictures over swatches cast shadows (wider as the zoom falls) into the gaps between
    // them; thick connectors with arrow heads and wide pen strokes cross the edges of the
    // strips each pan uncovers.
    const elements = [
      ...Array.from({ length: 60 }, (_, i) => ({ ...base, id: `under-${i}`, type: "swatch", x: (i % 10) * 170 - 880, y: Math.floor(i / 10) * 170 - 540, width: 50, height: 50, color: "#336699", zIndex: 0 })),
      ...Array.from({ length: 60 }, (_, i) => ({ ...picture(i), x: (i % 10) * 170 - 860, y: Math.floor(i / 10) * 170 - 520, zIndex: 10 + i })),
      { ...base, id: "c-1", type: "connector", x: 0, y: 0, width: 1, height: 1, zIndex: 50, lineThickness: 14, arrowDirection: "both", startEndpoint: { kind: "attached", elementId: "img-2", anchor: "right-center" }, endEndpoint: { kind: "free", x: 900, y: 520 } },
      { ...base, id: "c-2", type: "connector", x: 0, y: 0, width: 1, height: 1, zIndex: 51, lineThickness: 9, arrowDirection: "end", startEndpoint: { kind: "free", x: -900, y: -360 }, endEndpoint: { kind: "free", x: 900, y: -430 } },
      { ...base, id: "pen", type: "drawing", x: -800, y: 300, width: 1600, height: 180, viewWidth: 1600, viewHeight: 180, zIndex: 60, strokes: [{ color: "#AA2244", width: 40, points: [0, 0, 500, 180, 1000, 0, 1600, 180] }] },
    ];
    // Skia smooths slanted edges a little differently at other offsets; an element
    // left out of a strip differs there by far more, over the strip's pixels.
    const results = await page.evaluate(
      ([req, s]) => (window as never as { movedAgainstFresh(r: FrameRequest, s: [number, number][], tolerance: number): { reused: boolean; differing: number }[] }).movedAgainstFresh(req, s, 8),
      [{ cssWidth: 640, cssHeight: 400, ratio: 1, zoom: 0.5, panX: 0, panY: 0, grid: true, elements, selected: ["img-7", "c-1"] as string[], shadows: true }, PAN_STEPS] as const,
    );
    for (const [i, r] of results.entries()) {
      expect(r.reused, `step ${i + 1}`).toBe(true);
      // Stray edge pixels of the lines and strokes come to a few hundred after several
      // steps; a shadow or line end cut off along the strips doubles that or more.
      expect(r.differing, `step ${i + 1}`).toBeLessThan(0.003 * 640 * 400);
    }
  });

  // Notes whose body runs far below their box and whose title runs past its right
  // edge, titled swatches turned so that their labels swing out sideways, and turned
  // titled pictures, over the whole view, so that the strips of each pan cross them.
  // Zoomed out, the notes' letters are bars; zoomed in, letters.
  const overflowing = [
    ...Array.from({ length: 112 }, (_, i) => ({ ...base, id: `note-${i}`, type: "note", x: (i % 14) * 260 - 1760, y: Math.floor(i / 14) * 300 - 1160, width: 120, height: 50, zIndex: 10 + i, title: i % 2 ? "A title far wider than its note" : "", content: "Words that wrap onto many lines below the box of this short note" })),
    ...Array.from({ length: 56 }, (_, i) => ({ ...base, id: `sw-${i}`, type: "swatch", x: (i % 14) * 260 - 1640, y: Math.floor(i / 14) * 600 - 1010, width: 60, height: 60, color: "#336699", title: "Blue", rotation: 60 + i * 20, zIndex: 200 + i })),
    ...Array.from({ length: 14 }, (_, i) => ({ ...picture(i, 90), id: `img-t${i}`, x: (i % 7) * 520 - 1700, y: Math.floor(i / 7) * 1500 - 1060, title: "Photo", zIndex: 300 + i })),
  ];
  it.each([
    [0.2, PAN_STEPS],
    [0.8, PAN_STEPS],
  ])("at zoom %s a moved scene matches a fresh frame where notes' text, titles and turned labels run past their boxes into the strips", async (zoom, steps) => {
    // Skia smooths letters, turned edges and curves a little differently at other
    // offsets (by up to 20 levels here, over a few dozen pixels); text or a label
    // left out of a strip differs by far more, over hundreds.
    const results = await page.evaluate(
      ([req, s]) => (window as never as { movedAgainstFresh(r: FrameRequest, s: [number, number][], tolerance: number): { reused: boolean; differing: number }[] }).movedAgainstFresh(req, s, 24),
      [{ cssWidth: 640, cssHeight: 400, ratio: 1, zoom, panX: 0, panY: 0, grid: true, elements: overflowing, selected: ["note-3", "sw-2"] as string[] }, steps] as const,
    );
    expect(results).toEqual(steps.map(() => ({ reused: true, differing: 0 })));
  });

  it("with text and turned pictures, a moved scene differs from a fresh one only in stray antialiased pixels", async () => {
    const elements = [
      ...Array.from({ length: 30 }, (_, i) => picture(i, i % 4 === 0 ? 12 : 0)),
      ...Array.from({ length: 20 }, (_, i) => ({ ...base, id: `note-${i}`, type: "note", x: (i % 5) * 150 - 350, y: Math.floor(i / 5) * 120 - 220, width: 110, height: 70, zIndex: 100 + i, title: i % 3 === 0 ? "Title" : "", content: `Note ${i} **bold** and _more_ words` })),
      { ...base, id: "sw", type: "swatch", x: 40, y: 40, width: 80, height: 80, color: "#336699", title: "Blue", zIndex: 200 },
    ];
    // Skia places glyphs and samples turned pictures a hair differently at other
    // offsets (a few hundred pixels of text edges here); a scene left unmoved or
    // strips left unpainted would differ in tens of thousands. Exact equality
    // is the test above, on content that Skia draws the same at any offset.
    const results = await moved(elements, ["note-3"], PAN_STEPS);
    for (const r of results) {
      expect(r.reused).toBe(true);
      expect(r.differing).toBeLessThan(0.01 * 640 * 400);
    }
  });

  // Notes drawn once into sprites by the first strips that cross them and copied by those after:
  // some over pictures, two selected, one run past its box by its title, some translucent (always
  // drawn directly), small pans so that many strips cross each note; then a pan by a fraction of a
  // pixel, after which no sprite lands on whole pixels and every note is drawn directly again.
  type FaceStep = { reused: boolean; differing: number; faces: number };
  type FaceEdit = { before: number; id: string; content: string };
  const faces = (req: FrameRequest, steps: [number, number][], edit?: FaceEdit) =>
    page.evaluate(
      ([r, s, ed]) =>
        (window as never as { facesAgainstFresh(r: FrameRequest, s: [number, number][], t: number, e?: FaceEdit): FaceStep[] }).facesAgainstFresh(r, s, 24, ed ?? undefined),
      [req, steps, edit ?? null] as const,
    );
  // A sprite's pixels are the direct drawing's, but where a note's edge covers a pixel in part its
  // colour is rounded once more on the way (by two levels of 255 at most), and Skia places letters
  // a hair differently in the sprite's own pixels, as it does at the other offsets of a pan (the
  // tolerance of the tests of text above): a few pixels at most differ by more. A sprite out of
  // place by a fraction of a pixel, a stale face or a note missing from a strip differs by far
  // more, over hundreds.
  const FEW = 0.0002;
  const facing = [
    ...Array.from({ length: 40 }, (_, i) => ({ ...picture(i), x: (i % 8) * 190 - 760, y: Math.floor(i / 8) * 200 - 500, zIndex: i })),
    ...Array.from({ length: 150 }, (_, i) => ({
      ...base,
      id: `note-${i}`,
      type: "note",
      x: (i % 15) * 107.3 - 800,
      y: Math.floor(i / 15) * 96.7 - 480,
      width: 100,
      height: 60,
      zIndex: 100 + i,
      title: i % 4 === 0 ? (i === 8 ? "A title far wider than its note" : "Title") : "",
      content: `Note ${i} with a few words to wrap`,
      opacity: i % 15 === 13 ? 0.5 : undefined,
    })),
  ];
  const FACE_STEPS: [number, number][] = [[3, 2], [4, 0], [0, 5], [-7, 3], [6, -4], [2, 2], [0.37, 0.5], [-5, 3], [3, -6]];
  it.each([
    { zoom: 0.5, ratio: 1 },
    { zoom: 0.8, ratio: 1 },
    { zoom: 0.8, ratio: 2 },
  ])("at zoom $zoom and pixel ratio $ratio notes' faces copied from sprites across the strips match a fresh frame", async ({ zoom, ratio }) => {
    const req: FrameRequest = { cssWidth: 640, cssHeight: 400, ratio, zoom, panX: 0, panY: 0, grid: true, elements: facing, selected: ["note-5", "note-20"] };
    const results = await faces(req, FACE_STEPS);
    for (const [i, r] of results.entries()) {
      // The pan by a fraction of a pixel is drawn whole.
      expect(r.reused, `step ${i + 1}`).toBe(i !== 6);
      expect(r.differing, `step ${i + 1}`).toBeLessThan(FEW * req.cssWidth * req.cssHeight * ratio * ratio);
    }
    expect(results[5].faces).toBeGreaterThan(0);
  });

  it("a note edited after its face was kept shows its new text at once and in the strips after", async () => {
    const req: FrameRequest = { cssWidth: 640, cssHeight: 400, ratio: 1, zoom: 0.8, panX: 0, panY: 0, grid: true, elements: facing, selected: [] };
    // note-48 lies across the left edge of the first view: the first pans keep its face.
    const edit: FaceEdit = { before: 3, id: "note-48", content: "Changed to other words entirely" };
    const results = await faces(req, [[3, 2], [4, 1], [2, 3], [0, 0], [3, 2], [4, 1], [2, 3]], edit);
    expect(results[2].faces).toBeGreaterThan(0);
    for (const [i, r] of results.entries()) expect(r.differing, `step ${i + 1}`).toBeLessThan(FEW * 640 * 400);
  });

  // Pictures and swatches at full opacity and without a shadow of the context's are drawn in runs, with
  // the notes copied from sprites among them, under one save and restore: overlapping pairs of one kind
  // with one of another kind between them in the stacking order, so that drawing a kind's elements
  // together would show the wrong one on top; a translucent swatch, a note drawn directly, a connector
  // and a pen stroke that each end a run; titled, turned, locked, selected, missing and arriving
  // pictures and swatches too small for their label, whose drawing leaves the most set behind it.
  const stacked = [
    { ...picture(0), x: -300, y: -180, zIndex: 1 },
    { ...base, id: "sw-a", type: "swatch", x: -240, y: -150, width: 80, height: 80, color: "#336699", zIndex: 2 },
    { ...picture(1), x: -220, y: -140, zIndex: 3 },
    { ...base, id: "sw-b", type: "swatch", x: -180, y: -120, width: 80, height: 80, color: "#AA2244", zIndex: 4, title: "Red" },
    { ...base, id: "note-a", type: "note", x: -140, y: -100, width: 110, height: 70, zIndex: 5, title: "", content: "Between two swatches" },
    { ...base, id: "sw-c", type: "swatch", x: -90, y: -80, width: 80, height: 80, color: "#22AA44", zIndex: 6, opacity: 0.5 },
    { ...base, id: "sw-d", type: "swatch", x: -60, y: -60, width: 80, height: 80, color: "#884400", zIndex: 7, locked: true },
    { ...picture(2, 20), x: -30, y: -70, title: "Turned", zIndex: 8 },
    { ...base, id: "c-1", type: "connector", x: 0, y: 0, width: 1, height: 1, zIndex: 9, lineThickness: 6, arrowDirection: "end", startEndpoint: { kind: "free", x: -320, y: 40 }, endEndpoint: { kind: "free", x: 300, y: -40 } },
    { ...base, id: "sw-e", type: "swatch", x: 10, y: -20, width: 24, height: 24, color: "#336699", zIndex: 10 },
    { ...picture(3), x: 20, y: -40, zIndex: 11, src: "missing" },
    { ...base, id: "note-b", type: "note", x: 60, y: -30, width: 110, height: 70, zIndex: 12, title: "Title", content: "Over the pictures **bold**", opacity: 0.7 },
    { ...picture(4), x: 90, y: 0, zIndex: 13, isPlaceholder: true },
    { ...base, id: "sw-f", type: "swatch", x: 120, y: 20, width: 80, height: 80, color: "#336699", zIndex: 14, rotation: 30, title: "Blue" },
    { ...base, id: "pen", type: "drawing", x: -300, y: 100, width: 600, height: 60, viewWidth: 600, viewHeight: 60, zIndex: 15, strokes: [{ color: "#AA2244", width: 12, points: [0, 0, 300, 60, 600, 0] }] },
    { ...picture(5), x: 160, y: 60, zIndex: 16 },
    { ...base, id: "note-c", type: "note", x: 180, y: 80, width: 110, height: 70, zIndex: 17, title: "", content: "Over a picture" },
    { ...picture(6), x: 220, y: 100, zIndex: 18 },
  ];
  it.each([
    { shadows: false, faces: false },
    { shadows: false, faces: true },
    { shadows: true, faces: false },
    { shadows: true, faces: true },
  ])("elements drawn in runs (shadows $shadows, faces from sprites $faces) are what each drawn on its own draws, pixel for pixel", async ({ shadows, faces: withFaces }) => {
    const req: FrameRequest = { cssWidth: 640, cssHeight: 400, ratio: 1, zoom: 1, panX: 0, panY: 0, grid: true, elements: stacked, selected: ["img-1", "sw-b"], shadows };
    const result = await page.evaluate(
      ([r, f]) => (window as never as { runsAgainstOneByOne(r: FrameRequest, f: boolean): { differing: number; faces: number } }).runsAgainstOneByOne(r, f),
      [req, withFaces] as const,
    );
    // The translucent note is always drawn directly; the other two come from sprites.
    expect(result).toEqual({ differing: 0, faces: withFaces ? 2 : 0 });
  });

  // Between a pan's frames the faces of the notes near the view are drawn ahead into sprites, which
  // the strips that uncover those notes then copy: larger steps than above, so that each brings notes
  // drawn ahead into the strips (two of them selected), and the pan by a fraction of a pixel, after
  // which every sprite drawn ahead for the old placement is useless and must not be copied.
  it.each([
    { zoom: 0.5, ratio: 1 },
    { zoom: 0.8, ratio: 2 },
  ])("at zoom $zoom and pixel ratio $ratio faces drawn ahead of a pan are what a fresh frame draws where the pan uncovers them", async ({ zoom, ratio }) => {
    const req: FrameRequest = { cssWidth: 640, cssHeight: 400, ratio, zoom, panX: 0, panY: 0, grid: true, elements: facing, selected: ["note-0", "note-14"] };
    const steps: [number, number][] = [[30, 20], [30, 0], [0, 40], [-60, -20], [0.37, 0.5], [-40, 30], [50, -60]];
    const results = await page.evaluate(
      ([r, s]) => (window as never as { facesAheadAgainstFresh(r: FrameRequest, s: [number, number][], t: number): { reused: boolean; differing: number; ahead: number }[] }).facesAheadAgainstFresh(r, s, 24),
      [req, steps] as const,
    );
    for (const [i, r] of results.entries()) {
      expect(r.reused, `step ${i + 1}`).toBe(i !== 4);
      expect(r.differing, `step ${i + 1}`).toBeLessThan(FEW * req.cssWidth * req.cssHeight * ratio * ratio);
    }
    // Faces were drawn ahead for the first placement, and again for the one the fractional pan made.
    expect(results[0].ahead).toBeGreaterThan(0);
    expect(results[5].ahead).toBeGreaterThan(0);
  });

  // A resting frame casts shadows and a moving one none: the scene a moving frame draws there is drawn
  // ahead at rest, with the faces of the notes about to come into view, and the first frame of a pan
  // moves it. Pictures over swatches cast their shadows across the strips the pans uncover; notes lie
  // across the view's edges (some over pictures, casting shadows at rest); then, as the other case, a
  // first step by a fraction of a pixel, which cannot move it and draws the frame whole.
  it.each([
    { name: "by whole pixels", steps: [[25, 8], [-13, 0], [0, -21], [40, -7]], moved: [true, true, true, true] },
    { name: "by a fraction of a pixel first", steps: [[0.37, 0.5], [4, 3]], moved: [false, true] },
  ] as { name: string; steps: [number, number][]; moved: boolean[] }[])("the first frames of a pan after a rest ($name) are what a fresh moving frame draws there", async ({ steps, moved }) => {
    const elements = [
      ...Array.from({ length: 60 }, (_, i) => ({ ...base, id: `under-${i}`, type: "swatch", x: (i % 10) * 170 - 880, y: Math.floor(i / 10) * 170 - 540, width: 50, height: 50, color: "#336699", zIndex: 0 })),
      ...Array.from({ length: 60 }, (_, i) => ({ ...picture(i), x: (i % 10) * 170 - 860, y: Math.floor(i / 10) * 170 - 520, zIndex: 10 + i })),
      ...facing.filter((e) => e.type === "note"),
    ];
    const req: FrameRequest = { cssWidth: 640, cssHeight: 400, ratio: 1, zoom: 0.5, panX: 0, panY: 0, grid: true, elements, selected: ["img-7", "note-0"], shadows: true };
    const result = await page.evaluate(
      ([r, s]) =>
        (
          window as never as {
            restThenPanAgainstFresh(r: FrameRequest, s: [number, number][], t: number): { prepared: boolean; faces: number; rest: number; steps: { reused: boolean; differing: number }[] };
          }
        ).restThenPanAgainstFresh(r, s, 24),
      [req, steps] as const,
    );
    expect(result.prepared).toBe(true);
    // Faces were drawn ahead, and the resting frame shown meanwhile is still the one with shadows.
    expect(result.faces).toBeGreaterThan(0);
    expect(result.rest).toBe(0);
    for (const [i, r] of result.steps.entries()) {
      expect(r.reused, `step ${i + 1}`).toBe(moved[i]);
      // The kept resting scene moved would differ over every shadow; a face out of place over hundreds.
      expect(r.differing, `step ${i + 1}`).toBeLessThan(FEW * req.cssWidth * req.cssHeight);
    }
  });

  it.each([
    ["in about a point left of the centre", [[1.1, 200, 150], [1.1, 200, 150], [1.1, 200, 150]]],
    ["out about the top left corner", [[0.9, 0, 0], [0.9, 0, 0]]],
    ["out and in again about different points", [[0.9, 500, 300], [0.9, 100, 50], [1.1, 320, 200], [1.1, 600, 20]]],
  ] as [string, [number, number, number][]][])("a zoom %s is scaled while it runs and matches a fresh frame pixel for pixel once it settles", async (_name, steps) => {
    const elements = [
      ...Array.from({ length: 30 }, (_, i) => picture(i)),
      ...Array.from({ length: 8 }, (_, i) => ({ ...base, id: `sw-${i}`, type: "swatch", x: i * 90 - 360, y: 120, width: 80, height: 80, color: "#336699", zIndex: 100 + i })),
    ];
    const req: FrameRequest = { cssWidth: 640, cssHeight: 400, ratio: 1, zoom: 0.8, panX: 0, panY: 0, grid: true, elements, selected: ["sw-3"] };
    const results = await page.evaluate(
      ([r, s]) => (window as never as { zoomedAgainstFresh(r: FrameRequest, s: [number, number, number][]): { scaled: boolean; differing: number }[] }).zoomedAgainstFresh(r, s),
      [req, steps] as const,
    );
    const settled = results.pop()!;
    for (const [i, r] of results.entries()) {
      expect(r.scaled, `step ${i + 1}`).toBe(true);
      // Scaling softens edges and grid lines; a frame put in the wrong place would differ almost everywhere.
      expect(r.differing, `step ${i + 1}`).toBeLessThan(0.3 * 640 * 400);
    }
    expect(settled).toEqual({ scaled: false, differing: 0 });
  });

  it("pictures arriving while the view rests are drawn over their elements alone, and the scene matches a fresh frame pixel for pixel", async () => {
    // Pictures overlapped by a swatch and a note above them, one turned, next to others already shown.
    const elements = [
      ...Array.from({ length: 30 }, (_, i) => picture(i, i === 4 ? 10 : 0)),
      { ...base, id: "sw", type: "swatch", x: -300, y: -220, width: 80, height: 80, color: "#336699", zIndex: 100 },
      { ...base, id: "note", type: "note", x: -120, y: -180, width: 120, height: 80, zIndex: 101, title: "", content: "Over the pictures" },
    ];
    const req: FrameRequest = { cssWidth: 640, cssHeight: 400, ratio: 1, zoom: 0.8, panX: 0, panY: 0, grid: true, elements, selected: ["img-1"] };
    const result = await page.evaluate(
      ([r, late]) => (window as never as { arrivedAgainstFresh(r: FrameRequest, l: string[]): { reused: boolean; drawn: string[]; differing: number } }).arrivedAgainstFresh(r, late),
      [req, ["pic-1", "pic-4", "pic-8"]] as [FrameRequest, string[]],
    );
    expect(result.reused).toBe(true);
    // Only what reaches into the three pictures' rectangles (and a margin) was drawn again, not the whole board.
    expect(result.drawn).toEqual(expect.arrayContaining(["img-1", "img-4", "img-8"]));
    expect(new Set(result.drawn).size).toBeLessThan(elements.length);
    expect(result.differing).toBe(0);
  });

  it("a move draws the lifted elements over the scene kept under them, and every frame matches a fresh one pixel for pixel", async () => {
    const elements = [
      ...Array.from({ length: 30 }, (_, i) => picture(i, i % 7 === 0 ? 10 : 0)),
      ...Array.from({ length: 6 }, (_, i) => ({ ...base, id: `note-${i}`, type: "note", x: i * 140 - 400, y: 260, width: 120, height: 80, zIndex: 200 + i, title: "", content: `Note ${i} with words`, locked: i === 2 })),
      { ...base, id: "sw", type: "swatch", x: 40, y: 40, width: 80, height: 80, color: "#336699", title: "Blue", zIndex: 300 },
    ];
    const req: FrameRequest = { cssWidth: 640, cssHeight: 400, ratio: 1, zoom: 0.8, panX: 0, panY: 0, grid: true, elements, selected: ["img-3", "note-1"] };
    const steps: [number, number][] = [[5, 3], [40, -12.5], [-100, 60], [-100, 60], [0, 0]];
    const results = await page.evaluate(
      ([r, ids, s]) =>
        (window as never as { liftedAgainstFresh(r: FrameRequest, ids: string[], s: [number, number][]): { reused: boolean; drawn: string[]; differing: number }[] }).liftedAgainstFresh(r, ids, s),
      [req, ["img-3", "note-1"], steps] as [FrameRequest, string[], [number, number][]],
    );
    for (const [i, r] of results.entries()) {
      expect(r, `step ${i + 1}`).toEqual({ reused: true, drawn: ["img-3", "note-1"], differing: 0 });
    }
  });

  it("a zoom out painted from the board overview stays close to fresh frames, and the settled frame is fresh", async () => {
    const elements = [
      ...Array.from({ length: 30 }, (_, i) => picture(i, i % 5 === 0 ? 10 : 0)),
      ...Array.from({ length: 8 }, (_, i) => ({ ...base, id: `sw-${i}`, type: "swatch", x: i * 90 - 360, y: 120, width: 80, height: 80, color: "#336699", zIndex: 100 + i })),
      ...Array.from({ length: 6 }, (_, i) => ({ ...base, id: `note-${i}`, type: "note", x: i * 140 - 400, y: 260, width: 120, height: 80, zIndex: 200 + i, title: "", content: `Note ${i} with words` })),
    ];
    // From zoom 0.8 out about several points, down to a tenth of it, and back in a little.
    const steps: [number, number, number][] = [[0.9, 320, 200], [0.8, 100, 50], [0.7, 500, 300], [0.6, 320, 200], [0.5, 0, 0], [1.3, 320, 200]];
    const req: FrameRequest = { cssWidth: 640, cssHeight: 400, ratio: 1, zoom: 0.8, panX: 0, panY: 0, grid: true, elements, selected: ["sw-3"] };
    const results = await page.evaluate(
      ([r, s]) => (window as never as { zoomedFromOverview(r: FrameRequest, s: [number, number, number][]): { fromOverview: boolean; meanDifference: number }[] }).zoomedFromOverview(r, s),
      [req, steps] as const,
    );
    const settled = results.pop()!;
    for (const [i, r] of results.entries()) {
      expect(r.fromOverview, `step ${i + 1}`).toBe(true);
      // Smoothing and lines drawn for another zoom leave 1 to 3; the overview put 3 pixels off leaves 7 to 11 in the first steps.
      expect(r.meanDifference, `step ${i + 1}`).toBeLessThan(4.5);
    }
    expect(settled).toEqual({ fromOverview: false, meanDifference: 0 });
  });

  it("a long zoom in and out is never drawn whole, stays close to fresh frames, and settles into a fresh frame pixel for pixel", async () => {
    const elements = [
      ...Array.from({ length: 30 }, (_, i) => picture(i, i % 5 === 0 ? 10 : 0)),
      ...Array.from({ length: 8 }, (_, i) => ({ ...base, id: `sw-${i}`, type: "swatch", x: i * 90 - 360, y: 120, width: 80, height: 80, color: "#336699", zIndex: 100 + i })),
      ...Array.from({ length: 6 }, (_, i) => ({ ...base, id: `note-${i}`, type: "note", x: i * 140 - 400, y: 260, width: 120, height: 80, zIndex: 200 + i, title: "", content: `Note ${i} with words` })),
    ];
    // From zoom 0.8 in to about 6 (far past twice the first scene), out to about 0.1 (past the overview), in again, then a pan while still moving.
    const about: [number, number] = [250, 180];
    const steps: [number, number, number, number, number][] = [
      ...Array.from({ length: 9 }, () => [1.25, ...about, 0, 0] as [number, number, number, number, number]),
      ...Array.from({ length: 18 }, () => [0.8, ...about, 0, 0] as [number, number, number, number, number]),
      ...Array.from({ length: 6 }, () => [1.25, ...about, 0, 0] as [number, number, number, number, number]),
      [1, 0, 0, 37, -11],
    ];
    const req: FrameRequest = { cssWidth: 640, cssHeight: 400, ratio: 1, zoom: 0.8, panX: 0, panY: 0, grid: true, elements, selected: ["sw-3"] };
    const run = await page.evaluate(
      ([r, s]) =>
        (window as never as { zoomRun(r: FrameRequest, s: [number, number, number, number, number][]): { steps: { scaled: boolean; meanDifference: number }[]; settled: { scaled: boolean; differing: number } } }).zoomRun(r, s),
      [req, steps] as const,
    );
    for (const [i, r] of run.steps.entries()) {
      expect(r.scaled, `step ${i + 1}`).toBe(true);
      // Blurred or coarse while the view moves (up to about 8 here), but the same picture in the same place.
      expect(r.meanDifference, `step ${i + 1}`).toBeLessThan(12);
    }
    expect(run.settled).toEqual({ scaled: false, differing: 0 });
  });
  // Pictures' shadows held against each picture drawn with the context's own
  // shadow: the cached sprites and plates must look the same, and a picture
  // that lets light through must keep a shadow that shows through it.
  describe("picture shadows", () => {
    it("tells opaque pictures from those with any see-through part, down to a hundredth of the picture", async () => {
      const answers = await page.evaluate((names) => (window as never as { opacityOf(n: string[]): boolean[] }).opacityOf(names), ["pic-1", "hole", "corner", "veil"]);
      expect(answers).toEqual([true, false, false, false]);
    });

    const at = (id: string, src: string, x: number, y: number, zIndex: number) =>
      ({ id, type: "image", src, x, y, width: 120, height: 80, rotation: 0, zIndex, originalWidth: 96, originalHeight: 64 });
    // A row of overlapping opaque pictures, and two that let light through lying over one of them.
    const board = [
      ...Array.from({ length: 5 }, (_, i) => at(`p${i}`, `pic-${i}`, i * 70 - 200, (i % 2) * 40 - 60, i + 1)),
      at("hole", "hole", -150, 40, 10),
      at("veil", "veil", 40, 30, 11),
    ];

    const HOLE_MIDDLE: [number, number] = [-90, 80];
    const VEIL_MIDDLE: [number, number] = [100, 70];
    type Compared = { largest: number; worst: unknown; shadowed: number; at: { frame: number[]; context: number[]; covered: boolean }[] };

    // Zoomed out, each picture's shadow is faint and several stack up; the two
    // ways of laying a shadow down each round it to whole levels differently,
    // a level or so a shadow. Selected pictures cast theirs as unselected ones do.
    const everyPicture = board.map((e) => e.id);
    it.each([
      { zoom: 1, ratio: 1, levels: 2, selected: [] as string[] },
      { zoom: 1, ratio: 2, levels: 2, selected: [] },
      { zoom: 0.5, ratio: 1, levels: 4, selected: [] },
      { zoom: 0.15, ratio: 1, levels: 4, selected: [] },
      { zoom: 0.15, ratio: 2, levels: 4, selected: [] },
      { zoom: 1, ratio: 2, levels: 2, selected: everyPicture },
      { zoom: 0.15, ratio: 1, levels: 4, selected: everyPicture },
    ])("at zoom $zoom and pixel ratio $ratio, with $selected.length selected, they look as with the context's own shadows", async ({ zoom, ratio, levels, selected }) => {
      const req: FrameRequest = { cssWidth: 500, cssHeight: 320, ratio, zoom, panX: -40, panY: 0, grid: false, elements: board, selected };
      const out = await page.evaluate(
        ([r, p]) => (window as never as { shadowsAgainstContext(r: FrameRequest, p: [number, number][]): Compared }).shadowsAgainstContext(r, p),
        [req, [HOLE_MIDDLE, VEIL_MIDDLE]] as [FrameRequest, [number, number][]],
      );
      expect(out.shadowed).toBeGreaterThan(100);
      expect(out.largest, JSON.stringify(out.worst)).toBeLessThanOrEqual(levels);
      // Through the see-through pictures the shadow shows as it did (where no selection handle lies over it).
      for (const { frame, context } of out.at.filter((p) => !p.covered)) for (let ch = 0; ch < 3; ch++) expect(Math.abs(frame[ch] - context[ch]), JSON.stringify(out.at)).toBeLessThanOrEqual(levels);
    });
  });
});
