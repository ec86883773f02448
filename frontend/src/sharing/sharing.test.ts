import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../boards/appStore";
import { registerPendingSaveFlush } from "../boards/boardSave";
import { useBoardStore } from "../boards/boardStore";
import { notifications } from "../notifications/notifications";
import { restoreOpenBoard } from "../cloudsync/openBoardFollowUp";
import { pageApplyDeps } from "../realtime/remoteApply";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { noteRecord, resetStores } from "../test/resetStores";
import { sharingAdapter } from "./adapter";
import { openSharedWithMe, sharedBoardData } from "./openShared";
import { sharedBoardAnswerSchema, type SharedWithMeBoard } from "./readers";
import { clearSharedWithMe, fetchSharedWithMe, useSharedWithMeStore } from "./sharedWithMeStore";
import { remainingTime, shareFailureText, shareLinkAddress, sharedBoardFailure } from "./texts";

let bridge: FakeBridge;
beforeEach(() => {
  resetStores();
  clearSharedWithMe();
  bridge = installFakeBridge();
});
afterEach(() => vi.restoreAllMocks());

const link = (fields: Record<string, unknown> = {}) => ({
  id: "l1",
  boardId: "b1",
  token: "tok",
  accessLevel: "view",
  expiresAt: "2027-01-01T00:00:00Z",
  passwordHash: null,
  maxUses: null,
  useCount: 0,
  createdBy: "u1",
  createdAt: "2026-12-01T00:00:00Z",
  ...fields,
});

describe("sharing answers", () => {
  it.each([
    ["list_share_links", () => sharingAdapter.listShareLinks("b1"), { links: [] }],
    ["list_share_links", () => sharingAdapter.listShareLinks("b1"), [link({ token: 7 })]],
    ["list_board_shares", () => sharingAdapter.listBoardShares("b1"), [{ sharedWithEmail: "a@b.c", accessLevel: "view" }]],
    ["create_share_link", () => sharingAdapter.createShareLink({ boardId: "b1", accessLevel: "view", expiresInSeconds: 60 }), { id: "l1", token: "t", accessLevel: "view" }],
    ["get_shared_with_me_boards", () => sharingAdapter.getSharedWithMeBoards(), [{ boardId: "b1", accessLevel: "view" }]],
    ["load_shared_board", () => sharingAdapter.loadSharedBoard("b1"), { board: { id: "b1", name: "x" }, elements: [] }],
    ["get_share_base_url", () => sharingAdapter.getShareBaseUrl(), 42],
  ])("a %s answer of the wrong shape fails naming the command", async (command, call, answer) => {
    bridge.on(command, () => answer);
    await expect(call()).rejects.toThrow(new RegExp(`^The ${command} answer could not be read: `));
  });

  it("keeps only whether a link has a password, never the value standing for it", async () => {
    bridge.on("list_share_links", () => [link({ id: "p", passwordHash: "set" }), link({ id: "q", passwordHash: null }), link({ id: "r", passwordHash: undefined })]);
    const links = await sharingAdapter.listShareLinks("b1");
    expect(links.map((l) => [l.id, l.passwordProtected])).toEqual([["p", true], ["q", false], ["r", false]]);
    expect(JSON.stringify(links)).not.toContain("set");
  });

  it("sends the password only when one is given, and counts anything but a list of shared boards as none", async () => {
    bridge.on("create_share_link", () => ({ id: "l1", token: "t", url: "https://x/shared/t", accessLevel: "view", expiresAt: "2027-01-01T00:00:00Z", maxUses: null, createdAt: "" }));
    await sharingAdapter.createShareLink({ boardId: "b1", accessLevel: "edit", expiresInSeconds: 3600 });
    await sharingAdapter.createShareLink({ boardId: "b1", accessLevel: "view", expiresInSeconds: 60, password: "longenough" });
    expect(bridge.callsOf("create_share_link").map((c) => c.args)).toEqual([
      { request: { boardId: "b1", accessLevel: "edit", expiresInSeconds: 3600 } },
      { request: { boardId: "b1", accessLevel: "view", expiresInSeconds: 60, password: "longenough" } },
    ]);
    bridge.on("get_shared_with_me_boards", () => ({ rows: [] }));
    expect(await sharingAdapter.getSharedWithMeBoards()).toEqual([]);
  });
});

