// @vitest-environment node
//
// The page's first frame in a real Chromium: the shell's skeleton is drawn
// before the stylesheet has come, in the last run's theme and layout, and
// looks as it does with the stylesheet; the application waits for the
// stylesheet, so it is never drawn without it.

import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { chromium, type Browser, type Page, type Route } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { findChromium } from "./support/chromium";

const chromiumPath = findChromium();
const ORIGIN = "http://quenza.test";
const MIME: Record<string, string> = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2" };

// The page's own commands are not what this is about: every one is answered
// as a shell without it would answer.
const BRIDGE = `
  window.__QUENZA__ = {
    invoke(cmd) {
      if (cmd === "plugin:event|listen") return Promise.resolve(1);
      if (cmd.startsWith("plugin:")) return Promise.resolve(null);
      return Promise.reject("Command " + cmd + " not found");
    },
    transformCallback() { return 1; },
    unregisterCallback() {},
    runCallback() {},
    metadata: { currentWindow: { label: "main" }, currentWebview: { label: "main" } },
    platform: "linux",
  };
`;

let outDir: string;
let browser: Browser;

beforeAll(async () => {
  if (!chromiumPath) return;
  outDir = mkdtempSync(join(tmpdir(), "quenza-first-frame-"));
  const root = resolve(__dirname, "..");
  await build({ root, configFile: join(root, "vite.config.ts"), logLevel: "silent", build: { outDir, emptyOutDir: true } });
  browser = await chromium.launch({ executablePath: chromiumPath, args: ["--disable-gpu", "--no-first-run", "--disable-background-networking"] });
}, 120_000);

afterAll(async () => {
  await browser?.close();
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

/**
 * Opens the built page with the last run's `theme` and `sidebarOpen`, its
 * files answered from the build, except those `hold` picks, which wait
 * until `release` is called.
 */
async function openPage(theme: string, sidebarOpen: boolean, hold: (path: string) => boolean) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const held: Route[] = [];
  const served: string[] = [];
  const answer = (route: Route) => {
    const path = new URL(route.request().url()).pathname;
    // Unknown paths get the page, as the shell answers them.
    let file = join(outDir, path);
    if (path.endsWith("/") || !existsSync(file)) file = join(outDir, "index.html");
    served.push(path);
    return route.fulfill({ status: 200, contentType: MIME[extname(file)] ?? "application/octet-stream", body: readFileSync(file) });
  };
  await page.route(`${ORIGIN}/**`, (route) => (hold(new URL(route.request().url()).pathname) ? held.push(route) : answer(route)));
  await page.addInitScript(BRIDGE);
  await page.addInitScript(
    ([t, open]) => {
      localStorage.setItem("quenza-theme", t as string);
      localStorage.setItem("quenza-sidebar-open", String(open));
    },
    [theme, sidebarOpen] as const,
  );
  await page.goto(`${ORIGIN}/`);
  await page.locator('[data-testid="app-shell"][data-skeleton]').waitFor();
  return {
    page,
    served,
    release: async () => {
      for (const route of held.splice(0)) await answer(route);
    },
  };
}

/** Where each part of the skeleton is and how it is coloured. */
function skeletonLook(page: Page) {
  return page.evaluate(() => {
    const part = (testId: string) => {
      const node = document.querySelector(`[data-testid="${testId}"]`);
      if (!node) return null;
      const box = node.getBoundingClientRect();
      const style = getComputedStyle(node);
      // A border that is drawn: its width and colour.
      const edge = (width: string, colour: string) => (width === "0px" ? "none" : `${width} ${colour}`);
      return {
        box: [box.x, box.y, box.width, box.height],
        background: style.backgroundColor,
        border: [edge(style.borderRightWidth, style.borderRightColor), edge(style.borderBottomWidth, style.borderBottomColor)],
      };
    };
    return {
      page: getComputedStyle(document.documentElement).backgroundColor,
      scrolls: document.documentElement.scrollHeight > innerHeight || document.documentElement.scrollWidth > innerWidth,
      shell: part("app-shell"),
      sidebar: part("sidebar-placeholder"),
      header: part("header-placeholder"),
    };
  });
}

const FULL_STYLESHEET = (path: string) => path.endsWith(".css");
const APPLICATION = (path: string) => /^\/assets\/appRoot-[\w-]+\.js$/.test(path);

const frames = (page: Page, count: number) =>
  page.evaluate(async (n) => {
    for (let i = 0; i < n; i++) await new Promise((done) => requestAnimationFrame(done));
  }, count);

describe.skipIf(!chromiumPath)("the first frame in Chromium", () => {
  it.each([
    ["dark", true, { canvas: "rgb(19, 21, 15)", surface: "rgb(30, 33, 27)", border: "rgb(42, 42, 42)" }],
    ["light", false, { canvas: "rgb(244, 244, 245)", surface: "rgb(250, 250, 250)", border: "rgb(239, 239, 241)" }],
  ] as const)("draws the skeleton before the stylesheet, in the %s theme (sidebar open: %s), as it looks with it", async (theme, sidebarOpen, colours) => {
    const before = await openPage(theme, sidebarOpen, FULL_STYLESHEET);
    const look = await skeletonLook(before.page);
    const left = sidebarOpen ? 240 : 0;
    expect(look).toEqual({
      page: colours.canvas,
      scrolls: false,
      shell: { box: [0, 0, 1280, 800], background: colours.canvas, border: ["none", "none"] },
      sidebar: sidebarOpen ? { box: [0, 0, 240, 800], background: colours.surface, border: [`1px ${colours.border}`, "none"] } : null,
      header: { box: [left, 0, 1280 - left, 56], background: colours.surface, border: ["none", `1px ${colours.border}`] },
    });

    // The same skeleton once the stylesheet is there (the application held).
    const after = await openPage(theme, sidebarOpen, APPLICATION);
    await after.page.waitForFunction(() => getComputedStyle(document.body).fontFamily.includes("Inter"));
    expect(await skeletonLook(after.page)).toEqual(look);
    await before.page.close();
    await after.page.close();
  });

  it("draws the application only once the stylesheet has come", async () => {
    const { page, served, release } = await openPage("dark", true, FULL_STYLESHEET);
    // The application's chunk is there and a few frames go by: still the skeleton.
    await page.waitForFunction(() => performance.getEntriesByType("resource").some((entry) => /\/appRoot-[\w-]+\.js$/.test(entry.name)));
    expect(served.some(APPLICATION)).toBe(true);
    await frames(page, 3);
    expect(await page.locator('[data-testid="app-shell"]:not([data-skeleton])').count()).toBe(0);

    await release();
    await page.locator('[data-testid="app-shell"]:not([data-skeleton])').waitFor();
    expect(await page.evaluate(() => getComputedStyle(document.body).fontFamily)).toContain("Inter");
    await page.close();
  });
});
