// @vitest-environment node
//
// The board canvas in a real Chromium, driven with the real mouse and
// keyboard: selection box, moving and resizing with snapping, rotating, undo
// and redo, shortcuts and the context menu at the window's edge.

import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { deflateSync } from "node:zlib";
import { extname, join, normalize, resolve } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { build } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { findChromium } from "../support/chromium";

const chromiumPath = findChromium();
const MIME: Record<string, string> = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2" };
const W = 1000;
const H = 700;
// Zoom 1 with the pan at the origin: board (x, y) is at screen (W/2 + x, H/2 + y).
const sx = (x: number) => W / 2 + x;
const sy = (y: number) => H / 2 + y;

const base = { rotation: 0, zIndex: 1 };
const noteAt = (id: string, x: number, y: number, w = 100, h = 100) => ({ ...base, id, type: "note", x, y, width: w, height: h, title: "", content: "" });
const swatchAt = (id: string, x: number, y: number) => ({ ...base, id, type: "swatch", x, y, width: 80, height: 80, color: "#ff0000" });
const imageAt = (id: string, x: number, y: number, w: number, h: number) => ({ ...base, id, type: "image", x, y, width: w, height: h, src: "", isPlaceholder: true, originalWidth: w, originalHeight: h });

type Box = { x: number; y: number; width: number; height: number; rotation: number };

