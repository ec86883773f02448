import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeSession, useAuthStore } from "../auth/authStore";
import { useAppStore } from "../boards/appStore";
import { loadBoardData } from "../boards/boardOperations";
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
// The native side converts the rows once, with the pull's converter; this
// stands in for it: every row becomes its kind's record.
type Row = { id: string; elementType: string; x: number; y: number; width: number; height: number; rotation: number; zIndex: number; locked: boolean; data: unknown; syncVersion: number };
const answer = (elements: Row[], board: Record<string, unknown> = {}) => {
  const row = { id: "b1", name: "Moodboard", syncVersion: 4, synced: true, userId: "owner", updatedAt: "2026-12-01T00:00:00Z", ...board };
  return {
    board: row,
    elements,
    boardData: {
      board: { id: row.id, name: row.name, createdAt: "2026-12-03T00:00:00+00:00", updatedAt: row.updatedAt, cloudId: row.id, userId: row.userId, syncVersion: row.syncVersion, synced: true },
      elements: elements.map((e) => ({ ...(e.data as object), id: e.id, type: e.elementType, x: e.x, y: e.y, width: e.width, height: e.height, rotation: e.rotation, zIndex: e.zIndex, locked: e.locked, syncVersion: e.syncVersion, synced: true })),
    },
  };
};
const cloudElement = (id: string, elementType: string, data: unknown = {}) => ({ id, boardId: "b1", userId: "owner", elementType, x: 1, y: 2, width: 30, height: 40, rotation: 0, zIndex: 3, locked: false, data, syncVersion: 2 });

const ALL_KINDS = [
  cloudElement("i1", "image", { src: "https://example.com/a.png", originalWidth: 30, originalHeight: 40 }),
  cloudElement("n1", "note", { content: "hi", color: "#ffee00" }),
  cloudElement("t1", "todo", { items: [{ id: "x", text: "buy", completed: false }] }),
  cloudElement("s1", "swatch", { color: "#fff" }),
  cloudElement("d1", "drawing", { strokes: [{ points: [[0, 0], [10, 10]], color: "#000000", width: 2 }], viewWidth: 30, viewHeight: 40 }),
  cloudElement("g1", "guide", { guideKind: "thirds", enabledLines: [], lineColor: "#ff0000" }),
  cloudElement("col1", "column", { title: "Column", children: [], padding: 8, titleFontSize: 16 }),
  cloudElement("l1", "link", { linkType: "url", url: "https://example.com", label: "Example" }),
  cloudElement("c1", "connector", { startEndpoint: { kind: "attached", elementId: "n1", anchor: "right-center" }, endEndpoint: { kind: "attached", elementId: "s1", anchor: "left-center" } }),
];

