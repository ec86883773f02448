// @vitest-environment node
//
// The footer's sync status, the conflict list and the resolver in the built
// page in a real Chromium, signed in behind a stand-in bridge whose sync
// commands answer what each test sets.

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
const BOARD = "00000000-0000-4000-8000-000000000001";

// One signed-in account with one open board. `window.__syncAnswer` is what
// the next sync answers; `window.__resolve` answers `resolve_conflict` (a
// function, so a test can hold it open or make it fail).
const SIGNED_IN_BRIDGE = `
  localStorage.setItem("quenza-last-active-board", "${BOARD}");
  window.__calls = [];
  const board = { id: "${BOARD}", name: "Ideas", createdAt: "2026-01-01T00:00:00Z", updatedAt: "2026-01-01T00:00:00Z", sortKey: "a0" };
  const file = { board, elements: [], viewport: { zoom: 1, panX: 0, panY: 0 } };
  const callbacks = new Map();
  let next = 1;
  const copy = (v) => JSON.parse(JSON.stringify(v));
  window.__syncAnswer = { success: true, itemsSynced: 0, conflicts: [], errors: [], deferred: 0 };
  window.__resolve = () => ({ success: true, itemsSynced: 1, conflicts: [], errors: [] });
  const handlers = {
    list_boards: () => [copy(board)],
    get_board: () => copy(file),
    save_board: () => true,
    save_elements_patch: () => true,
    get_auth_status: () => ({ isAuthenticated: true, userId: "user-1", email: "me@example.com", needsRefresh: false }),
    check_local_boards: () => ({ hasLocalBoards: false, hasPendingSyncOperations: false }),
    check_cloud_config: () => ({ isConfigured: true, message: "", missingConfig: [] }),
    get_sync_state: () => ({ lastSyncAt: "2026-12-01T00:00:00Z" }),
    sync_all: () => copy(window.__syncAnswer),
    sync_from_cloud: () => copy(window.__pullAnswer ?? { success: true, itemsSynced: 0, conflicts: [], errors: [] }),
    resolve_conflict: (args) => window.__resolve(args),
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
    metadata: { currentWindow: { label: "main" }, currentWebview: { label: "main" } },
    platform: "linux",
  };
`;

const conflict = (boardId: string, fields: Record<string, unknown> = {}) => ({
  boardId,
  type: "both_modified",
  boardName: "Ideas",
  localVersion: 3,
  remoteVersion: 4,
  localModifiedAt: new Date(Date.now() - 120_000).toISOString(),
  remoteModifiedAt: new Date(Date.now() - 7_200_000).toISOString(),
  detectedAt: new Date().toISOString(),
  ...fields,
});

