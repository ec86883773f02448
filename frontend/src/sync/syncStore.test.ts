import { beforeEach, describe, expect, it } from "vitest";
import { readSyncResult } from "./syncResult";
import { initialSyncState, useSyncStore } from "./syncStore";

const result = (fields: Record<string, unknown> = {}) => readSyncResult({ success: true, conflicts: [], errors: [], ...fields });
const store = () => useSyncStore.getState();

beforeEach(() => useSyncStore.setState(initialSyncState()));

describe("completing a sync", () => {
  it("re-arms for boards put off at most three times in a row, then lets the changes go", () => {
    useSyncStore.setState({ pendingChanges: 2 });
    const seen: Array<[number, number]> = [];
    for (let i = 0; i < 4; i++) {
      store().startSync();
      store().completeSync(result({ deferred: 1 }));
      seen.push([store().pendingChanges, store().deferralRearms]);
    }
    expect(seen).toEqual([
      [1, 1],
      [1, 2],
      [1, 3],
      [0, 3],
    ]);
    store().startSync();
    store().completeSync(result());
    expect(store().deferralRearms).toBe(0);
  });

  it("keeps the changes made while the sync ran", () => {
    useSyncStore.setState({ pendingChanges: 3 });
    store().startSync();
    store().incrementPendingChanges();
    store().incrementPendingChanges();
    store().completeSync(result());
    expect(store().pendingChanges).toBe(2);
    expect(store().changesDuringSync).toBe(0);
  });

  it("leaves pending changes and the pushed count alone for a pull", () => {
    useSyncStore.setState({ pendingChanges: 2, deferralRearms: 1 });
    store().startSync();
    store().completeSync(result({ deferred: 3 }), { consumesPendingChanges: false });
    expect(store()).toMatchObject({ pendingChanges: 2, deferralRearms: 1, pushedSyncCycles: 0, completedSyncCycles: 1 });
  });

  it.each([
    ["a clean result", { success: true }, "idle", true, 1],
    ["success with listed errors", { success: true, errors: [{ message: "Server error (HTTP 500): down", code: "SERVER_UNAVAILABLE" }] }, "error", true, 1],
    ["a failure", { success: false, error: "Network error: refused" }, "error", false, 0],
  ])("after %s the status is %s and the sync time is recorded only on success", (_name, fields, status, recorded, pushed) => {
    useSyncStore.setState({ progress: { status: "idle", progress: 0, lastSyncAt: "2026-01-01T00:00:00.000Z" } });
    store().startSync();
    store().completeSync(result(fields));
    const { progress } = store();
    expect(progress.status).toBe(status);
    expect(progress.progress).toBe(100);
    expect(progress.lastSyncAt !== "2026-01-01T00:00:00.000Z").toBe(recorded);
    expect(store().pushedSyncCycles).toBe(pushed);
    expect(store().hasSyncedBefore).toBe(recorded);
  });

  it("adds the result's conflicts to the list, which later results without them leave as it is", () => {
    store().addConflict(result({ conflicts: [{ boardId: "old", type: "both_modified" }] }).conflicts[0]);
    store().completeSync(result({ conflicts: [{ boardId: "b1", type: "both_modified", conflictCopyId: "c1" }] }));
    // The syncs after the one that met a conflict no longer see it.
    for (const consumes of [true, false]) store().completeSync(result(), { consumesPendingChanges: consumes });
    store().completeSync(result({ success: false, error: "Network error: refused" }));
    expect(store().conflicts.map((c) => [c.boardId, c.conflictCopyId])).toEqual([
      ["old", undefined],
      ["b1", "c1"],
    ]);
    // Met again with a new copy: the entry takes the new data in place.
    store().completeSync(result({ conflicts: [{ boardId: "old", type: "both_modified", conflictCopyId: "c2" }] }));
    expect(store().conflicts.map((c) => [c.boardId, c.conflictCopyId])).toEqual([
      ["old", "c2"],
      ["b1", "c1"],
    ]);
  });
});

describe("the conflict list", () => {
  it("replaces an entry of the same board and appends others", () => {
    const [a, b, a2] = result({
      conflicts: [
        { boardId: "a", type: "both_modified", localVersion: 1 },
        { boardId: "b", type: "deleted_remotely" },
        { boardId: "a", type: "both_modified", localVersion: 2 },
      ],
    }).conflicts;
    store().addConflict(a);
    store().addConflict(b);
    store().addConflict(a2);
    expect(store().conflicts.map((c) => [c.boardId, c.localVersion])).toEqual([
      ["a", 2],
      ["b", -1],
    ]);
    store().removeConflict("a");
    expect(store().conflicts.map((c) => c.boardId)).toEqual(["b"]);
  });
});

describe("conflicts from elsewhere and boards that are gone", () => {
  it("answers only the conflicts that are news, and drops those of boards no longer on this computer", () => {
    const [a, b, aAgain, aNewCopy] = result({
      conflicts: [
        { boardId: "a", type: "both_modified", conflictCopyId: "c1" },
        { boardId: "b", type: "deleted_remotely" },
        { boardId: "a", type: "both_modified", conflictCopyId: "c1" },
        { boardId: "a", type: "both_modified", conflictCopyId: "c2" },
      ],
    }).conflicts;
    expect(store().addConflicts([a, b]).map((c) => c.boardId)).toEqual(["a", "b"]);
    expect(store().addConflicts([aAgain])).toEqual([]);
    expect(store().addConflicts([aNewCopy]).map((c) => c.conflictCopyId)).toEqual(["c2"]);
    store().keepConflictsOf(new Set(["b", "other"]));
    expect(store().conflicts.map((c) => c.boardId)).toEqual(["b"]);
  });
});
