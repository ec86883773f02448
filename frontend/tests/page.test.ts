// @vitest-environment node
//
// The built page in a real Chromium, served the way the desktop shell serves
// it: same content security policy, unknown paths answered with the page,
// and a stand-in bridge object injected before any page script runs.

import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { findChromium } from "./support/chromium";

const CSP = [
  "default-src 'self'",
  "script-src 'self' 'wasm-unsafe-eval'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' blob: data:",
  "font-src 'self'",
  "connect-src 'self' ipc: http://ipc.localhost",
  "frame-ancestors 'none'",
  "base-uri 'self'",
  "object-src 'none'",
  "form-action 'none'",
].join("; ");

const MIME: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".svg": "image/svg+xml",
};

const chromiumPath = findChromium();

// Stands in for the shell's bridge: records calls, answers listen with ids,
// plugin calls with null and app commands with the dispatcher's "not built"
// kind of error.
const FAKE_BRIDGE = `
  window.__calls = [];
  window.__cspViolations = [];
  document.addEventListener("securitypolicyviolation", (e) => {
    window.__cspViolations.push(e.violatedDirective + " " + e.blockedURI);
  });
  const callbacks = new Map();
  let next = 1;
  window.__QUENZA__ = {
    invoke(cmd, args) {
      window.__calls.push(cmd);
      if (cmd === "plugin:event|listen") return Promise.resolve(next++);
      if (cmd.startsWith("plugin:")) return Promise.resolve(null);
      return Promise.reject("Command " + cmd + " not found");
    },
    transformCallback(fn) { const id = next++; callbacks.set(id, fn); return id; },
    unregisterCallback(id) { callbacks.delete(id); },
    runCallback(id, payload) { const fn = callbacks.get(id); if (fn) fn(payload); },
    metadata: { currentWindow: { label: "main" }, currentWebview: { label: "main" } },
    platform: "linux",
  };
`;

let outDir: string;

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), "quenza-page-"));
  const root = resolve(__dirname, "..");
  await build({ root, configFile: join(root, "vite.config.ts"), logLevel: "silent", build: { outDir, emptyOutDir: true } });
}, 120_000);

