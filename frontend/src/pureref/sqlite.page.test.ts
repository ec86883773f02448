// @vitest-environment node
//
// The PureRef 2 reader in a real Chromium under the shell's content security
// policy: its chunk and SQLite's WebAssembly module come from the page's own
// origin, compile under 'wasm-unsafe-eval', and nothing else is fetched.

import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { chromium, type Browser } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { makePng, pureRef2, rgb8, strokesCell, transformCell, translate } from "../../tests/fixtures/pureref/writer";
import { findChromium } from "../../tests/support/chromium";

const CSP = [
  "default-src 'self'",
  "script-src 'self' 'wasm-unsafe-eval'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' blob: data:",
  "font-src 'self'",
  "connect-src 'self' ipc:",
  "frame-ancestors 'none'",
  "base-uri 'self'",
  "object-src 'none'",
  "form-action 'none'",
].join("; ");

const MIME: Record<string, string> = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm" };

const chromiumPath = findChromium();

describe.skipIf(!chromiumPath)("PureRef 2 reader in Chromium", () => {
  let root: string;
  let server: Server;
  let browser: Browser;
  const requests: string[] = [];

  beforeAll(async () => {
    root = mkdtempSync(join(tmpdir(), "quenza-pureref-"));
    const parseModule = resolve(__dirname, "parse.ts");
    writeFileSync(join(root, "index.html"), '<!doctype html><html><body><script type="module" src="/main.ts"></script></body></html>');
    writeFileSync(
      join(root, "main.ts"),
      `import { parsePureRef } from ${JSON.stringify(parseModule)};
       (window as any).__parse = async (b64: string) => {
         const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
         try { const p = await parsePureRef(bytes); return { ok: true, images: p.images.length, texts: p.texts.map((t) => t.text), drawings: p.drawings.length, mime: p.embeddedImages.map((e) => e.mimeType) }; }
         catch (e) { return { ok: false, error: String(e) }; }
       };
       (window as any).__ready = true;`,
    );
    const outDir = join(root, "dist");
    await build({ root, configFile: false, logLevel: "silent", build: { outDir, emptyOutDir: true, assetsInlineLimit: 0, target: "es2022", modulePreload: { polyfill: false } } });

    server = createServer((req, res) => {
      requests.push(req.url ?? "");
      const path = normalize(decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname));
      let file = join(outDir, path === "/" ? "index.html" : path);
      if (!file.startsWith(outDir) || !existsSync(file)) file = join(outDir, "index.html");
      const type = MIME[extname(file)] ?? "application/octet-stream";
      res.writeHead(200, type.startsWith("text/html") ? { "Content-Type": type, "Content-Security-Policy": CSP } : { "Content-Type": type });
      res.end(readFileSync(file));
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    browser = await chromium.launch({ executablePath: chromiumPath!, args: ["--disable-gpu", "--no-first-run", "--disable-background-networking"] });
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
    await new Promise((done) => (server ? server.close(done) : done(null)));
    if (root) rmSync(root, { recursive: true, force: true });
  });

  it("loads SQLite from its own chunk only when a 2.1 board is opened, and reads the board", async () => {
    const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
    const page = await browser.newPage();
    const violations: string[] = [];
    const foreign: string[] = [];
    page.on("console", (message) => {
      if (/Content Security Policy/i.test(message.text())) violations.push(message.text());
    });
    page.on("request", (request) => {
      if (!request.url().startsWith(origin)) foreign.push(request.url());
    });
    await page.goto(`${origin}/`);
    await page.waitForFunction(() => (window as unknown as { __ready?: boolean }).__ready === true);
    expect(requests.some((url) => url.endsWith(".wasm"))).toBe(false);

    const board = await pureRef2({
      items: [{ id: 1, transform: transformCell(translate(4, 4)) }, { id: 2 }, { id: 3 }],
      images: [{ id: 9, width: 2, height: 2, data: makePng(2, 2) }],
      imageItems: [{ id: 1, image: 9 }],
      notes: [{ id: 2, text: "<html><body><p>a &amp; b</p></body></html>" }],
      drawings: [{ id: 3, strokes: strokesCell([{ color: rgb8(1, 2, 3), width: 2, ops: [[0, 0, 0], [1, 9, 9]] }]) }],
    });
    const result = await page.evaluate((b64) => (window as unknown as { __parse: (s: string) => Promise<unknown> }).__parse(b64), Buffer.from(board).toString("base64"));
    expect(result).toEqual({ ok: true, images: 1, texts: ["a & b"], drawings: 1, mime: ["image/png"] });
    expect(requests.filter((url) => url.endsWith(".wasm"))).toHaveLength(1);
    expect(violations).toEqual([]);
    expect(foreign).toEqual([]);
    await page.close();
  }, 60_000);
});