describe.skipIf(!chromiumPath)("sync status and conflicts in Chromium", () => {
  let outDir: string;
  let server: Server;
  let browser: Browser;
  let page: Page;
  const errors: string[] = [];

  beforeAll(async () => {
    outDir = mkdtempSync(join(tmpdir(), "quenza-sync-"));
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
    await page.addInitScript(SIGNED_IN_BRIDGE);
    await page.goto(`http://127.0.0.1:${(server.address() as AddressInfo).port}/`);
    await page.getByTestId("sync-status-button").waitFor();
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
    await new Promise((done) => (server ? server.close(done) : done(null)));
    if (outDir) rmSync(outDir, { recursive: true, force: true });
  });

  const button = () => page.getByTestId("sync-status-button");
  const statusText = () => page.getByTestId("sync-status-text").textContent();
  const calls = (cmd: string) => page.evaluate((name) => (window as unknown as { __calls: [string, unknown][] }).__calls.filter(([c]) => c === name).map(([, a]) => a), cmd);
  const answerNextSync = (fields: Record<string, unknown>) =>
    page.evaluate((f) => {
      (window as unknown as { __syncAnswer: unknown }).__syncAnswer = { success: true, itemsSynced: 0, errors: [], deferred: 0, ...f };
    }, fields);
  // With conflicts listed the button opens the list; a pull after the window regains focus brings new ones.
  async function pullWith(fields: Record<string, unknown>) {
    const before = (await calls("sync_from_cloud")).length;
    await page.evaluate((f) => {
      (window as unknown as { __pullAnswer: unknown }).__pullAnswer = { success: true, itemsSynced: 0, errors: [], ...f };
      window.dispatchEvent(new Event("focus"));
    }, fields);
    await expect.poll(async () => (await calls("sync_from_cloud")).length, { timeout: 10_000 }).toBe(before + 1);
  }
  async function syncByHand() {
    const before = (await calls("sync_all")).length;
    await button().click();
    await expect.poll(async () => (await calls("sync_all")).length).toBe(before + 1);
  }

  it("syncs after sign-in and by a click, showing Synced", async () => {
    await expect.poll(async () => (await calls("sync_all")).length).toBeGreaterThanOrEqual(1);
    await expect.poll(statusText).toBe("Synced");
    expect(await button().getAttribute("aria-label")).toBe("Synced - click to sync");
    await syncByHand();
    await expect.poll(statusText).toBe("Synced");
    expect(errors).toEqual([]);
  });

  it("lists a conflict, and Keep Both settles it through the native side with the copy's id", async () => {
    await answerNextSync({ conflicts: [conflict(BOARD, { remoteVersion: -1, conflictCopyId: "copy-1" })] });
    await syncByHand();
    await expect.poll(statusText).toBe("1 conflict");
    expect(await button().getAttribute("aria-label")).toBe("1 conflict - click to resolve");

    // With a conflict the button opens the list rather than syncing.
    const syncs = (await calls("sync_all")).length;
    await button().click();
    await page.getByTestId("conflict-list").waitFor();
    expect((await calls("sync_all")).length).toBe(syncs);
    expect(await page.getByTestId("conflict-list").textContent()).toContain("Modified on both devices");
    expect(await page.getByTestId("conflict-filter").count()).toBe(0);

    await page.getByRole("button", { name: "Resolve conflict for Ideas" }).click();
    const dialog = page.getByTestId("conflict-resolver");
    await dialog.waitFor();
    expect(await page.getByTestId("conflict-description").textContent()).toBe('"Ideas" was modified both locally and on another device.');
    expect(await page.getByTestId("conflict-local").textContent()).toContain("Version: v3");
    expect(await page.getByTestId("conflict-cloud").textContent()).not.toContain("Version:");
    expect(await dialog.getByRole("button").allTextContents()).toEqual(expect.arrayContaining(["Keep Local", "Keep Cloud", "Keep Both"]));

    await page.getByTestId("resolve-keep_both").click();
    await expect.poll(() => dialog.count()).toBe(0);
    await expect.poll(() => calls("resolve_conflict")).toEqual([{ boardId: BOARD, strategy: "keep_both", conflictCopyId: "copy-1" }]);
    await expect.poll(statusText).toBe("Synced");
    expect(await page.getByTestId("conflict-list").count()).toBe(0);
  });

  it("keeps a conflict whose resolution failed and shows the failure on the button; a second look shows it still resolving", async () => {
    await page.evaluate(() => {
      const w = window as unknown as { __release: (v: unknown) => void; __resolve: () => Promise<unknown> };
      w.__resolve = () =>
        new Promise((_done, fail) => {
          w.__release = fail;
        });
    });
    await pullWith({ conflicts: [conflict(BOARD, { type: "deleted_remotely" })] });
    await expect.poll(statusText).toBe("1 conflict");
    await button().click();
    await page.getByRole("button", { name: "Resolve conflict for Ideas" }).click();
    expect(await page.getByTestId("conflict-cloud").textContent()).toContain("Deleted");
    expect(await page.getByTestId("conflict-resolver").getByRole("button").allTextContents()).toEqual(expect.arrayContaining(["Keep Local", "Accept Deletion"]));
    await page.getByTestId("resolve-keep_local").click();

    // Opened again while the first press still runs: nothing to press twice.
    await page.getByRole("button", { name: "Resolve conflict for Ideas" }).click();
    const keepLocal = page.getByTestId("resolve-keep_local");
    expect(await keepLocal.isDisabled()).toBe(true);
    expect(await keepLocal.textContent()).toContain("Resolving...");
    await page.getByTestId("conflict-resolver").getByRole("button", { name: "Close" }).click();

    await page.evaluate(() => (window as unknown as { __release: (v: unknown) => void }).__release("Board 'x' is already being synced or global sync is in progress"));
    await expect.poll(statusText).toBe("Sync error");
    expect(await button().getAttribute("data-error")).toBe("Board 'x' is already being synced or global sync is in progress");
    expect(await page.getByTestId(`conflict-row-${BOARD}`).count()).toBe(1);
  });

  it("offers a filter from five conflicts on, newest first, and says how many it hides", async () => {
    // Conflicts stay listed until settled: the one the test before left
    // unresolved goes with a fresh page, as with a restart.
    await page.reload();
    await page.getByTestId("sync-status-button").waitFor();
    const old = new Date(Date.now() - 40 * 86_400_000).toISOString();
    const ids = [1, 2, 3, 4, 5].map((n) => `00000000-0000-4000-8000-00000000010${n}`);
    await pullWith({
      conflicts: ids.map((id, i) => conflict(id, { boardName: `Board ${i + 1}`, detectedAt: i < 2 ? old : new Date(Date.now() - i * 1000).toISOString() })),
    });
    await expect.poll(statusText).toBe("5 conflicts");
    if ((await page.getByTestId("conflict-list").count()) === 0) await button().click();
    const rows = () => page.locator('[data-testid^="conflict-row-"]').evaluateAll((els) => els.map((e) => e.getAttribute("data-testid")!.slice("conflict-row-".length)));
    expect(await rows()).toEqual([ids[2], ids[3], ids[4], ids[0], ids[1]]);
    await page.getByTestId("conflict-filter").selectOption("week");
    expect(await rows()).toEqual([ids[2], ids[3], ids[4]]);
    expect(await page.getByTestId("conflict-filter-count").textContent()).toBe("Showing 3 of 5 conflicts");
    expect(errors).toEqual([]);
  });
});