describe("sharing texts", () => {
  it("builds a link address with exactly one slash before shared", () => {
    for (const base of ["https://q.example", "https://q.example/", "https://q.example//"]) expect(shareLinkAddress(base, "abc")).toBe("https://q.example/shared/abc");
  });

  it.each([
    [null, "Never"],
    ["2026-12-01T11:59:00Z", "Expired"],
    ["2026-12-01T12:20:00Z", "20m left"],
    ["2026-12-01T17:40:00Z", "6h left"],
    ["2026-12-04T12:00:00Z", "3d left"],
  ])("a link expiring at %s shows %s", (expiresAt, shown) => {
    expect(remainingTime(expiresAt, Date.parse("2026-12-01T12:00:00Z"))).toBe(shown);
  });

  it.each([
    [Object.assign(new Error("slow down"), { code: "RATE_LIMITED" }), "Too many shares created. Try again in a little while."],
    ["Too many shares created. Try again in a little while.", "Too many shares created. Try again in a little while."],
    ["Recipient not found", "User not found. They need a Quenza account."],
    ["Network error: refused", "Failed to share"],
  ])("a share failure %s reads %s", (error, text) => {
    expect(shareFailureText(error)).toBe(text);
  });

  it("tells a revoked board from a failed load", () => {
    expect(sharedBoardFailure("Board not found or access revoked").title).toBe("Board unavailable");
    expect(sharedBoardFailure("Network error: timed out").title).toBe("Failed to load board");
  });
});

const read = (v: unknown) => sharedBoardAnswerSchema.parse(v);
const answer = (elements: unknown[], board: Record<string, unknown> = {}) => ({
  board: { id: "b1", name: "Moodboard", syncVersion: 4, synced: true, userId: "owner", updatedAt: "2026-12-01T00:00:00Z", ...board },
  elements,
});
const cloudElement = (id: string, elementType: string, data: unknown = {}) => ({ id, boardId: "b1", userId: "owner", elementType, x: 1, y: 2, width: 30, height: 40, rotation: 0, zIndex: 3, locked: false, data, syncVersion: 2 });

describe("a shared board as the board store takes it", () => {
  it("keeps the kinds it can show, with their own fields, and leaves drawings and connectors out", () => {
    const data = sharedBoardData(
      read(answer([cloudElement("n1", "note", { content: "hi", color: "yellow" }), cloudElement("d1", "drawing", { points: [] }), cloudElement("c1", "connector", {}), cloudElement("s1", "swatch", { color: "#fff" })])),
    );
    expect(data.elements.map((e) => e.id)).toEqual(["n1", "s1"]);
    expect(data.elements[0]).toMatchObject({ id: "n1", type: "note", content: "hi", color: "yellow", x: 1, zIndex: 3, synced: true, syncVersion: 2 });
    expect(data.board).toMatchObject({ id: "b1", cloudId: "b1", createdAt: "2026-12-01T00:00:00Z", synced: true, userId: "owner" });
  });

  it("takes the viewport only from an answer with a zoom", () => {
    expect(sharedBoardData(read(answer([], { zoom: 2, panX: 5 }))).viewport).toEqual({ zoom: 2, panX: 5, panY: 0 });
    expect(sharedBoardData(read(answer([], {}))).viewport).toEqual({ zoom: 1, panX: 0, panY: 0 });
  });
});

const row = (fields: Partial<SharedWithMeBoard> = {}): SharedWithMeBoard => ({
  boardId: "b1",
  boardName: "Moodboard",
  ownerName: "Owner",
  ownerEmail: "owner@example.com",
  accessLevel: "view",
  sharedAt: "2026-12-01T00:00:00Z",
  ...fields,
});

