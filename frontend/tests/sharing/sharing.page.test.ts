// @vitest-environment node
//
// The sharing dialog (with its publishing panel) and the team dialog (with
// the team's publications) in the built page in a real Chromium, signed in
// behind a stand-in bridge that keeps share links, shares, a team and its
// publications in memory, the way the native commands answer them.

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

// One signed-in account ("me", an admin of the team "Studio") with one synced
// board. `window.__fail[cmd]` makes a command fail with that text once;
// `window.__myRole` changes the account's role in the team, and
// `window.__teamPublications` holds the team's publication rows.
const SIGNED_IN_BRIDGE = `
  localStorage.setItem("quenza-last-active-board", "${BOARD}");
  window.__calls = [];
  window.__fail = {};
  window.__clipboard = [];
  window.__myRole = "admin";
  window.__teamPublications = [];
  const board = { id: "${BOARD}", name: "Ideas", createdAt: "2026-01-01T00:00:00Z", updatedAt: "2026-01-01T00:00:00Z", sortKey: "a0", cloudId: "${BOARD}", synced: true };
  const file = { board, elements: [], viewport: { zoom: 1, panX: 0, panY: 0 } };
  const callbacks = new Map();
  let next = 1, made = 0;
  const copy = (v) => JSON.parse(JSON.stringify(v));
  const links = [], shares = [];
  const members = [
    { user_id: "owner", role: "owner", status: "active", display_name: "Olga Owner", email: "olga@example.com", joined_at: "2026-01-01T00:00:00Z" },
    { user_id: "me", role: "admin", status: "active", display_name: null, email: "me@example.com", joined_at: "2026-01-02T00:00:00Z" },
    { user_id: "bob", role: "member", status: "active", display_name: "Bob", email: "bob@example.com", joined_at: "2026-01-03T00:00:00Z" },
  ];
  const team = { id: "team-1", name: "Studio", owner_id: "owner", settings: {}, created_at: "2026-03-04T10:00:00Z" };
  const teamBoards = [
    { board_id: "tb-live", team_id: "team-1", access_level: "edit", shared_by: "me", shared_at: "2026-02-01T00:00:00Z", deleted_at: null, deleted_by: null, scheduled_permanent_delete_at: null, board: { id: "tb-live", name: "Team plan", owner_id: "me", settings: {}, created_at: "", updated_at: "" } },
    { board_id: "tb-old", team_id: "team-1", access_level: "edit", shared_by: "bob", shared_at: "2026-02-01T00:00:00Z", deleted_at: "2026-12-01T00:00:00Z", deleted_by: "bob", scheduled_permanent_delete_at: "2026-12-31T00:00:00Z", board: { id: "tb-old", name: "Old sketches", owner_id: "bob", settings: {}, created_at: "", updated_at: "" } },
  ];
  const ok = (data) => ({ success: true, data });
  const handlers = {
    list_boards: () => [copy(board)],
    get_board: () => copy(file),
    save_board: () => true,
    save_elements_patch: () => true,
    get_auth_status: () => ({ isAuthenticated: true, userId: "me", email: "me@example.com", needsRefresh: false }),
    check_local_boards: () => ({ hasLocalBoards: false, hasPendingSyncOperations: false }),
    check_cloud_config: () => ({ isConfigured: false, message: "", missingConfig: [] }),
    get_sync_state: () => ({ lastSyncAt: "2026-12-01T00:00:00Z" }),
    get_share_base_url: () => "https://web.example//",
    get_shared_with_me_boards: () => [{ boardId: "theirs", boardName: "Their moodboard", ownerName: null, ownerEmail: "olga@example.com", accessLevel: "edit", sharedAt: "2026-12-01T00:00:00Z" }],
    load_shared_board: ({ boardId }) => ({
      board: { id: boardId, name: "Their moodboard", syncVersion: 3, synced: true, userId: "owner", updatedAt: "2026-12-01T00:00:00Z", zoom: 1, panX: 0, panY: 0 },
      accessLevel: "edit",
      elements: [
        { id: "n1", boardId, userId: "owner", elementType: "note", x: -100, y: -60, width: 200, height: 120, rotation: 0, zIndex: 1, locked: false, data: { content: "Their note" }, syncVersion: 1 },
        { id: "d1", boardId, userId: "owner", elementType: "drawing", x: 0, y: 0, width: 10, height: 10, rotation: 0, zIndex: 2, locked: false, data: { strokes: [] }, syncVersion: 1 },
      ],
      // As the native side converts the rows, with the pull's converter.
      boardData: {
        board: { id: boardId, name: "Their moodboard", createdAt: "2026-12-02T00:00:00+00:00", updatedAt: "2026-12-01T00:00:00Z", cloudId: boardId, userId: "owner", syncVersion: 3, synced: true },
        elements: [
          { id: "n1", type: "note", x: -100, y: -60, width: 200, height: 120, rotation: 0, zIndex: 1, locked: false, syncVersion: 1, synced: true, title: "", content: "Their note" },
          { id: "d1", type: "drawing", x: 0, y: 0, width: 10, height: 10, rotation: 0, zIndex: 2, locked: false, syncVersion: 1, synced: true, strokes: [], viewWidth: 10, viewHeight: 10 },
        ],
        viewport: { zoom: 1, panX: 0, panY: 0 },
      },
    }),
    // The board shared to edit cannot be brought to this computer here.
    apply_remote_change: () => { throw "Network error: Couldn't connect to server"; },
    list_share_links: () => copy(links),
    create_share_link: ({ request }) => {
      made++;
      const token = "token" + made;
      links.unshift({ id: "link-" + made, boardId: request.boardId, token, accessLevel: request.accessLevel, expiresAt: new Date(Date.now() + request.expiresInSeconds * 1000).toISOString(), passwordHash: request.password ? "set" : null, maxUses: null, useCount: 0, createdBy: "me", createdAt: "" });
      return { id: "link-" + made, token, url: "https://web.example/shared/" + token, accessLevel: request.accessLevel, expiresAt: links[0].expiresAt, maxUses: null, createdAt: "" };
    },
    delete_share_link: ({ linkId }) => { links.splice(links.findIndex((l) => l.id === linkId), 1); return null; },
    list_board_shares: () => copy(shares),
    create_board_share: ({ request }) => {
      made++;
      const share = { id: "share-" + made, boardId: request.boardId, sharedWithId: "u" + made, sharedWithEmail: request.email, sharedWithName: null, accessLevel: request.accessLevel, createdAt: "" };
      shares.push(share);
      return copy(share);
    },
    update_board_share: ({ shareId, accessLevel }) => { shares.find((s) => s.id === shareId).accessLevel = accessLevel; return null; },
    delete_board_share: ({ shareId }) => { shares.splice(shares.findIndex((s) => s.id === shareId), 1); return null; },
    get_user_team_id: () => "team-1",
    get_team: () => ok({ team: copy(team), members: copy(members).map((m) => (m.user_id === "me" ? { ...m, role: window.__myRole } : m)), pending_invites: 1 }),
    list_team_boards: () => ok(copy(teamBoards)),
    promote_team_member: ({ userId }) => { members.find((m) => m.user_id === userId).role = "admin"; return ok(null); },
    remove_team_member: ({ userId }) => { members.splice(members.findIndex((m) => m.user_id === userId), 1); return ok(null); },
    invite_team_member: () => ok(null),
    update_team_name: ({ name }) => { team.name = name; return ok(null); },
    restore_team_board: ({ boardId }) => { teamBoards.find((b) => b.board_id === boardId).deleted_at = null; return ok(null); },
    hard_delete_team_board: ({ boardId }) => { teamBoards.splice(teamBoards.findIndex((b) => b.board_id === boardId), 1); return ok(null); },
    get_board_publish_state: () => ({ teamId: "team-1", teamName: "Studio", isTeamAdmin: true, slug: null, status: null, publishedAt: null, updatedAt: null }),
    list_my_publications: () => [],
    list_team_publications: () => copy(window.__teamPublications),
    "plugin:clipboard-manager|write_text": ({ text }) => { window.__clipboard.push(text); return null; },
    "plugin:app|version": () => "0.8.15",
  };
  window.__QUENZA__ = {
    async invoke(cmd, args) {
      window.__calls.push([cmd, args === undefined ? null : copy(args)]);
      if (cmd === "plugin:event|listen") return next++;
      if (window.__fail[cmd]) { const text = window.__fail[cmd]; delete window.__fail[cmd]; throw text; }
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

describe.skipIf(!chromiumPath)("sharing and team dialogs in Chromium", () => {
  let outDir: string;
  let server: Server;
  let browser: Browser;
  let page: Page;
  const errors: string[] = [];

  beforeAll(async () => {
    outDir = mkdtempSync(join(tmpdir(), "quenza-sharing-"));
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
    await page.getByTestId(`board-item-${BOARD}`).waitFor();
  }, 120_000);

  afterAll(async () => {
    await browser?.close();
    await new Promise((done) => (server ? server.close(done) : done(null)));
    if (outDir) rmSync(outDir, { recursive: true, force: true });
  });

  const calls = (cmd: string) => page.evaluate((name) => (window as unknown as { __calls: [string, unknown][] }).__calls.filter(([c]) => c === name).map(([, a]) => a), cmd);
  const failNext = (cmd: string, text: string) => page.evaluate(([c, t]) => ((window as unknown as { __fail: Record<string, string> }).__fail[c] = t), [cmd, text]);
  const toast = (text: string) => page.locator("[data-sonner-toast]", { hasText: text }).first();
  const dialog = () => page.getByTestId("share-dialog");

  it("shares a board by a protected link and with a person, changes the access and takes both back", async () => {
    await page.getByTestId(`board-menu-button-${BOARD}`).click();
    await page.getByTestId("board-menu-share").click();
    await expect.poll(() => dialog().getAttribute("aria-label")).toBe('Share "Ideas"');

    // The link tab: protection wants eight characters.
    await page.getByTestId("link-password-switch").check();
    const create = page.getByTestId("create-link-button");
    expect(await create.isDisabled()).toBe(true);
    expect(await page.getByTestId("link-password-hint").count()).toBe(0);
    await page.getByTestId("link-password-input").fill("1234567");
    expect(await page.getByTestId("link-password-hint").textContent()).toBe("At least 8 characters");
    expect(await create.isDisabled()).toBe(true);
    await page.getByTestId("link-password-input").fill("12345678");
    await page.getByTestId("link-expiry-select").selectOption({ label: "1 day" });
    await create.click();

    await toast("Link created and copied to clipboard!").waitFor();
    expect(await page.getByTestId("created-link-field").inputValue()).toBe("https://web.example/shared/token1");
    expect(await page.evaluate(() => (window as unknown as { __clipboard: string[] }).__clipboard)).toEqual(["https://web.example/shared/token1"]);
    expect(await calls("create_share_link")).toEqual([{ request: { boardId: BOARD, accessLevel: "view", expiresInSeconds: 86400, password: "12345678" } }]);
    const row = page.getByTestId("share-link-link-1");
    await row.waitFor();
    expect(await row.textContent()).toContain("View only (protected)");
    expect(await page.getByTestId("share-link-expiry-link-1").textContent()).toMatch(/^(24h|1d) left$/);
    expect(await page.getByTestId("share-link-address-link-1").textContent()).toBe("https://web.example/shared/token1");
    // Protection is off again for the next link.
    expect(await page.getByTestId("link-password-switch").isChecked()).toBe(false);

    // The people tab: a person not found, then one that is.
    await page.getByTestId("share-tab-people").click();
    expect(await page.getByTestId("share-button").isDisabled()).toBe(true);
    await failNext("create_board_share", "Recipient not found");
    await page.getByTestId("share-email-input").fill("nobody@example.com");
    await page.getByTestId("share-button").click();
    await toast("User not found. They need a Quenza account.").waitFor();
    expect(await page.getByTestId("share-email-input").inputValue()).toBe("nobody@example.com");

    await page.getByTestId("share-email-input").fill("  bob@example.com ");
    await page.getByTestId("share-access-select").selectOption("edit");
    await page.getByTestId("share-button").click();
    await page.getByTestId("board-share-share-2").waitFor();
    expect((await calls("create_board_share")).at(-1)).toEqual({ request: { boardId: BOARD, email: "bob@example.com", accessLevel: "edit" } });
    expect(await page.getByTestId("share-email-input").inputValue()).toBe("");

    await page.getByTestId("board-share-access-share-2").selectOption("view");
    await toast("Access level updated").waitFor();
    expect(await calls("update_board_share")).toEqual([{ shareId: "share-2", accessLevel: "view" }]);

    await page.getByTestId("board-share-share-2").getByRole("button", { name: "Remove share" }).click();
    await toast("Share removed").waitFor();
    await expect.poll(() => page.getByTestId("board-share-share-2").count()).toBe(0);

    // A failed delete leaves the link listed.
    await page.getByTestId("share-tab-link").click();
    await failNext("delete_share_link", "Failed to delete share link");
    await page.getByTestId("delete-link-link-1").click();
    await toast("Failed to delete link").waitFor();
    expect(await page.getByTestId("share-link-link-1").count()).toBe(1);
    await page.getByTestId("delete-link-link-1").click();
    await expect.poll(() => page.getByTestId("share-link-link-1").count()).toBe(0);

    await page.keyboard.press("Escape");
    await expect.poll(() => dialog().count()).toBe(0);
    expect(errors).toEqual([]);
  }, 60_000);

  it("opens a board shared to edit that cannot be brought here from the cloud, read-only, saying why, with every element", async () => {
    const row = page.getByTestId("shared-board-theirs");
    await row.waitFor();
    expect(await page.getByTestId("shared-with-me").textContent()).toContain("Shared with me");
    expect(await page.getByTestId("shared-board-access-theirs").textContent()).toBe("edit");
    await row.click();
    await page.getByTestId("shared-access-badge").waitFor();
    await toast("Opened read-only").waitFor();
    expect(await page.getByTestId("app-header").textContent()).toContain("Their moodboard");
    expect(await calls("apply_remote_change")).toEqual([{ table: "boards", id: "theirs" }]);
    expect(await calls("load_shared_board")).toEqual([{ boardId: "theirs" }]);
    // Read-only for now, and it looks it: the add toolbar is off.
    expect(await page.getByTestId("shared-access-badge").textContent()).toBe("Shared Edit");
    expect(await page.getByTestId("tool-note").isDisabled()).toBe(true);
    // The open shared board's row offers what can be done with it.
    await page.getByTestId("shared-board-menu-button").click();
    await page.getByTestId("shared-board-menu-export").waitFor();
    await page.keyboard.press("Escape");

    // N over the canvas adds nothing, and nothing is saved.
    const canvas = page.getByTestId("board-canvas");
    const box = (await canvas.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2 + 250, box.y + box.height / 2 + 150);
    await page.keyboard.press("n");
    await page.mouse.dblclick(box.x + box.width / 2, box.y + box.height / 2);
    expect(await page.getByTestId("note-editor").count()).toBe(0);
    // The note and the drawing came, and N added nothing.
    expect(await page.getByTestId("item-count").textContent()).toMatch(/(^| of )2 items$/);
    expect((await calls("save_board")).length + (await calls("save_elements_patch")).length).toBe(0);

    // Back to one's own board: editable again.
    await page.getByTestId(`board-item-${BOARD}`).click();
    await expect.poll(() => page.getByTestId("shared-access-badge").count()).toBe(0);
    expect(errors).toEqual([]);
  }, 60_000);

  it("runs the team: members and roles, the name, and the trash", async () => {
    const section = page.getByTestId("team-boards");
    await section.waitFor();
    expect(await page.getByTestId("team-board-tb-live").textContent()).toContain("Team plan");
    expect(await page.getByTestId("team-board-tb-old").count()).toBe(0);
    expect(await section.locator('[aria-label="Shared by you"]').count()).toBe(1);

    await page.getByTestId("manage-team-button").click();
    const team = page.getByTestId("team-dialog");
    await expect.poll(() => team.getAttribute("aria-label")).toBe("Studio");
    expect(await team.getByText("Members (3)").count()).toBe(1);
    expect(await page.getByTestId("team-pending-invites").textContent()).toBe("1 pending invitation");
    // The owner's row and the user's own row offer nothing.
    expect(await page.getByTestId("team-member-owner").getByRole("button").count()).toBe(0);
    expect(await page.getByTestId("team-member-me").getByRole("button").count()).toBe(0);

    await page.getByTestId("team-invite-input").fill("not-an-address");
    await page.getByTestId("team-invite-button").click();
    await toast("Please enter a valid email address").waitFor();
    expect(await calls("invite_team_member")).toEqual([]);

    await team.getByRole("button", { name: "Promote Bob" }).click();
    await toast("Member promoted to admin").waitFor();
    expect(await calls("promote_team_member")).toEqual([{ teamId: "team-1", userId: "bob" }]);
    await team.getByRole("button", { name: "Demote Bob" }).waitFor();

    page.once("dialog", (d) => {
      expect(d.message()).toBe("Remove Bob from the team?");
      void d.accept();
    });
    await team.getByRole("button", { name: "Remove Bob" }).click();
    await toast("Member removed").waitFor();
    await expect.poll(() => team.getByText("Members (2)").count()).toBe(1);

    await page.getByTestId("team-tab-settings").click();
    await page.getByTestId("team-name-input").fill("  Studio North ");
    await page.getByTestId("team-name-save").click();
    await toast("Team name updated").waitFor();
    expect(await calls("update_team_name")).toEqual([{ teamId: "team-1", name: "Studio North" }]);
    await expect.poll(() => team.getAttribute("aria-label")).toBe("Studio North");

    expect(await page.getByTestId("team-trash-count").textContent()).toBe("1");
    await page.getByTestId("team-tab-trash").click();
    await page.getByTestId("team-trash-tb-old").waitFor();
    await team.getByRole("button", { name: "Restore Old sketches" }).click();
    await toast("Board restored").waitFor();
    await team.getByText("No boards in trash").waitFor();
    await page.getByTestId("team-board-tb-old").waitFor();

    await page.keyboard.press("Escape");
    await expect.poll(() => team.count()).toBe(0);
    expect(errors).toEqual([]);
  }, 60_000);
  it("publishes from the share dialog's Link tab, and lists the team's publications in Settings for admins only", async () => {
    // Publishing has one way in: the board menu's Share.
    await page.getByTestId(`board-menu-button-${BOARD}`).click();
    await page.getByTestId("board-menu-share").waitFor();
    expect(await page.getByRole("menuitem", { name: "Share", exact: true }).count()).toBe(1);
    expect(await page.getByRole("menuitem", { name: /Publish/ }).count()).toBe(0);
    await page.getByTestId("board-menu-share").click();
    const panel = dialog().getByTestId("publish-panel");
    await panel.waitFor();
    expect(await panel.getByRole("heading", { name: "Publish" }).count()).toBe(1);
    // The panel is the synced board's: the switch is live, the address comes from its name.
    await expect.poll(() => panel.getByTestId("publish-switch").isDisabled()).toBe(false);
    expect((await calls("get_board_publish_state")).at(-1)).toEqual({ boardId: BOARD });
    expect(await panel.getByTestId("publish-slug").inputValue()).toBe("ideas");
    expect(await panel.textContent()).toContain("Published under your team Studio");
    // The links come first, the panel below them; "Create Link" stays in the dialog's footer, below both.
    const linkForm = (await page.getByTestId("link-password-switch").boundingBox())!;
    const panelBox = (await panel.boundingBox())!;
    expect(panelBox.y).toBeGreaterThan(linkForm.y);
    const createBox = (await page.getByTestId("create-link-button").boundingBox())!;
    expect(createBox.y).toBeGreaterThan(panelBox.y);
    await page.getByTestId("share-tab-people").click();
    await expect.poll(() => panel.count()).toBe(0);
    await page.getByTestId("share-tab-link").click();
    await panel.waitFor();
    await page.keyboard.press("Escape");
    await expect.poll(() => dialog().count()).toBe(0);

    const team = page.getByTestId("team-dialog");
    const list = team.getByTestId("team-publications");
    await page.getByTestId("manage-team-button").click();
    await page.getByTestId("team-tab-settings").click();
    await list.waitFor();
    expect(await list.getByRole("heading").textContent()).toBe("Team publications");
    await expect.poll(() => list.textContent()).toContain("Nobody on this team has published a board.");
    expect((await calls("list_team_publications")).at(-1)).toEqual({ teamId: "team-1" });

    await page.evaluate(() => {
      (window as unknown as { __teamPublications: unknown[] }).__teamPublications = [
        { boardId: "tb-live", boardName: "Team plan", publisherName: "Bob", publisherEmail: "bob@example.com", teamId: "team-1", teamName: "Studio North", slug: "team-plan", status: "published", publishedAt: "2026-12-01T00:00:00Z", updatedAt: "2026-12-01T00:00:00Z" },
      ];
    });
    await page.getByTestId("team-tab-members").click();
    await page.getByTestId("team-tab-settings").click();
    const row = list.getByTestId("publication-row");
    await row.waitFor();
    expect(await row.textContent()).toContain("https://quenza.app/b/team-plan");
    expect(await row.textContent()).toContain("Team plan · Studio North · Bob (bob@example.com) · updated");

    // A plain member sees the settings without the list.
    await page.getByTestId("team-tab-members").click();
    await page.evaluate(() => ((window as unknown as { __myRole: string }).__myRole = "member"));
    await page.getByTestId("team-invite-input").fill("newcomer@example.com");
    await page.getByTestId("team-invite-button").click();
    await expect.poll(() => page.getByTestId("team-invite-input").count()).toBe(0);
    await page.getByTestId("team-tab-settings").click();
    await page.getByTestId("team-created").waitFor();
    expect(await list.count()).toBe(0);

    await page.keyboard.press("Escape");
    await expect.poll(() => team.count()).toBe(0);
    expect(errors).toEqual([]);
  }, 60_000);
});
