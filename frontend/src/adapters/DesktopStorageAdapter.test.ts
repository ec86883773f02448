import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { DesktopStorageAdapter, HOME_BOARD_KEY } from "./DesktopStorageAdapter";

let bridge: FakeBridge;
let adapter: DesktopStorageAdapter;
beforeEach(() => {
  bridge = installFakeBridge();
  adapter = new DesktopStorageAdapter();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
});

const sharedRows = [
  { boardId: "b-edit", boardName: "Edit me", sharedAt: "2026-02-01T00:00:00Z", accessLevel: "edit", ownerEmail: "a@x" },
  { boardId: "b-view", boardName: "Look only", sharedAt: "2026-02-02T00:00:00Z", accessLevel: "view", ownerEmail: "b@x" },
];

describe("DesktopStorageAdapter", () => {
  it("sends board commands without checks and hides the save result", async () => {
    bridge.on("get_board", () => ({})).on("save_board", () => false);
    await adapter.getBoard("not-a-uuid");
    await expect(adapter.saveBoard({ board: { id: "x", name: "", createdAt: "", updatedAt: "" }, elements: [], viewport: { zoom: 1, panX: 0, panY: 0 } })).resolves.toEqual({});
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["get_board", "save_board"]);
  });

  it.each<[string, unknown, string]>([
    ["an edit share", "b-edit", "editor"],
    ["a view share", "b-view", "viewer"],
    ["an own board", "mine", "owner"],
  ])("access level of %s", async (_label, boardId, level) => {
    bridge.on("get_shared_with_me_boards", () => sharedRows);
    await expect(adapter.getBoardAccessLevel(boardId as string)).resolves.toBe(level);
  });

  it("treats a failed share lookup as the owner's board and an empty shared list", async () => {
    bridge.on("get_shared_with_me_boards", () => {
      throw "Not authenticated";
    });
    await expect(adapter.getBoardAccessLevel("b-view")).resolves.toBe("owner");
    await expect(adapter.getSharedWithMeBoards()).resolves.toEqual([]);
  });

  it("maps shared rows to boards", async () => {
    bridge.on("get_shared_with_me_boards", () => sharedRows.slice(0, 1));
    await expect(adapter.getSharedWithMeBoards()).resolves.toEqual([
      { id: "b-edit", name: "Edit me", createdAt: "2026-02-01T00:00:00Z", updatedAt: "2026-02-01T00:00:00Z", isCollapsed: false, parentId: null, sortOrder: 0 },
    ]);
  });

  it("creates a view link valid for the given days", async () => {
    bridge.on("create_share_link", () => ({ url: "https://quenza.app/shared/t" }));
    await adapter.createShareLink("b1", 7);
    expect(bridge.calls[0].args).toEqual({ request: { boardId: "b1", accessLevel: "view", expiresInSeconds: 604800 } });
  });

  it.each<[string, string]>([
    ["Not authenticated", "list"],
    ["Missing Supabase configuration", "list"],
  ])("treats %j as version history being unavailable", async (message) => {
    bridge.on("list_board_snapshots", () => {
      throw message;
    }).on("get_board_snapshot", () => {
      throw message;
    });
    await expect(adapter.listBoardSnapshots("b1")).resolves.toEqual([]);
    await expect(adapter.getBoardSnapshot("s1")).resolves.toBeNull();
    expect(bridge.callsOf("plugin:log|log")).toEqual([]);
  });

  it("rethrows other snapshot failures after logging them", async () => {
    bridge.on("list_board_snapshots", () => {
      throw "Server error (HTTP 500)";
    });
    await expect(adapter.listBoardSnapshots("b1")).rejects.toBe("Server error (HTTP 500)");
    expect((bridge.callsOf("plugin:log|log")[0].args as { message: string }).message).toContain("Failed to list board snapshots");
  });

  it("keeps the home board as a JSON string in local storage", () => {
    expect(adapter.getHomeBoardId()).toBeNull();
    adapter.setHomeBoardId("b1");
    expect(localStorage.getItem(HOME_BOARD_KEY)).toBe('"b1"');
    expect(adapter.getHomeBoardId()).toBe("b1");
    localStorage.setItem(HOME_BOARD_KEY, "{broken");
    expect(adapter.getHomeBoardId()).toBeNull();
    adapter.setHomeBoardId(null);
    expect(localStorage.getItem(HOME_BOARD_KEY)).toBeNull();
  });

  it("refuses what the desktop does elsewhere", async () => {
    await expect(adapter.signIn()).rejects.toThrow("Authentication not supported on desktop platform");
    await expect(adapter.saveImage()).rejects.toThrow("Use imageStorageAdapter.saveImage for desktop platform");
    await expect(adapter.loadImage()).rejects.toThrow("Use imageStorageAdapter.loadImage for desktop platform");
    await expect(adapter.deleteImage()).rejects.toThrow("Use imageStorageAdapter.deleteImage for desktop platform");
    await expect(adapter.syncToCloud()).rejects.toThrow("Cloud sync not supported on desktop platform");
    expect(adapter.getCapabilities()).toEqual({ platform: "desktop", supportsOffline: true, requiresAuth: false, supportsSync: false, maxStorageBytes: 0 });
    expect(bridge.calls).toEqual([]);
  });
});
