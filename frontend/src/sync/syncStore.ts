import { create } from "zustand";
import type { SyncConflict, SyncResult } from "./syncResult";

// The state of the cloud sync as the page sees it: what runs, how far it
// got, the last result, the conflicts waiting for the user, and the counters
// that decide when the automatic sync runs. Board writes bump
// `pendingChanges`; a sync that sends them clears what it consumed.
//
// A conflict is met once, by whichever sync found it, and the syncs after
// it no longer see it (its board then holds the cloud's version): so a
// result adds to the list and never shortens it. An entry goes when the
// user settles it, or when its board is gone.

export type SyncStatus = "idle" | "syncing" | "error";
export type SyncPhase = "upload" | "download";

export interface SyncProgress {
  status: SyncStatus;
  /** 0..100 */
  progress: number;
  currentOperation?: string;
  /** ISO text of the last successful sync. */
  lastSyncAt?: string;
  error?: string;
}

/** How often in a row a sync that put boards off may re-arm the automatic sync. */
export const MAX_DEFERRAL_REARMS = 3;

export interface SyncData {
  progress: SyncProgress;
  conflicts: SyncConflict[];
  lastResult: SyncResult | null;
  isSyncing: boolean;
  pendingChanges: number;
  changesDuringSync: number;
  deferralRearms: number;
  completedSyncCycles: number;
  pushedSyncCycles: number;
  isFirstSync: boolean;
  hasSyncedBefore: boolean;
  syncPhase: SyncPhase | null;
  syncItemProgress: { current: number; total: number };
  syncLastCompletedBoardName: string | null;
}

export interface SyncStoreState extends SyncData {
  incrementPendingChanges(): void;
  startSync(options?: { isInitialSync?: boolean }): void;
  completeSync(result: SyncResult, options?: { consumesPendingChanges?: boolean }): void;
  updateSyncProgress(phase: SyncPhase | null, current: number, total: number, boardName: string | null): void;
  setHasSyncedBefore(value: boolean): void;
  hasSyncHistory(): boolean;
  resetSync(): void;
  addConflict(conflict: SyncConflict): void;
  /** Adds every conflict not listed yet (or listed with other data); answers the ones that are new. */
  addConflicts(conflicts: readonly SyncConflict[]): SyncConflict[];
  removeConflict(boardId: string): void;
  /** Drops the conflicts of boards that no longer exist on this computer. */
  keepConflictsOf(boardIds: ReadonlySet<string>): void;
  /** Shows a failure on the status without touching anything else. */
  setSyncError(error: string): void;
}

export function initialSyncState(): SyncData {
  return {
    progress: { status: "idle", progress: 0 },
    conflicts: [],
    lastResult: null,
    isSyncing: false,
    pendingChanges: 0,
    changesDuringSync: 0,
    deferralRearms: 0,
    completedSyncCycles: 0,
    pushedSyncCycles: 0,
    isFirstSync: false,
    hasSyncedBefore: false,
    syncPhase: null,
    syncItemProgress: { current: 0, total: 0 },
    syncLastCompletedBoardName: null,
  };
}

function operationText(phase: SyncPhase | null, current: number, total: number): string | undefined {
  if (phase === "upload") return total === 0 ? "Preparing upload..." : `Uploading boards (${current}/${total})...`;
  if (phase === "download") return total === 0 ? "Downloading boards..." : `Downloading boards (${current}/${total})...`;
  return undefined;
}

/** The same conflict of the same board: a new copy or a new kind is news. */
export function sameConflict(a: SyncConflict, b: SyncConflict): boolean {
  return a.boardId === b.boardId && a.type === b.type && a.conflictCopyId === b.conflictCopyId;
}

/** The list with `added` in it: an entry of the same board is replaced in place, others are appended. */
function withConflicts(list: SyncConflict[], added: readonly SyncConflict[]): SyncConflict[] {
  if (added.length === 0) return list;
  const out = [...list];
  for (const conflict of added) {
    const at = out.findIndex((c) => c.boardId === conflict.boardId);
    if (at < 0) out.push(conflict);
    else out[at] = conflict;
  }
  return out;
}

