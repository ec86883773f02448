// @vitest-environment node
//
// The SVG sanitiser in a real Chromium: the browser's XML parser and
// serialiser differ from jsdom's, and the stored file must still be an SVG a
// browser shows on its own, with nothing hostile left in it.

import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { findChromium } from "../../tests/support/chromium";

const chromiumPath = findChromium();

const HOSTILE = [
  '<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 10 10" onload="alert(1)">' +
    '<script>alert(2)</script><foreignObject><div xmlns="http://www.w3.org/1999/xhtml">x</div></foreignObject>' +
    '<style>@import url(https://evil.example/a.css);</style><use xlink:href="https://evil.example/s.svg#a"/><use href="#r"/>' +
    '<linearGradient id="g"><stop offset="0" stop-color="#f00"/></linearGradient>' +
    '<rect id="r" width="10" height="10" fill="url(#g)" style="fill:url(https://evil.example/x)" onclick="x()"/></svg>',
];

describe.skipIf(!chromiumPath)("SVG sanitiser in Chromium", () => {
  let root: string;
  let server: Server;
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    root = mkdtempSync(join(tmpdir(), "quenza-svg-"));
    writeFileSync(join(root, "index.html"), '<!doctype html><html><body><script type="module" src="/main.ts"></script></body></html>');
    writeFileSync(
      join(root, "main.ts"),
      `import { sanitizeSvgText } from ${JSON.stringify(resolve(__dirname, "svgSanitizer.ts"))};
       (window as any).__sanitize = sanitizeSvgText;
       (window as any).__ready = true;`,
    );
    const outDir = join(root, "dist");
    await build({ root, configFile: false, logLevel: "silent", build: { outDir, emptyOutDir: true, target: "es2022", modulePreload: { polyfill: false } } });
    server = createServer((req, res) => {
      const path = normalize(decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname));
      let file = join(outDir, path === "/" ? "index.html" : path);
      if (!file.startsWith(outDir) || !existsSync(file)) file = join(outDir, "index.html");
      const type = extname(file) === ".js" ? "text/javascript" : "text/html; charset=utf-8";
      res.writeHead(200, { "Content-Type": type, "Content-Security-Policy": "default-src 'self'; script-src 'self'; img-src 'self' blob: data:" });
      res.end(readFileSync(file));
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    browser = await chromium.launch({ executablePath: chromiumPath!, args: ["--disable-gpu", "--no-first-run", "--disable-background-networking"] });
    page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${(server.address() as AddressInfo).port}/`);
    await page.waitForFunction(() => (window as unknown as { __ready?: boolean }).__ready === true);
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
    await new Promise((done) => (server ? server.close(done) : done(null)));
    if (root) rmSync(root, { recursive: true, force: true });
  });

  it("leaves nothing hostile and an SVG the browser renders on its own", async () => {
    const result = await page.evaluate(async (input) => {
      const out = (window as unknown as { __sanitize: (s: string) => string }).__sanitize(input);
      const doc = new DOMParser().parseFromString(out, "image/svg+xml");
      const url = URL.createObjectURL(new Blob([out], { type: "image/svg+xml" }));
      const rendered = await new Promise<boolean>((done) => {
        const image = new Image();
        image.onload = () => done(image.naturalWidth > 0);
        image.onerror = () => done(false);
        image.src = url;
      });
      return {
        out,
        parseErrors: doc.getElementsByTagName("parsererror").length,
        namespace: doc.documentElement.namespaceURI,
        rendered,
        styleText: doc.querySelector("style")?.textContent ?? null,
      };
    }, HOSTILE[0]);
    expect(result.parseErrors).toBe(0);
    expect(result.namespace).toBe("http://www.w3.org/2000/svg");
    expect(result.rendered).toBe(true);
    expect(result.out).not.toMatch(/script|alert|onload|onclick|foreignObject|evil\.example|style=/i);
    expect(result.out).toMatch(/href="#r"/);
    expect(result.out).toMatch(/fill="url\(#g\)"/);
    expect(result.styleText).toBe("");
  }, 60_000);
});