afterAll(() => {
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

describe("built bundle", () => {
  it("has no inline script and nothing the policy would refuse to evaluate", () => {
    const html = readFileSync(join(outDir, "index.html"), "utf8");
    expect(html).not.toMatch(/<script(?![^>]*\bsrc=)[^>]*>/);
    expect(html).toMatch(/<script type="module" crossorigin src="\/assets\/index-[\w-]+\.js"><\/script>/);
    // The stylesheet is a file of the bundle ('self'); the application's
    // chunk loads it, so the document's first frame does not wait for it.
    const stylesheets = readdirSync(join(outDir, "assets")).filter((name) => name.endsWith(".css"));
    expect(stylesheets.some((name) => readFileSync(join(outDir, "assets", name), "utf8").includes("@font-face"))).toBe(true);
    expect(html).not.toMatch(/<link[^>]*rel="stylesheet"/);
    const scripts = readdirSync(join(outDir, "assets")).filter((name) => name.endsWith(".js"));
    for (const name of scripts) {
      const code = readFileSync(join(outDir, "assets", name), "utf8");
      // script-src has no 'unsafe-eval': string evaluation would throw at run time.
      expect(code, name).not.toMatch(/\beval\(|\bnew Function\(|\bFunction\(\s*["'`]/);
    }
  });
});

describe.skipIf(!chromiumPath)("built page in Chromium", () => {
  let server: Server;
  let origin: string;
  let browser: Browser;
  let page: Page;
  const fontResponses: Array<{ url: string; status: number }> = [];
  const pageErrors: string[] = [];

  beforeAll(async () => {
    server = createServer((req, res) => {
      const path = normalize(decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname));
      let file = join(outDir, path === "/" ? "index.html" : path);
      if (!file.startsWith(outDir) || !existsSync(file) || path.endsWith("/")) file = join(outDir, "index.html");
      const type = MIME[extname(file)] ?? "application/octet-stream";
      const headers: Record<string, string> = { "Content-Type": type };
      if (type.startsWith("text/html")) headers["Content-Security-Policy"] = CSP;
      res.writeHead(200, headers);
      res.end(readFileSync(file));
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;

    browser = await chromium.launch({
      executablePath: chromiumPath!,
      args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    });
    page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    page.on("pageerror", (error) => pageErrors.push(String(error)));
    page.on("response", (response) => {
      if (response.url().endsWith(".woff2")) fontResponses.push({ url: response.url(), status: response.status() });
    });
    await page.addInitScript(FAKE_BRIDGE);
    await page.goto(`${origin}/`);
    await page.getByTestId("app-shell").waitFor();
    await page.evaluate(() => document.fonts.ready);
    if (process.env.QUENZA_PAGE_SCREENSHOT) await page.screenshot({ path: process.env.QUENZA_PAGE_SCREENSHOT });
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
    await new Promise((done) => (server ? server.close(done) : done(null)));
  });

  it("renders the shell under the content security policy without violations or errors", async () => {
    expect(await page.getByTestId("app-shell").getAttribute("data-platform")).toBe("desktop");
    expect(await page.getByTestId("no-board").textContent()).toBe("No board selected");
    expect(await page.evaluate(() => (window as unknown as { __cspViolations: string[] }).__cspViolations)).toEqual([]);
    expect(pageErrors).toEqual([]);
  });

  it("really enforces the policy (an injected inline script does not run)", async () => {
    const ran = await page.evaluate(() => {
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true";
      document.head.appendChild(script);
      return (window as unknown as { __inlineRan?: boolean }).__inlineRan === true;
    });
    expect(ran).toBe(false);
  });

  it("loads both subsets of the three font families from the bundle", () => {
    const names = fontResponses.map((r) => r.url.replace(/^.*\/assets\//, "").replace(/-[\w-]{8}\.woff2$/, ""));
    expect(new Set(names)).toEqual(
      new Set([
        "outfit-latin-wght-normal",
        "outfit-latin-ext-wght-normal",
        "inter-latin-wght-normal",
        "inter-latin-ext-wght-normal",
        "jetbrains-mono-latin-wght-normal",
        "jetbrains-mono-latin-ext-wght-normal",
      ]),
    );
    expect(fontResponses.every((r) => r.status === 200)).toBe(true);
  });

  it("colours the page by data-theme, dark by default, and clears it for see-through", async () => {
    const colours = await page.evaluate(() => {
      const root = document.documentElement;
      const shell = document.querySelector('[data-testid="app-shell"]')!;
      const read = () => ({
        html: getComputedStyle(root).backgroundColor,
        shell: getComputedStyle(shell).backgroundColor,
        text: getComputedStyle(shell).color,
      });
      const result: Record<string, ReturnType<typeof read>> = {};
      root.removeAttribute("data-theme");
      result.none = read();
      root.setAttribute("data-theme", "light");
      result.light = read();
      root.setAttribute("data-theme", "dark");
      result.dark = read();
      root.setAttribute("data-see-through", "");
      result.seeThrough = { ...read(), shell: getComputedStyle(document.body).backgroundColor };
      root.removeAttribute("data-see-through");
      return result;
    });
    expect(colours.none).toEqual({ html: "rgb(19, 21, 15)", shell: "rgb(19, 21, 15)", text: "rgb(237, 238, 235)" });
    expect(colours.dark).toEqual(colours.none);
    expect(colours.light).toEqual({ html: "rgb(244, 244, 245)", shell: "rgb(244, 244, 245)", text: "rgb(24, 24, 27)" });
    expect(colours.seeThrough.html).toBe("rgba(0, 0, 0, 0)");
    expect(colours.seeThrough.shell).toBe("rgba(0, 0, 0, 0)");
  });

  it("starts from any path the shell answers with the page (asset URLs are absolute)", async () => {
    const other = await browser.newPage();
    await other.addInitScript(FAKE_BRIDGE);
    await other.goto(`${origin}/boards/deep/path`);
    await other.getByTestId("app-shell").waitFor();
    await other.close();
  });
});