// A 1 x 1 PNG of one colour as a data address.
function solidPng(r: number, g: number, b: number): string {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf: Buffer) => {
    let c = 0xffffffff;
    for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(1, 0);
  header.writeUInt32BE(1, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(Buffer.from([0, r, g, b]))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
  return `data:image/png;base64,${png.toString("base64")}`;
}

describe.skipIf(!chromiumPath)("board canvas in Chromium", () => {
  let outDir: string;
  let server: Server;
  let origin: string;
  let browser: Browser;
  let page: Page;
  const errors: string[] = [];

  beforeAll(async () => {
    outDir = mkdtempSync(join(tmpdir(), "quenza-canvas-"));
    const root = resolve(__dirname);
    await build({
      root,
      configFile: false,
      logLevel: "silent",
      plugins: [react(), tailwindcss()],
      build: { outDir, emptyOutDir: true, rollupOptions: { input: join(root, "harness.html") } },
    });
    server = createServer((req, res) => {
      const path = normalize(decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname));
      let file = join(outDir, path);
      if (!file.startsWith(outDir) || !existsSync(file) || path.endsWith("/")) file = join(outDir, "harness.html");
      res.writeHead(200, { "Content-Type": MIME[extname(file)] ?? "application/octet-stream" });
      res.end(readFileSync(file));
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
    browser = await chromium.launch({ executablePath: chromiumPath!, args: ["--disable-gpu", "--no-first-run", "--disable-background-networking"] });
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
    await new Promise((done) => (server ? server.close(done) : done(null)));
    if (outDir) rmSync(outDir, { recursive: true, force: true });
  });

  async function open(elements: unknown[], grid = false) {
    page = await browser.newPage({ viewport: { width: W, height: H } });
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.addInitScript(() => localStorage.setItem("quenza-theme", "light"));
    await page.goto(`${origin}/harness.html?grid=${grid ? 1 : 0}&elements=${encodeURIComponent(JSON.stringify(elements))}`);
    await page.getByTestId("board-canvas").waitFor();
    await page.waitForFunction(() => (window as never as { __board?: unknown }).__board !== undefined);
  }

  const state = () =>
    page.evaluate(() => {
      const s = (window as never as { __board: { getState(): { elements: (Box & { id: string })[]; selection: { selectedIds: Set<string> } } } }).__board.getState();
      return {
        selected: [...s.selection.selectedIds].sort(),
        boxes: Object.fromEntries(s.elements.map((e) => [e.id, { x: e.x, y: e.y, width: e.width, height: e.height, rotation: e.rotation }])),
        count: s.elements.length,
      };
    });

  async function drag(from: [number, number], to: [number, number], steps = 8) {
    await page.mouse.move(from[0], from[1]);
    await page.mouse.down();
    await page.mouse.move(to[0], to[1], { steps });
    await page.mouse.up();
  }

  afterAll(() => expect(errors).toEqual([]));

  it("draws the board readably: a red swatch shows red at its centre", async () => {
    await open([swatchAt("s", 0, 0)]);
    const pixel = await page.evaluate(
      ([x, y]) => {
        const c = document.querySelector("canvas")!;
        const ratio = c.width / c.clientWidth;
        return [...c.getContext("2d")!.getImageData(Math.round(x * ratio), Math.round(y * ratio), 1, 1).data];
      },
      [sx(40), sy(40)],
    );
    expect(pixel).toEqual([255, 0, 0, 255]);
    await page.close();
  });

  it("the canvas is opaque over its background, and made anew with an alpha channel while something must show through it", async () => {
    await open([swatchAt("s", 0, 0)]);
    type Win = { __seeThrough(on: boolean): void; __settings: { getState(): { setCanvasBackground(mode: "light" | "dark", color: string): void } } };
    // The board canvas's alpha channel, and its pixels at an empty spot and inside the swatch.
    const look = () =>
      page.evaluate(
        ([empty, swatch]) => {
          const c = document.querySelector<HTMLCanvasElement>('[data-testid="board-canvas"]')!;
          const ctx = c.getContext("2d")!;
          const ratio = c.width / c.clientWidth;
          const at = ([x, y]: number[]) => [...ctx.getImageData(Math.round(x * ratio), Math.round(y * ratio), 1, 1).data];
          // What lies under the canvas: its area's own background.
          const under = getComputedStyle(document.querySelector('[data-testid="board-canvas-area"]')!).backgroundColor;
          return { alpha: ctx.getContextAttributes().alpha, empty: at(empty), swatch: at(swatch), under };
        },
        [[sx(-300), sy(-200)], [sx(40), sy(40)]],
      );
    const zoom = () => page.evaluate(() => (window as never as { __board: { getState(): { viewport: { zoom: number } } } }).__board.getState().viewport.zoom);
    const seeThrough = (on: boolean) => page.evaluate((v) => (window as never as Win).__seeThrough(v), on);
    const background = (color: string) => page.evaluate((c) => (window as never as Win).__settings.getState().setCanvasBackground("light", c), color);
    const red = [255, 0, 0, 255];
    const none = "rgba(0, 0, 0, 0)";
    const canvasColour = "rgb(244, 244, 245)";

    await expect.poll(look).toEqual({ alpha: false, empty: [250, 250, 249, 255], swatch: red, under: canvasColour });
    await seeThrough(true);
    await expect.poll(look).toEqual({ alpha: true, empty: [0, 0, 0, 0], swatch: red, under: none });
    // The canvas made anew hears the wheel as the first one did.
    await page.mouse.move(sx(0), sy(0));
    await page.mouse.wheel(0, -100);
    await expect.poll(zoom).toBeCloseTo(1.1, 9);
    await seeThrough(false);
    await expect.poll(look).toEqual({ alpha: false, empty: [250, 250, 249, 255], swatch: red, under: canvasColour });
    // A background colour that is not opaque lets the canvas colour of the area under it show through; an opaque one does not.
    await background("rgba(0, 0, 255, 0.5)");
    await expect.poll(look).toEqual({ alpha: true, empty: [0, 0, 255, 128], swatch: red, under: canvasColour });
    await background("#112233");
    await expect.poll(look).toEqual({ alpha: false, empty: [17, 34, 51, 255], swatch: red, under: canvasColour });
    await page.close();
  });

  it("a selection box selects what it touches, and Shift adds to it", async () => {
    await open([noteAt("a", 0, 0), noteAt("b", 200, 0), noteAt("c", 0, 200)]);
    await drag([sx(-50), sy(-50)], [sx(250), sy(20)]);
    expect((await state()).selected).toEqual(["a", "b"]);
    await page.keyboard.down("Shift");
    await drag([sx(-50), sy(180)], [sx(10), sy(210)]);
    await page.keyboard.up("Shift");
    expect((await state()).selected).toEqual(["a", "b", "c"]);
    await page.close();
  });

  it("moves with grid snapping, and freely while Shift is held", async () => {
    await open([noteAt("n", 0, 0)], true);
    await drag([sx(50), sy(50)], [sx(83), sy(97)]);
    expect((await state()).boxes.n).toMatchObject({ x: 40, y: 40 });
    await page.keyboard.down("Shift");
    await drag([sx(90), sy(90)], [sx(97), sy(93)]);
    await page.keyboard.up("Shift");
    expect((await state()).boxes.n).toMatchObject({ x: 47, y: 43 });
    await page.close();
  });

  it("resizes a note by its corner handle with its edges on the grid", async () => {
    await open([noteAt("n", 0, 0)], true);
    await page.mouse.click(sx(50), sy(50));
    await drag([sx(100), sy(100)], [sx(133), sy(147)]);
    expect((await state()).boxes.n).toMatchObject({ x: 0, y: 0, width: 140, height: 140 });
    await page.close();
  });

  it("rotates an image by its handle, in 15-degree steps with Shift", async () => {
    await open([imageAt("i", -100, -50, 200, 100)]);
    await page.mouse.click(sx(0), sy(0));
    await page.keyboard.down("Shift");
    // The handle is 30 px above the top edge's middle; swing it to the right of the centre.
    await drag([sx(0), sy(-80)], [sx(120), sy(5)]);
    await page.keyboard.up("Shift");
    expect((await state()).boxes.i.rotation).toBe(90);
    await page.close();
  });

  it("undoes and redoes a move", async () => {
    await open([noteAt("n", 0, 0)]);
    await drag([sx(50), sy(50)], [sx(150), sy(50)]);
    expect((await state()).boxes.n.x).toBe(100);
    // The undo step closes 500 ms after the last change; the flush event closes it now.
    await page.evaluate(() => document.dispatchEvent(new Event("quenza:history-flush")));
    await page.keyboard.press("Control+z");
    expect((await state()).boxes.n.x).toBe(0);
    await page.keyboard.press("Control+Shift+z");
    expect((await state()).boxes.n.x).toBe(100);
    await page.close();
  });

  it("keyboard shortcuts create, arrange, lock and delete", async () => {
    await open([noteAt("a", 0, 0), noteAt("b", 300, 200)]);
    await page.mouse.move(sx(-300), sy(-200));
    await page.keyboard.press("s");
    expect((await state()).count).toBe(3);
    await page.keyboard.press("Control+s"); // saves; creates nothing
    expect((await state()).count).toBe(3);
    await page.keyboard.press("Control+a");
    expect((await state()).selected).toHaveLength(3);
    await page.keyboard.press("Escape");
    expect((await state()).selected).toEqual([]);
    await page.mouse.click(sx(50), sy(50));
    await page.keyboard.press("l");
    await page.keyboard.press("Delete");
    expect((await state()).count).toBe(3); // locked: not deleted
    await page.keyboard.press("l");
    await page.keyboard.press("Delete");
    expect((await state()).count).toBe(2);
    await page.close();
  });

  it("Ctrl+0 gives selected images back their own size, fits the view without them, and F2 asks to rename the board", async () => {
    await open([{ ...imageAt("i", 0, 0, 100, 50), originalWidth: 400, originalHeight: 200 }, noteAt("far", 3000, 0)]);
    await page.mouse.click(sx(50), sy(25));
    await page.keyboard.press("Control+0");
    expect((await state()).boxes.i).toMatchObject({ x: 0, y: 0, width: 400, height: 200 });
    const view = () => page.evaluate(() => (window as never as { __board: { getState(): { viewport: { zoom: number; panX: number } } } }).__board.getState().viewport);
    expect((await view()).zoom).toBe(1); // the view stayed
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+0");
    const fitted = await view();
    // Content from x 0 to 3100 in 80% of 1000 pixels.
    expect(fitted.zoom).toBeCloseTo(800 / 3100, 6);
    expect(fitted.panX).toBeCloseTo(1550, 6);
    await page.keyboard.press("F2");
    expect(await page.evaluate(() => (window as never as { __rename: { getState(): { boardId: string | null } } }).__rename.getState().boardId)).toBe("harness");
    await page.close();
  });

  it("opens the context menu inside the window when clicked at its bottom-right edge", async () => {
    await open([noteAt("n", 380, 230, 120, 120)]);
    await page.mouse.click(W - 5, H - 5, { button: "right" });
    const menu = page.getByTestId("context-menu");
    await menu.waitFor();
    const box = (await menu.boundingBox())!;
    expect(box.x + box.width).toBeLessThanOrEqual(W);
    expect(box.y + box.height).toBeLessThanOrEqual(H);
    expect(box.x).toBeGreaterThanOrEqual(0);
    expect(box.y).toBeGreaterThanOrEqual(0);
    // The release of the right click chose nothing; a real click on Lock does.
    expect((await state()).selected).toEqual(["n"]);
    await page.getByRole("menuitem", { name: "Lock" }).click();
    await expect.poll(() => page.getByTestId("context-menu").count()).toBe(0);
    await page.close();
  });

  it("the empty-canvas menu adds a note at the clicked point, through the toolbar's tool event", async () => {
    await open([noteAt("n", 0, 0)]);
    await page.mouse.click(sx(-300), sy(-200), { button: "right" });
    await page.getByRole("menuitem", { name: "Add Note" }).click();
    const s = await state();
    expect(s.count).toBe(2);
    const added = Object.entries(s.boxes).find(([id]) => id !== "n")![1];
    expect(added).toMatchObject({ x: -300, y: -200, width: 300, height: 48 });
    await page.close();
  });

  it("the footer's zoom buttons zoom by 1.2 and fit brings the content into view", async () => {
    await open([noteAt("far", 3000, 0, 100, 100)]);
    await page.getByRole("button", { name: "Zoom in (current: 100%)" }).click();
    expect(await page.getByTestId("zoom-percent").textContent()).toBe("120%");
    await page.getByRole("button", { name: /^Fit view to content/ }).click();
    expect(await page.getByTestId("zoom-percent").textContent()).toBe("100%");
    expect(await page.getByRole("button", { name: "View is already fitted to content" }).isDisabled()).toBe(true);
    expect(await page.getByTestId("item-count").textContent()).toBe("1 item");
    await page.close();
  });

  it("a note lying on another element casts a soft shadow below it, one beside nothing casts none", async () => {
    await open([swatchAt("under", 60, 60), { ...noteAt("top", 0, 0), zIndex: 2 }, { ...noteAt("alone", -300, 0), zIndex: 3 }]);
    await page.waitForTimeout(300); // the first frames after load may still be settling
    const read = (x: number, y: number) =>
      page.evaluate(
        ([px, py]) => {
          const c = document.querySelector("canvas")!;
          const ratio = c.width / c.clientWidth;
          return [...c.getContext("2d")!.getImageData(Math.round(px * ratio), Math.round(py * ratio), 1, 1).data];
        },
        [x, y],
      );
    const background = await read(sx(-100), sy(300));
    const belowTop = await read(sx(30), sy(104));
    const belowAlone = await read(sx(-270), sy(104));
    expect(belowTop[0]).toBeLessThan(background[0] - 3);
    expect(belowAlone).toEqual(background);
    await page.close();
  });

  it("the toolbar turns into the selection group while elements are selected", async () => {
    await open([noteAt("a", 0, 0), noteAt("b", 200, 0), { ...noteAt("c", 0, 200), locked: true }]);
    expect(await page.getByRole("toolbar").getAttribute("aria-label")).toBe("Element creation tools");
    await drag([sx(-50), sy(-50)], [sx(250), sy(250)]);
    expect(await page.getByRole("toolbar").getAttribute("aria-label")).toBe("Selection actions");
    await page.getByTestId("selection-delete").click();
    const s = await state();
    expect(Object.keys(s.boxes)).toEqual(["c"]); // the locked note stays
    await page.keyboard.press("Escape");
    expect(await page.getByRole("toolbar").getAttribute("aria-label")).toBe("Element creation tools");
    await page.close();
  });

  it("tools that overflow the bar scroll by chevrons, and show labels only when asked to", async () => {
    await open([noteAt("n", 0, 0)]);
    expect(await page.getByTestId("tool-note").innerText()).toBe(""); // an icon alone
    await page.setViewportSize({ width: 160, height: 700 });
    const right = page.getByRole("button", { name: "Scroll tools right" });
    await right.waitFor();
    expect(await page.getByRole("button", { name: "Scroll tools left" }).count()).toBe(0);
    await right.click();
    await expect.poll(() => page.getByTestId("toolbar-tools").evaluate((el) => el.scrollLeft)).toBeGreaterThan(100);
    await page.getByRole("button", { name: "Scroll tools left" }).waitFor();
    await page.evaluate(() => (window as never as { __settings: { getState(): { setShowToolbarLabels(on: boolean): void } } }).__settings.getState().setShowToolbarLabels(true));
    await expect.poll(() => page.getByTestId("tool-guide").innerText()).toBe("Grid");
    await page.close();
  });

  it("the pen tool shows its settings next to the bar; a colour, a width and the opacity are kept", async () => {
    await open([noteAt("n", 0, 0)]);
    expect(await page.getByTestId("pen-settings").count()).toBe(0);
    await page.mouse.move(sx(-300), sy(-200));
    await page.keyboard.press("w");
    const panel = page.getByRole("group", { name: "Pen settings" });
    await panel.waitFor();
    expect(await panel.getByRole("radio", { name: "Auto (follows theme)" }).getAttribute("aria-checked")).toBe("true");
    await panel.getByRole("radio", { name: "Red" }).click();
    await panel.getByRole("radio", { name: "Thick (4px)" }).click();
    await panel.getByRole("slider", { name: "Pen opacity" }).fill("50");
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("quenza-pen-settings") ?? "null"));
    expect(stored).toEqual({ color: "#EF4444", width: 4, alpha: 0.5 });
    expect(await panel.getByRole("radio", { name: "Red" }).getAttribute("aria-checked")).toBe("true");
    await page.getByTestId("board-canvas").focus(); // shortcuts stay quiet while the slider has the focus
    await page.keyboard.press("w");
    await expect.poll(() => page.getByTestId("pen-settings").count()).toBe(0);
    await page.close();
  });

  it("the wheel zooms about the pointer and a middle-button drag pans", async () => {
    await open([noteAt("n", 0, 0)]);
    const view = () =>
      page.evaluate(() => {
        const v = (window as never as { __board: { getState(): { viewport: { zoom: number; panX: number; panY: number } } } }).__board.getState().viewport;
        return { zoom: v.zoom, panX: v.panX, panY: v.panY };
      });
    await page.mouse.move(sx(200), sy(100));
    await page.mouse.wheel(0, -100);
    await expect.poll(async () => (await view()).zoom).toBeCloseTo(1.1, 9);
    const v = await view();
    // The board point (200, 100) is still under the pointer.
    expect((sx(200) - W / 2) / v.zoom + v.panX).toBeCloseTo(200, 6);
    expect((sy(100) - H / 2) / v.zoom + v.panY).toBeCloseTo(100, 6);
    await page.mouse.move(sx(-200), sy(-200));
    await page.mouse.down({ button: "middle" });
    await page.mouse.move(sx(-100), sy(-200), { steps: 4 });
    await page.mouse.up({ button: "middle" });
    const after = await view();
    expect(after.panX).toBeCloseTo(v.panX - 100 / v.zoom, 6);
    expect((await state()).boxes.n.x).toBe(0);
    await page.close();
  });

  it("a picture that comes into view during a zoom is drawn once the zoom settles", async () => {
    // Off screen at zoom 1 (its left edge 200 px past the right edge); five
    // steps out about the centre bring it in while the view still moves.
    await open([{ ...base, id: "pic", type: "image", x: 700, y: 0, width: 200, height: 200, src: solidPng(0, 0, 255), originalWidth: 200, originalHeight: 200 }]);
    await page.mouse.move(sx(0), sy(0));
    for (let i = 0; i < 5; i++) await page.mouse.wheel(0, 100);
    const zoom = await page.evaluate(() => (window as never as { __board: { getState(): { viewport: { zoom: number } } } }).__board.getState().viewport.zoom);
    expect(zoom).toBeLessThan(0.7);
    const centre = [sx(800 * zoom), sy(100 * zoom)];
    const pixel = () =>
      page.evaluate(([x, y]) => {
        const c = document.querySelector("canvas")!;
        const ratio = c.width / c.clientWidth;
        return [...c.getContext("2d")!.getImageData(Math.round(x * ratio), Math.round(y * ratio), 1, 1).data];
      }, centre);
    await expect.poll(pixel, { timeout: 3000 }).toEqual([0, 0, 255, 255]);
    await page.close();
  });

  it("a column's plus button follows the pointer: shown over the column, lit on the button, gone away from it", async () => {
    // A 200 x 300 column with padding 10: its plus button is centred 22 above its bottom, at board (100, 278).
    await open([{ ...base, id: "col", type: "column", x: 0, y: 0, width: 200, height: 300, title: "", children: [], padding: 10, titleFontSize: 16 }]);
    // Inside the button's circle, clear of its cross.
    const probe = [sx(110), sy(278)];
    const pixel = () =>
      page.evaluate(([x, y]) => {
        const c = document.querySelector("canvas")!;
        const ratio = c.width / c.clientWidth;
        return [...c.getContext("2d")!.getImageData(Math.round(x * ratio), Math.round(y * ratio), 1, 1).data].join(",");
      }, probe);
    await page.mouse.move(sx(400), sy(100));
    await page.waitForTimeout(300);
    const away = await pixel();
    await page.mouse.move(sx(50), sy(50), { steps: 4 });
    await expect.poll(pixel, { timeout: 3000 }).not.toBe(away);
    const shown = await pixel();
    await page.mouse.move(sx(100), sy(278), { steps: 4 });
    await expect.poll(pixel, { timeout: 3000 }).not.toBe(shown);
    expect(await pixel()).not.toBe(away);
    await page.mouse.move(sx(400), sy(100), { steps: 4 });
    await expect.poll(pixel, { timeout: 3000 }).toBe(away);
    await page.close();
  });

  it("a column's plus button lies over an element stacked above the column", async () => {
    // A note above the column covers the plus button's place (board 100, 278).
    await open([
      { ...base, id: "col", type: "column", x: 0, y: 0, width: 200, height: 300, title: "", children: [], padding: 10, titleFontSize: 16 },
      { ...noteAt("n", 60, 240, 100, 80), zIndex: 5 },
    ]);
    const pixel = () =>
      page.evaluate(([x, y]) => {
        const c = document.querySelector("canvas")!;
        const ratio = c.width / c.clientWidth;
        return [...c.getContext("2d")!.getImageData(Math.round(x * ratio), Math.round(y * ratio), 1, 1).data].join(",");
      }, [sx(110), sy(278)]);
    await page.mouse.move(sx(400), sy(100));
    await page.waitForTimeout(300);
    const note = await pixel();
    await page.mouse.move(sx(100), sy(278), { steps: 4 });
    await expect.poll(pixel, { timeout: 3000 }).not.toBe(note);
    await page.close();
  });

  it("holding Space turns a left drag over an element into a pan", async () => {
    await open([noteAt("n", 0, 0)]);
    await page.getByTestId("board-canvas").focus();
    await page.keyboard.down("Space");
    await drag([sx(50), sy(50)], [sx(10), sy(20)]);
    await page.keyboard.up("Space");
    const v = await page.evaluate(() => (window as never as { __board: { getState(): { viewport: { panX: number; panY: number } } } }).__board.getState().viewport);
    expect([v.panX, v.panY]).toEqual([40, 30]);
    expect((await state()).boxes.n).toMatchObject({ x: 0, y: 0 });
    await page.close();
  });

  it("a narrow window gets the bottom toolbar and the round fit button", async () => {
    await open([noteAt("n", 2000, 0)]);
    await page.setViewportSize({ width: 600, height: 700 });
    await page.getByTestId("floating-fit").waitFor();
    expect(await page.getByRole("toolbar").getAttribute("data-placement")).toBe("bottom-bar");
    await page.getByTestId("floating-fit").click();
    const v = await page.evaluate(() => (window as never as { __board: { getState(): { viewport: { panX: number } } } }).__board.getState().viewport);
    expect(v.panX).toBeCloseTo(2050, 6);
    await page.close();
  });
});