describe("a shared board as the board store takes it", () => {
  it("holds every kind the owner put on it, as the native side converted them", () => {
    const data = sharedBoardData(read(answer(ALL_KINDS)));
    expect(data.elements.map((e) => e.type)).toEqual(["image", "note", "todo", "swatch", "drawing", "guide", "column", "link", "connector"]);
    expect(data.elements[1]).toMatchObject({ id: "n1", type: "note", content: "hi", color: "#ffee00", x: 1, zIndex: 3, synced: true, syncVersion: 2 });
    expect(data.board).toMatchObject({ id: "b1", name: "Moodboard", cloudId: "b1", synced: true, userId: "owner", syncVersion: 4 });
  });

  it("takes the viewport only from an answer with a zoom", () => {
    expect(sharedBoardData(read(answer([], { zoom: 2, panX: 5 }))).viewport).toEqual({ zoom: 2, panX: 5, panY: 0 });
    expect(sharedBoardData(read(answer([], {}))).viewport).toEqual({ zoom: 1, panX: 0, panY: 0 });
  });

  it("shows the guest every element the owner has, drawings and connectors included", async () => {
    bridge.on("load_shared_board", () => answer(ALL_KINDS));
    expect(await openSharedWithMe(row({ accessLevel: "view" }))).toBe(true);
    expect(useBoardStore.getState().elements.map((e) => e.id)).toEqual(ALL_KINDS.map((e) => e.id));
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

  // A pulled copy keeps the owner's id as its user and the cloud id as its id.
  const B1 = "00000000-0000-4000-8000-0000000000b1";
  const copy = { id: B1, name: "Moodboard", createdAt: "2026-12-01T00:00:00Z", updatedAt: "2026-12-02T00:00:00Z", syncVersion: 4, userId: "owner", cloudId: B1 };
  const copyData = { board: copy, elements: [noteRecord("n1"), noteRecord("n2")], viewport: { zoom: 1, panX: 0, panY: 0 } };

  it.each([
    ["edit", true, { accessLevel: "edit", ownerEmail: "owner@example.com", readOnly: false, fromCloud: false }],
    ["view", true, { accessLevel: "view", ownerEmail: "owner@example.com", readOnly: true, fromCloud: false }],
    ["view", false, { accessLevel: "view", ownerEmail: "owner@example.com", readOnly: true, fromCloud: true }],
  ] as const)("a share to %s opens (copy on this computer: %s) with %o", async (accessLevel, pulled, access) => {
    const info = vi.spyOn(notifications, "info");
    if (pulled) useAppStore.getState().setBoards([copy]);
    bridge.on("get_board", () => copyData);
    bridge.on("load_shared_board", () => answer([cloudElement("n1", "note", { content: "hi" })], { id: B1 }));
    expect(await openSharedWithMe(row({ boardId: B1, accessLevel }))).toBe(true);
    const s = useBoardStore.getState();
    expect(s.currentBoard?.id).toBe(B1);
    expect(s.elements.map((e) => e.id)).toEqual(pulled ? ["n1", "n2"] : ["n1"]);
    expect(s.sharedBoardAccess).toEqual(access);
    expect(bridge.callsOf("load_shared_board").length).toBe(pulled ? 0 : 1);
    expect(bridge.callsOf("apply_remote_change").length).toBe(0);
    expect(info).not.toHaveBeenCalled();
  });

  it("brings a board shared to edit to this computer first, and opens that copy for editing", async () => {
    bridge.on("apply_remote_change", () => {
      bridge.on("list_boards", () => [copy]);
      return copyData;
    });
    bridge.on("list_boards", () => []);
    bridge.on("get_board", () => copyData);
    expect(await openSharedWithMe(row({ boardId: B1, accessLevel: "edit" }))).toBe(true);
    expect(bridge.callsOf("apply_remote_change")[0].args).toEqual({ table: "boards", id: B1 });
    expect(bridge.callsOf("load_shared_board")).toEqual([]);
    expect(useBoardStore.getState().sharedBoardAccess).toEqual({ accessLevel: "edit", ownerEmail: "owner@example.com", readOnly: false, fromCloud: false });
  });

  it("shows the cloud's copy read-only, and says why, when a board shared to edit cannot be brought here", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const info = vi.spyOn(notifications, "info");
    bridge.on("apply_remote_change", () => {
      throw "Network error: refused";
    });
    bridge.on("load_shared_board", () => answer([cloudElement("n1", "note", { content: "hi" })], { id: B1 }));
    expect(await openSharedWithMe(row({ boardId: B1, accessLevel: "edit" }))).toBe(true);
    expect(useBoardStore.getState().sharedBoardAccess).toEqual({ accessLevel: "edit", ownerEmail: "owner@example.com", readOnly: true, fromCloud: true });
    expect(info).toHaveBeenCalledWith("Opened read-only", expect.stringContaining("has not reached this computer yet"));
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

describe("one rule for a shared board, wherever it is opened", () => {
  // The sync after sign-in brings shared boards to this computer, with the
  // owner as their user; a realtime notice may bring a newer version.
  const copyOnDisk = { board: { id: "00000000-0000-4000-8000-0000000000b1", name: "Moodboard", createdAt: "2026-12-01T00:00:00Z", updatedAt: "2026-12-02T00:00:00Z", syncVersion: 5, userId: "owner" }, elements: [noteRecord("n1"), noteRecord("n2")], viewport: { zoom: 1, panX: 0, panY: 0 } };
  const own = { board: { id: "00000000-0000-4000-8000-0000000000c1", name: "Mine", createdAt: "", updatedAt: "", userId: "me" }, elements: [], viewport: { zoom: 1, panX: 0, panY: 0 } };
  const shared = (accessLevel: "view" | "edit") => row({ boardId: copyOnDisk.board.id, accessLevel });

  beforeEach(() => {
    useAuthStore.getState().setSession(makeSession("me", "2099-01-01T00:00:00Z"));
    bridge.on("get_board", ({ boardId }: { boardId: string }) => (boardId === own.board.id ? own : copyOnDisk));
    useAppStore.getState().setBoards([copyOnDisk.board, own.board]);
  });
  afterEach(() => useAuthStore.getState().clearAuth());

  it.each([
    ["view", true],
    ["edit", false],
  ] as const)("a board shared to %s opens from the board list read-only: %s", async (accessLevel, readOnly) => {
    useSharedWithMeStore.setState({ boards: [shared(accessLevel)] });
    await loadBoardData(copyOnDisk.board.id);
    expect(useBoardStore.getState().sharedBoardAccess).toEqual({ accessLevel, ownerEmail: "owner@example.com", readOnly, fromCloud: false });
    await loadBoardData(own.board.id);
    expect(useBoardStore.getState().sharedBoardAccess).toBeNull();
  });

  it("a board opened before the list of shares arrived learns its share when it does", async () => {
    await loadBoardData(copyOnDisk.board.id);
    expect(useBoardStore.getState().sharedBoardAccess).toBeNull();
    bridge.on("get_shared_with_me_boards", () => [shared("view")]);
    await fetchSharedWithMe();
    expect(useBoardStore.getState().sharedBoardAccess).toMatchObject({ accessLevel: "view", readOnly: true });
  });

  it.each([
    ["the open board is read again after a sync", () => restoreOpenBoard("test")],
    ["a newer version arrives by realtime", async () => void pageApplyDeps.showIfNewer(copyOnDisk)],
  ])("a board shared to view stays read-only when %s", async (_, reload) => {
    useSharedWithMeStore.setState({ boards: [shared("view")] });
    await openSharedWithMe(shared("view"));
    await reload();
    const s = useBoardStore.getState();
    expect(s.elements.map((e) => e.id)).toEqual(["n1", "n2"]);
    expect(s.sharedBoardAccess).toEqual({ accessLevel: "view", ownerEmail: "owner@example.com", readOnly: true, fromCloud: false });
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