export const useSyncStore = create<SyncStoreState>()((set, get) => ({
  ...initialSyncState(),

  incrementPendingChanges() {
    const s = get();
    set({ pendingChanges: s.pendingChanges + 1, changesDuringSync: s.isSyncing ? s.changesDuringSync + 1 : s.changesDuringSync });
  },

  startSync({ isInitialSync = false } = {}) {
    const s = get();
    set({
      isSyncing: true,
      isFirstSync: isInitialSync && !s.hasSyncedBefore,
      syncPhase: null,
      syncItemProgress: { current: 0, total: 0 },
      syncLastCompletedBoardName: null,
      progress: { status: "syncing", progress: 0, currentOperation: "Starting sync...", lastSyncAt: s.progress.lastSyncAt },
    });
  },

  completeSync(result, { consumesPendingChanges = true } = {}) {
    const s = get();
    const left = Math.min(s.changesDuringSync, s.pendingChanges);
    let pendingChanges = s.pendingChanges;
    let deferralRearms = s.deferralRearms;
    if (consumesPendingChanges) {
      if (!result.deferred) {
        pendingChanges = left;
        deferralRearms = 0;
      } else if (s.deferralRearms >= MAX_DEFERRAL_REARMS) {
        pendingChanges = left;
      } else {
        // Boards put off: keep the automatic sync armed so they go next time.
        pendingChanges = Math.max(left, 1);
        deferralRearms = s.deferralRearms + 1;
      }
    }
    const failed = !result.success || result.errors.length > 0;
    set({
      pendingChanges,
      deferralRearms,
      isSyncing: false,
      isFirstSync: false,
      syncPhase: null,
      syncItemProgress: { current: 0, total: 0 },
      syncLastCompletedBoardName: null,
      hasSyncedBefore: s.hasSyncedBefore || result.success,
      lastResult: result,
      conflicts: withConflicts(s.conflicts, result.conflicts),
      changesDuringSync: 0,
      completedSyncCycles: s.completedSyncCycles + 1,
      pushedSyncCycles: consumesPendingChanges && result.success ? s.pushedSyncCycles + 1 : s.pushedSyncCycles,
      progress: {
        status: failed ? "error" : "idle",
        progress: 100,
        lastSyncAt: result.success ? new Date().toISOString() : s.progress.lastSyncAt,
        error: result.error,
      },
    });
  },

  updateSyncProgress(phase, current, total, boardName) {
    const percent = total === 0 ? 0 : Math.round((current / total) * 100);
    set({
      syncPhase: phase,
      syncItemProgress: { current, total },
      syncLastCompletedBoardName: boardName,
      progress: { ...get().progress, progress: percent, currentOperation: operationText(phase, current, total) },
    });
  },

  setHasSyncedBefore(hasSyncedBefore) {
    set({ hasSyncedBefore });
  },

  hasSyncHistory() {
    return Boolean(get().progress.lastSyncAt);
  },

  resetSync() {
    set(initialSyncState());
  },

  addConflict(conflict) {
    set({ conflicts: withConflicts(get().conflicts, [conflict]) });
  },

  addConflicts(conflicts) {
    const before = get().conflicts;
    const fresh = conflicts.filter((c) => !before.some((b) => sameConflict(b, c)));
    if (fresh.length > 0) set({ conflicts: withConflicts(before, fresh) });
    return fresh;
  },

  keepConflictsOf(boardIds) {
    const list = get().conflicts;
    const kept = list.filter((c) => boardIds.has(c.boardId));
    if (kept.length !== list.length) set({ conflicts: kept });
  },

  removeConflict(boardId) {
    set({ conflicts: get().conflicts.filter((c) => c.boardId !== boardId) });
  },

  setSyncError(error) {
    set({ progress: { ...get().progress, status: "error", error } });
  },
}));
