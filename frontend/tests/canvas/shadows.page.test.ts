// @vitest-environment node
//
// Pictures' shadows as the board draws them, read back from a real canvas in
// Chromium and held against each picture drawn with the context's own shadow:
// the cached sprites and plates must look the same, and a picture that lets
// light through must keep a shadow that shows through it.

import { join, resolve } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { findChromium } from "../support/chromium";
import { servePage, type ServedPage } from "../support/pageServer";
import type { FrameRequest } from "./frames";

const chromiumPath = findChromium();

describe.skipIf(!chromiumPath)("picture shadows in Chromium", () => {
  let served: ServedPage;
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    served = await servePage(join(resolve(__dirname), "frames.html"));
    browser = await chromium.launch({ executablePath: chromiumPath!, args: ["--disable-gpu", "--no-first-run", "--disable-background-networking"] });
    page = await browser.newPage();
    await page.goto(served.url);
    await page.waitForFunction(() => "shadowsAgainstContext" in window);
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
    await served?.close();
  });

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
  type Compared = { largest: number; worst: unknown; shadowed: number; at: { frame: number[]; context: number[] }[] };

  // Zoomed out, each picture's shadow is faint and several stack up; the two
  // ways of laying a shadow down each round it to whole levels differently,
  // a level or so a shadow.
  it.each([
    { zoom: 1, ratio: 1, levels: 2 },
    { zoom: 1, ratio: 2, levels: 2 },
    { zoom: 0.5, ratio: 1, levels: 4 },
    { zoom: 0.15, ratio: 1, levels: 4 },
    { zoom: 0.15, ratio: 2, levels: 4 },
  ])("at zoom $zoom and pixel ratio $ratio they look as with the context's own shadows", async ({ zoom, ratio, levels }) => {
    const req: FrameRequest = { cssWidth: 500, cssHeight: 320, ratio, zoom, panX: -40, panY: 0, grid: false, elements: board };
    const out = await page.evaluate(
      ([r, p]) => (window as never as { shadowsAgainstContext(r: FrameRequest, p: [number, number][]): Compared }).shadowsAgainstContext(r, p),
      [req, [HOLE_MIDDLE, VEIL_MIDDLE]] as [FrameRequest, [number, number][]],
    );
    expect(out.shadowed).toBeGreaterThan(100);
    expect(out.largest, JSON.stringify(out.worst)).toBeLessThanOrEqual(levels);
    // Through the see-through pictures the shadow shows as it did.
    for (const { frame, context } of out.at) for (let ch = 0; ch < 3; ch++) expect(Math.abs(frame[ch] - context[ch]), JSON.stringify(out.at)).toBeLessThanOrEqual(levels);
  });
});
