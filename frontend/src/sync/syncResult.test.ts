import { describe, expect, it } from "vitest";
import { readSyncProgress, readSyncResult, UnreadableSyncAnswer } from "./syncResult";

describe("reading a sync answer", () => {
  it("reads the native side's compact answer, with the lists it leaves out as empty", () => {
    const r = readSyncResult({
      success: true,
      syncedAt: "2026-12-27T05:40:00.123+00:00",
      itemsSynced: 2,
      conflicts: [{ boardId: "b1", type: "both_modified", localVersion: 3, remoteVersion: 4, resolution: "keep_both", conflictCopyId: "c1" }],
      errors: [{ itemId: "b2", itemType: "board", message: "Server error (HTTP 500): x", code: "SERVER_UNAVAILABLE", severity: "item" }],
      boardsDeleted: 1,
      boardsAutoDeleted: 0,
      autoDeleteOrphanedBoardsEnabled: false,
      orphanCheckSkipped: false,
      deferred: 0,
    });
    expect(r.itemsSynced).toBe(2);
    expect(r.conflicts[0]).toMatchObject({ boardId: "b1", boardName: "", localVersion: 3, remoteVersion: 4, conflictCopyId: "c1" });
    expect(r.errors[0].code).toBe("SERVER_UNAVAILABLE");
    for (const key of ["orphanedBoards", "revokedBoards", "quarantinedBoardFiles", "boardsWithStalledUpdates", "oversizedBoardFiles", "rejectedImages"] as const) {
      expect(r[key]).toEqual([]);
    }
    expect(r.autoDeletedBoards).toBeUndefined();
  });

  it("keeps an unknown conflict kind, and reads a missing or negative version as unknown", () => {
    const [c] = readSyncResult({ success: true, conflicts: [{ boardId: "b", type: "something_new", remoteVersion: -1 }] }).conflicts;
    expect(c.type).toBe("something_new");
    expect(c.localVersion).toBe(-1);
    expect(c.remoteVersion).toBe(-1);
  });

  it.each([
    ["nothing", null],
    ["a text", "done"],
    ["a success that is no boolean", { success: "yes" }],
    ["conflicts that are no list", { success: true, conflicts: 3 }],
    ["a conflict without its board", { success: true, conflicts: [{ type: "both_modified" }] }],
    ["an error without its message", { success: false, errors: [{ code: "UNKNOWN" }] }],
  ])("refuses %s with an error that names the command", (_name, value) => {
    expect(() => readSyncResult(value, "sync_all")).toThrow(UnreadableSyncAnswer);
    expect(() => readSyncResult(value, "sync_all")).toThrow(/^The sync_all answer could not be read: /);
  });

  it("reads progress events and drops the ones that do not fit", () => {
    expect(readSyncProgress({ phase: "upload", current: 1, total: 3, currentItem: "b1" })).toEqual({ phase: "upload", current: 1, total: 3, currentItem: "b1" });
    expect(readSyncProgress({ phase: "complete", current: 0, total: 0 })?.currentItem).toBeUndefined();
    expect(readSyncProgress({ phase: "sideways" })).toBeNull();
    expect(readSyncProgress(null)).toBeNull();
  });
});
