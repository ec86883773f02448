import { beforeEach, describe, expect, it, vi } from "vitest";

const toast = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn(), dismiss: vi.fn() }));
vi.mock("sonner", () => ({ toast }));

import { useAppStore } from "../boards/appStore";
import { loadBoardData } from "../boards/boardOperations";
import { useBoardStore } from "../boards/boardStore";
import { startAutoSave, type AutoSaveHandle } from "../boards/autoSave";
import { readSyncResult } from "../sync/syncResult";
import { useSyncStore } from "../sync/syncStore";
import { flushPromises, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { installFakeBoards, makeBoard, type FakeBoardDisk } from "../test/fakeBoards";
import { noteRecord, resetStores } from "../test/resetStores";
import { resolveConflict, resolveThroughNative } from "./conflictResolution";

let bridge: FakeBridge;
let disk: FakeBoardDisk;

const result = (fields: Record<string, unknown> = {}) => ({ success: true, itemsSynced: 1, conflicts: [], errors: [], ...fields });
const conflict = (boardId: string, fields: Record<string, unknown> = {}) => ({ boardId, type: "both_modified", boardName: "Ideas", localVersion: 3, remoteVersion: 4, ...fields });

beforeEach(() => {
  for (const method of ["log", "info", "warn", "error"] as const) vi.spyOn(console, method).mockImplementation(() => {});
  for (const fn of Object.values(toast)) fn.mockReset();
  bridge = installFakeBridge();
  disk = installFakeBoards(bridge);
  resetStores();
});

function withConflicts(...list: ReturnType<typeof conflict>[]) {
  useSyncStore.getState().completeSync(readSyncResult(result({ conflicts: list })));
}

describe("resolving a conflict", () => {
  it("drops the board's conflict when the answer no longer reports it, keeping the others", async () => {
    withConflicts(conflict("a"), conflict("b"));
    bridge.on("resolve_conflict", () => result());
    await resolveConflict("a", "keep_remote", resolveThroughNative);
    expect(useSyncStore.getState().conflicts.map((c) => c.boardId)).toEqual(["b"]);
    expect(bridge.callsOf("resolve_conflict")[0].args).toEqual({ boardId: "a", strategy: "keep_remote", conflictCopyId: null });
  });

  it("keeps the entry and says where the local version went when the answer names a conflict copy", async () => {
    withConflicts(conflict("a"));
    bridge.on("resolve_conflict", () => result({ conflicts: [conflict("a", { boardName: "  Ideas ", conflictCopyId: "copy-1", localVersion: 5 })] }));
    await resolveConflict("a", "keep_both", resolveThroughNative, "copy-0");
    expect(bridge.callsOf("resolve_conflict")[0].args).toMatchObject({ conflictCopyId: "copy-0" });
    const kept = useSyncStore.getState().conflicts;
    expect(kept).toHaveLength(1);
    expect(kept[0].localVersion).toBe(5);
    expect(toast.warning).toHaveBeenCalledWith('Your version of "Ideas" was kept as a copy.', expect.objectContaining({
      description: 'Another device saved "Ideas" first, so it now holds that version. Yours is in the board list as "Ideas (Conflict Copy)".',
      duration: 10_000,
    }));
  });

  it.each([
    ["a refused call", () => {
      throw "Board 'a' is already being synced or global sync is in progress";
    }, "Board 'a' is already being synced or global sync is in progress"],
    ["a failed answer with a listed error", () => result({ success: false, itemsSynced: 0, errors: [{ message: "Server error (HTTP 500): down", code: "SERVER_UNAVAILABLE" }] }), "Server error (HTTP 500): down"],
    ["a failed answer without a text", () => result({ success: false, itemsSynced: 0 }), "Conflict resolution failed"],
  ])("after %s keeps the conflict and shows the failure on the status", async (_name, answer, text) => {
    withConflicts(conflict("a"));
    bridge.on("resolve_conflict", answer);
    await expect(resolveConflict("a", "keep_local", resolveThroughNative)).rejects.toThrow(text);
    expect(useSyncStore.getState().conflicts.map((c) => c.boardId)).toEqual(["a"]);
    expect(useSyncStore.getState().progress).toMatchObject({ status: "error", error: text });
  });

  it("writes the open board's pending edit before resolving, then shows the board as it is on disk", async () => {
    vi.useFakeTimers();
    let autosave: AutoSaveHandle | null = null;
    try {
      const board = disk.add(makeBoard({ name: "Ideas" }), [noteRecord("n1")]);
      useAppStore.getState().setBoards(disk.list);
      await loadBoardData(board.id);
      autosave = startAutoSave();
      withConflicts(conflict(board.id));
      const order: string[] = [];
      bridge.handlers.set("save_elements_patch", ((inner) => (args: unknown) => (order.push("save"), inner(args)))(bridge.handlers.get("save_elements_patch")!));
      bridge.on("resolve_conflict", () => {
        order.push("resolve");
        // The cloud version wins: the native side rewrites the file.
        disk.files.get(board.id)!.elements = [noteRecord("n1", { content: "from the cloud" })];
        return result();
      });
      useBoardStore.getState().updateElement("n1", { x: 40 });
      const done = resolveConflict(board.id, "keep_remote", resolveThroughNative);
      await vi.advanceTimersByTimeAsync(0);
      await flushPromises(20);
      await done;
      expect(order).toEqual(["save", "resolve"]);
      expect((useBoardStore.getState().elements[0] as { content?: string }).content).toBe("from the cloud");
    } finally {
      autosave?.stop();
      vi.useRealTimers();
    }
  });

  it("closes the open board once its deletion elsewhere is accepted, and the conflict goes", async () => {
    const board = disk.add(makeBoard({ name: "Gone elsewhere", cloudId: "gone" }), [noteRecord("n1", { content: "mine" })]);
    useAppStore.getState().setBoards(disk.list);
    await loadBoardData(board.id);
    withConflicts(conflict(board.id, { type: "deleted_remotely", remoteVersion: -1 }));
    bridge.on("resolve_conflict", () => {
      // The native side removed the board from this computer.
      disk.files.delete(board.id);
      disk.list = disk.list.filter((b) => b.id !== board.id);
      return result({ itemsSynced: 0 });
    });
    await resolveConflict(board.id, "keep_remote", resolveThroughNative);
    expect(useBoardStore.getState().currentBoard).toBeNull();
    expect(useSyncStore.getState().conflicts).toEqual([]);
  });
});
