// @vitest-environment node
//
// The publishing panel (in the sharing dialog's Link tab) and the version
// history dialog in a real Chromium, driven with the real mouse and keyboard
// against a stand-in bridge that keeps one publication and two versions of a
// board.

import { resolve } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { findChromium } from "../support/chromium";
import { servePage, type ServedPage } from "../support/pageServer";

const chromiumPath = findChromium();

type Call = { cmd: string; args: Record<string, unknown> };
const callsOf = (page: Page, cmd: string) =>
  page.evaluate((c) => (window as unknown as { __bridge: { calls: Call[] } }).__bridge.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);

describe.skipIf(!chromiumPath)("cloud dialogs in Chromium", () => {
  let served: ServedPage;
  let browser: Browser;

  beforeAll(async () => {
    served = await servePage(resolve(__dirname, "harness.html"));
    browser = await chromium.launch({ executablePath: chromiumPath!, args: ["--disable-gpu", "--no-first-run", "--disable-background-networking"] });
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
    await served?.close();
  });

  it("publishes, refuses a bad or taken address in place, moves and unpublishes", async () => {
    const page = await browser.newPage();
    await page.goto(served.url);
    const slug = page.getByTestId("publish-slug");
    const toggle = page.getByTestId("publish-switch");
    await expect.poll(() => toggle.isDisabled()).toBe(false);
    expect(await slug.inputValue()).toBe("cafe-ete-2024");
    expect(await page.getByText("Published under your team Studio North.").count()).toBe(1);

    // A slug that starts with a hyphen never reaches the service.
    await slug.fill("-spring");
    await toggle.click();
    expect(await page.getByTestId("publish-slug-error").textContent()).toBe("3-63 characters: lowercase letters, digits and hyphens, not starting or ending with a hyphen.");
    expect(await callsOf(page, "publish_board")).toEqual([]);

    await slug.fill("spring-board");
    expect(await page.getByTestId("publish-slug-error").count()).toBe(0);
    await toggle.click();
    await expect.poll(() => page.getByTestId("publish-status").textContent()).toBe("Published · updated Just now");
    expect(await callsOf(page, "publish_board")).toEqual([{ boardId: "cloud-1", slug: "spring-board" }]);
    expect(await callsOf(page, "prepare_publication_renditions")).toEqual([{ boardId: "cloud-1" }]);
    expect(await toggle.isChecked()).toBe(true);
    expect(await page.getByTestId("publish-address").textContent()).toBe("https://quenza.app/b/spring-board");
    expect(await page.getByTestId("publish-rendition-notice").textContent()).toMatch(/^1 image could not be prepared at full quality/);

    // Moving to a taken address: the refusal shows under the field, the board stays where it was.
    await slug.fill("taken-address");
    expect(await page.getByText(/Changing the address moves the board/).count()).toBe(1);
    await page.getByTestId("publish-save-address").click();
    await expect.poll(() => page.getByTestId("publish-slug-error").textContent()).toBe("That address is already taken. Try another.");
    expect(await page.getByTestId("publish-panel").getAttribute("data-state")).toBe("ready");
    expect(await page.getByTestId("publish-error").count()).toBe(0);
    expect(await page.getByTestId("publish-address").textContent()).toBe("https://quenza.app/b/spring-board");

    await slug.fill("spring-moved");
    await page.getByTestId("publish-save-address").click();
    await expect.poll(() => page.getByTestId("publish-save-address").count()).toBe(0);
    expect((await callsOf(page, "rename_published_board")).map((a) => a.slug)).toEqual(["taken-address", "spring-moved"]);

    await toggle.click();
    expect(await page.getByTestId("unpublish-confirm").textContent()).toContain("Anyone with the link will see “no longer published” within a minute.");
    await page.getByTestId("unpublish-confirm-button").click();
    await expect.poll(() => toggle.isChecked()).toBe(false);
    expect(await callsOf(page, "unpublish_board")).toEqual([{ boardId: "cloud-1" }]);
    expect(await page.getByTestId("publish-status").count()).toBe(0);
    await page.close();
  });

  it("lists a board's versions and draws the layout of the one selected", async () => {
    const page = await browser.newPage();
    await page.goto(`${served.url}?view=history`);
    const dialog = page.getByTestId("version-history-dialog");
    expect(await dialog.getAttribute("aria-label")).toBe("History of Spring");
    const rows = page.getByTestId("version-row");
    await expect.poll(() => rows.count()).toBe(2);
    expect(await rows.nth(0).textContent()).toContain("4 items · 1 image · available until");
    expect(await rows.nth(1).textContent()).toContain("0 items · 0 images");

    await rows.nth(0).getByRole("button", { name: "Preview" }).click();
    const drawing = page.getByTestId("version-layout");
    await expect.poll(() => drawing.count()).toBe(1);
    expect(await drawing.getAttribute("aria-label")).toBe("Layout of this version: 4 items");
    expect(await drawing.locator("rect").count()).toBe(3);
    expect(await page.getByTestId("version-counts").textContent()).toBe("1 image · 2 notes · 1 connector");
    // The drawing is really laid out: full width, 8rem high, the boxes inside it.
    const box = (await drawing.boundingBox())!;
    expect(box.height).toBe(128);
    const rect = (await drawing.locator("rect").first().boundingBox())!;
    expect(rect.x).toBeGreaterThanOrEqual(box.x);
    expect(rect.x + rect.width).toBeLessThanOrEqual(box.x + box.width);
    expect(await rows.nth(0).getAttribute("aria-current")).toBe("true");

    // One preview at a time; a version this program cannot read says so.
    await rows.nth(1).getByRole("button", { name: "Preview" }).click();
    await expect.poll(() => page.getByTestId("version-preview-failed").count()).toBe(1);
    expect(await drawing.count()).toBe(0);
    expect(await page.getByTestId("version-preview-failed").textContent()).toContain("Preview not available right now.");

    await page.keyboard.press("Escape");
    await expect.poll(() => page.evaluate(() => (window as unknown as { __closed?: boolean }).__closed === true)).toBe(true);
    await page.close();
  });
});