describe("opening a board shared with me", () => {
  const own = { id: "mine", name: "Mine", createdAt: "", updatedAt: "" };

  it.each(["view", "edit"] as const)("opens a board shared to %s read-only, and says why when edit was granted", async (accessLevel) => {
    const info = vi.spyOn(notifications, "info");
    bridge.on("load_shared_board", () => answer([cloudElement("n1", "note", { content: "hi" })]));
    expect(await openSharedWithMe(row({ accessLevel }))).toBe(true);
    const s = useBoardStore.getState();
    expect(s.currentBoard?.id).toBe("b1");
    expect(s.elements.map((e) => e.id)).toEqual(["n1"]);
    expect(s.sharedBoardAccess).toEqual({ accessLevel, ownerEmail: "owner@example.com", readOnly: true });
    expect(info.mock.calls.length).toBe(accessLevel === "edit" ? 1 : 0);
  });

  it("keeps the open own board when its changes cannot be saved", async () => {
    const error = vi.spyOn(notifications, "error");
    useAppStore.getState().setBoards([own]);
    useBoardStore.getState().loadBoard({ board: own, elements: [noteRecord("mine-note")], viewport: { zoom: 1, panX: 0, panY: 0 } });
    const stop = registerPendingSaveFlush(() => Promise.reject(new Error("disk full")));
    bridge.on("load_shared_board", () => answer([]));
    try {
      expect(await openSharedWithMe(row())).toBe(false);
    } finally {
      stop();
    }
    expect(useBoardStore.getState().currentBoard?.id).toBe("mine");
    expect(useBoardStore.getState().sharedBoardAccess).toBeNull();
    expect(error).toHaveBeenCalledWith("Unsaved changes not saved", "Could not save the open board, so it stayed open: disk full");
  });

  it.each([
    ["Board not found or access revoked", "Board unavailable", "This board is no longer available."],
    ["Network error: refused", "Failed to load board", "Could not load the shared board. Please try again."],
  ])("reports %s and leaves the board shown as it was", async (failure, title, message) => {
    const error = vi.spyOn(notifications, "error");
    bridge.on("load_shared_board", () => {
      throw failure;
    });
    expect(await openSharedWithMe(row())).toBe(false);
    expect(useBoardStore.getState().currentBoard).toBeNull();
    expect(error).toHaveBeenCalledWith(title, message);
  });
});

describe("a board shared with me stays read-only", () => {
  // The sync after sign-in may bring the shared board to this computer as
  // well, and a realtime notice may bring a newer version of it.
  const copyOnDisk = { board: { id: "00000000-0000-4000-8000-0000000000b1", name: "Moodboard", createdAt: "2026-12-01T00:00:00Z", updatedAt: "2026-12-02T00:00:00Z", syncVersion: 5, userId: "owner" }, elements: [noteRecord("n1"), noteRecord("n2")], viewport: { zoom: 1, panX: 0, panY: 0 } };

  it.each([
    ["the open board is read again after a sync", () => restoreOpenBoard("test")],
    ["a newer version arrives by realtime", async () => void pageApplyDeps.showIfNewer(copyOnDisk)],
  ])("when %s", async (_, reload) => {
    bridge.on("load_shared_board", () => answer([cloudElement("n1", "note", { content: "hi" })], { id: "00000000-0000-4000-8000-0000000000b1" }));
    bridge.on("get_board", () => copyOnDisk);
    useAppStore.getState().setBoards([copyOnDisk.board]);
    await openSharedWithMe(row({ boardId: "00000000-0000-4000-8000-0000000000b1", accessLevel: "edit" }));
    await reload();
    const s = useBoardStore.getState();
    expect(s.elements.map((e) => e.id)).toEqual(["n1", "n2"]);
    expect(s.sharedBoardAccess).toEqual({ accessLevel: "edit", ownerEmail: "owner@example.com", readOnly: true });
  });
});

describe("the list of boards shared with me", () => {
  it("keeps only the newest fetch's answer", async () => {
    const answers: Array<(v: unknown) => void> = [];
    bridge.on("get_shared_with_me_boards", () => new Promise((resolve) => answers.push(resolve)));
    const first = fetchSharedWithMe();
    const second = fetchSharedWithMe();
    answers[1]([row({ boardId: "new", boardName: "New" })]);
    await second;
    answers[0]([row({ boardId: "old", boardName: "Old" })]);
    await first;
    expect(useSharedWithMeStore.getState().boards.map((b) => b.boardId)).toEqual(["new"]);
  });

  it("empties the list on a failure and keeps its text", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.on("get_shared_with_me_boards", () => [row()]);
    await fetchSharedWithMe();
    bridge.on("get_shared_with_me_boards", () => {
      throw "Failed to fetch shared boards";
    });
    await fetchSharedWithMe();
    expect(useSharedWithMeStore.getState()).toMatchObject({ boards: [], error: "Failed to fetch shared boards" });
  });
});
