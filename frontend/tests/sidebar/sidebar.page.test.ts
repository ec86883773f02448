// @vitest-environment node
//
// The sidebar of the built page in a real Chromium, dragged with the real
// mouse: the drop bands come from real row geometry, and the board commands
// reach a stand-in bridge that keeps boards in memory.

import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { findChromium } from "../support/chromium";

const chromiumPath = findChromium();
const MIME: Record<string, string> = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".svg": "image/svg+xml" };

// Boards in memory behind the bridge, answering the board commands the way
// the native storage does; every command is recorded with its arguments.
const MEMORY_BRIDGE = `
  window.__calls = [];
  const boards = [];
  const files = new Map();
  const callbacks = new Map();
  let next = 1, made = 0;
  const copy = (v) => JSON.parse(JSON.stringify(v));
  const handlers = {
    list_boards: () => boards.map(copy),
    get_board: ({ boardId }) => { if (!files.has(boardId)) throw "Board not found: " + boardId; return copy(files.get(boardId)); },
    create_board: ({ name }) => {
      made++;
      const board = { id: "00000000-0000-4000-8000-" + String(made).padStart(12, "0"), name, createdAt: "", updatedAt: "", sortKey: "a" + made };
      boards.push(board);
      files.set(board.id, { board, elements: [], viewport: { zoom: 1, panX: 0, panY: 0 } });
      return copy(board);
    },
    save_board: ({ boardData }) => { files.set(boardData.board.id, copy(boardData)); const i = boards.findIndex((b) => b.id === boardData.board.id); boards[i] = { ...boards[i], ...boardData.board }; return true; },
    save_elements_patch: () => true,
    delete_board: ({ boardId }) => { boards.splice(boards.findIndex((b) => b.id === boardId), 1); files.delete(boardId); return null; },
    set_board_placement: ({ boardId, parentId, sortKey, siblingKeys }) => {
      for (const b of boards) {
        if (b.id === boardId) { b.parentId = parentId; b.sortKey = sortKey; }
        const s = siblingKeys.find((k) => k.id === b.id);
        if (s) b.sortKey = s.sortKey;
      }
      return null;
    },
    update_board_parent: ({ boardId, parentId }) => { boards.find((b) => b.id === boardId).parentId = parentId; return null; },
    "plugin:app|version": () => "0.8.15",
  };
  window.__QUENZA__ = {
    async invoke(cmd, args) {
      window.__calls.push([cmd, args === undefined ? null : copy(args)]);
      if (cmd === "plugin:event|listen") return next++;
      if (handlers[cmd]) return handlers[cmd](args ?? {});
      if (cmd.startsWith("plugin:")) return null;
      throw "Command " + cmd + " not found";
    },
    transformCallback(fn) { const id = next++; callbacks.set(id, fn); return id; },
    unregisterCallback(id) { callbacks.delete(id); },
    runCallback(id, payload) { const fn = callbacks.get(id); if (fn) fn(payload); },
    metadata: { currentWindow: { label: "main" }, currentWebview: { label: "main" } },
    platform: "linux",
  };
`;

describe.skipIf(!chromiumPath)("sidebar in Chromium", () => {
  let outDir: string;
  let server: Server;
  let browser: Browser;
  let page: Page;
  const errors: string[] = [];

  beforeAll(async () => {
    outDir = mkdtempSync(join(tmpdir(), "quenza-sidebar-"));
    const root = resolve(__dirname, "../..");
    await build({ root, configFile: join(root, "vite.config.ts"), logLevel: "silent", build: { outDir, emptyOutDir: true } });
    server = createServer((req, res) => {
      const path = normalize(decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname));
      let file = join(outDir, path === "/" ? "index.html" : path);
      if (!file.startsWith(outDir) || !existsSync(file) || path.endsWith("/")) file = join(outDir, "index.html");
      res.writeHead(200, { "Content-Type": MIME[extname(file)] ?? "application/octet-stream" });
      res.end(readFileSync(file));
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    browser = await chromium.launch({ executablePath: chromiumPath!, args: ["--disable-gpu", "--no-first-run", "--disable-background-networking"] });
    page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
    page.on("pageerror", (error) => errors.push(String(error)));
    await page.addInitScript(MEMORY_BRIDGE);
    await page.goto(`http://127.0.0.1:${(server.address() as AddressInfo).port}/`);
    await page.getByTestId("sidebar").waitFor();
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
    await new Promise((done) => (server ? server.close(done) : done(null)));
    if (outDir) rmSync(outDir, { recursive: true, force: true });
  });

  const names = () => page.locator('[data-testid^="board-name-"]').allTextContents();
  const depths = () => page.locator('[data-testid^="board-item-"]').evaluateAll((rows) => rows.map((r) => Number(r.getAttribute("data-depth"))));
  const row = (name: string) => page.locator('[data-testid^="board-item-"]', { has: page.getByText(name, { exact: true }) });

  async function dragOnto(from: string, to: string, fraction: number) {
    const target = await row(to).boundingBox();
    await row(from).dragTo(row(to), { targetPosition: { x: 40, y: target!.height * fraction } });
  }

  it("creates boards, reorders them on a row's upper band and nests one on a row's middle", async () => {
    for (const name of ["One", "Two", "Three"]) {
      await page.getByTestId("new-board-button").click();
      await page.getByTestId("board-creation-input").fill(name);
      await page.getByTestId("board-creation-input").press("Enter");
      await page.getByTestId(/^board-name-/).getByText(name, { exact: true }).waitFor();
    }
    expect(await names()).toEqual(["One", "Two", "Three"]);

    await dragOnto("Three", "One", 0.1);
    await expect.poll(names).toEqual(["Three", "One", "Two"]);

    await dragOnto("Two", "Three", 0.5);
    await expect.poll(depths).toEqual([0, 1, 0]);
    expect(await names()).toEqual(["Three", "Two", "One"]);

    const commands = await page.evaluate(() => (window as unknown as { __calls: Array<[string, unknown]> }).__calls.map(([cmd]) => cmd));
    expect(commands.filter((c) => c === "set_board_placement" || c === "update_board_parent")).toEqual(["set_board_placement", "update_board_parent"]);
    expect(errors).toEqual([]);
  });

  it("a conflict copy's row at the sidebar's default width keeps the suffix whole and shortens the name before it", async () => {
    const name = "Autumn campaign (Conflict Copy)";
    await page.getByTestId("new-board-button").click();
    await page.getByTestId("board-creation-input").fill(name);
    await page.getByTestId("board-creation-input").press("Enter");
    const shown = page.locator('[data-testid^="board-name-"]', { hasText: "Conflict Copy" }).first();
    await shown.waitFor();
    expect(await shown.textContent()).toBe(name);
    const geometry = await shown.evaluate((el) => {
      const suffix = el.querySelector('[data-testid^="conflict-suffix-"]') as HTMLElement | null;
      const stem = el.firstElementChild as HTMLElement;
      const box = el.getBoundingClientRect();
      const sidebar = document.querySelector('[data-testid="sidebar"]')!.getBoundingClientRect();
      return {
        sidebarWidth: Math.round(sidebar.width),
        suffix: suffix?.textContent ?? null,
        suffixClipped: suffix ? suffix.scrollWidth > suffix.clientWidth || suffix.getBoundingClientRect().right > box.right + 0.5 : true,
        stemShortened: stem.scrollWidth > stem.clientWidth,
      };
    });
    expect(geometry).toEqual({ sidebarWidth: 240, suffix: " (Conflict Copy)", suffixClipped: false, stemShortened: true });
  });
});
