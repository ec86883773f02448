import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const toast = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn(), dismiss: vi.fn() }));
vi.mock("sonner", () => ({ toast }));

import { makeSession, useAuthStore, useSessionRefreshStore } from "../auth/authStore";
import { useAppStore } from "../boards/appStore";
import { flushPromises, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { deferred, installFakeBoards, makeBoard, type FakeBoardDisk } from "../test/fakeBoards";
import { resetStores } from "../test/resetStores";
import { registerBeforeFullSync } from "../sync/beforeFullSync";
import { useRealtimeStatusStore } from "../realtime/realtimeStatusStore";
import { announceAccessChanged } from "../sync/accessChanges";
import { useOrphanedBoardsStore } from "../sync/orphanedBoardsStore";
import { useRealtimeConnection } from "../sync/realtimeConnection";
import { useSyncStore } from "../sync/syncStore";
import { startAutoSync } from "./autoSync";
import { startLiveCatchUp } from "./liveCatchUp";
import { startPeriodicPull } from "./periodicPull";
import { startSyncAfterSignIn } from "./signInSync";
import { followAuthTokenChanges, followSyncProgress } from "./syncEvents";
import { resetNoticeMemoryForTests } from "./syncNotices";

// Every trigger of a sync, driven by fake timers against a bridge that
// answers the sync commands: when each runs, when it stays quiet, and what
// the store shows afterwards.

let bridge: FakeBridge;
let disk: FakeBoardDisk;
let stops: Array<() => void>;
let configured: boolean;

const okResult = (fields: Record<string, unknown> = {}) => ({ success: true, itemsSynced: 0, conflicts: [], errors: [], deferred: 0, ...fields });

beforeEach(() => {
  vi.useFakeTimers();
  for (const method of ["log", "info", "debug", "warn", "error"] as const) vi.spyOn(console, method).mockImplementation(() => {});
  for (const fn of Object.values(toast)) fn.mockReset();
  bridge = installFakeBridge();
  disk = installFakeBoards(bridge);
  resetStores();
  resetNoticeMemoryForTests();
  useAuthStore.getState().clearAuth();
  useSessionRefreshStore.getState().setNeedsRefresh(false);
  configured = true;
  bridge
    .on("check_cloud_config", () => ({ isConfigured: configured, message: "", missingConfig: [] }))
    .on("get_sync_state", () => ({}))
    .on("sync_all", () => okResult())
    .on("sync_from_cloud", () => okResult());
  stops = [];
});

afterEach(() => {
  for (const stop of stops) stop();
  vi.useRealTimers();
});

const start = (...controllers: Array<() => () => void>) => {
  for (const c of controllers) stops.push(c());
};
const signIn = () => useAuthStore.getState().setSession(makeSession("user-1", ""));
const calls = (cmd: string) => bridge.callsOf(cmd).length;

async function elapse(ms: number) {
  await vi.advanceTimersByTimeAsync(ms);
  await flushPromises(10);
}

function setVisibility(state: "visible" | "hidden") {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
  document.dispatchEvent(new Event("visibilitychange"));
}

describe("the automatic sync after changes", () => {
  it("runs one full sync 5 s after the last of a burst of changes", async () => {
    signIn();
    start(startAutoSync);
    const store = useSyncStore.getState();
    store.incrementPendingChanges();
    await elapse(3000);
    store.incrementPendingChanges();
    await elapse(4999);
    expect(calls("sync_all")).toBe(0);
    await elapse(1);
    expect(calls("sync_all")).toBe(1);
    expect(useSyncStore.getState().pendingChanges).toBe(0);
    expect(useSyncStore.getState().progress.status).toBe("idle");
    await elapse(20_000);
    expect(calls("sync_all")).toBe(1);
  });

  it("stays quiet while signed out, and when the cloud is not configured", async () => {
    start(startAutoSync);
    useSyncStore.getState().incrementPendingChanges();
    await elapse(10_000);
    expect(calls("sync_all")).toBe(0);

    configured = false;
    signIn();
    await elapse(10_000);
    expect(calls("check_cloud_config")).toBe(1);
    expect(calls("sync_all")).toBe(0);
  });

  it("waits out a native sync that holds the guard instead of showing an error, and gives up after a while", async () => {
    signIn();
    start(startAutoSync);
    const busy = "Sync already in progress or individual boards are being synced";
    let refusals = 3;
    bridge.on("sync_all", () => {
      if (refusals-- > 0) throw busy;
      return okResult({ itemsSynced: 1 });
    });
    useSyncStore.getState().incrementPendingChanges();
    await elapse(5000);
    expect(calls("sync_all")).toBe(1);
    expect(useSyncStore.getState().progress.status).not.toBe("error");
    await elapse(3 * 500);
    expect(calls("sync_all")).toBe(4);
    expect(useSyncStore.getState().progress.status).toBe("idle");
    expect(useSyncStore.getState().pendingChanges).toBe(0);

    refusals = Infinity;
    useSyncStore.getState().incrementPendingChanges();
    await elapse(5000 + 20 * 500);
    expect(calls("sync_all")).toBe(4 + 20);
    expect(useSyncStore.getState().progress.status).toBe("error");
  });

  it("waits for a running sync and syncs again for changes made during it", async () => {
    signIn();
    start(startAutoSync);
    const held = deferred<unknown>();
    bridge.on("sync_all", () => held.promise);
    useSyncStore.getState().incrementPendingChanges();
    await elapse(5000);
    expect(calls("sync_all")).toBe(1);
    useSyncStore.getState().incrementPendingChanges();
    await elapse(10_000);
    expect(calls("sync_all")).toBe(1);

    bridge.on("sync_all", () => okResult());
    held.resolve(okResult());
    await elapse(0);
    expect(useSyncStore.getState().pendingChanges).toBe(1);
    await elapse(5000);
    expect(calls("sync_all")).toBe(2);
    expect(useSyncStore.getState().pendingChanges).toBe(0);
  });

  it("re-arms after a sync that put boards off, at most three times in a row", async () => {
    signIn();
    start(startAutoSync);
    bridge.on("sync_all", () => okResult({ deferred: 1 }));
    useSyncStore.getState().incrementPendingChanges();
    for (let i = 1; i <= 4; i++) {
      await elapse(5000);
      expect(calls("sync_all")).toBe(i);
    }
    expect(useSyncStore.getState().pendingChanges).toBe(0);
    await elapse(30_000);
    expect(calls("sync_all")).toBe(4);
  });

  it("marks what runs before each full sync, then syncs", async () => {
    signIn();
    start(startAutoSync);
    const order: string[] = [];
    stops.push(registerBeforeFullSync(() => order.push("stamp")));
    bridge.on("sync_all", () => (order.push("sync_all"), okResult()));
    useSyncStore.getState().incrementPendingChanges();
    await elapse(5000);
    expect(order).toEqual(["stamp", "sync_all"]);
  });

  it("shows a failed sync as the status's error, with its text", async () => {
    signIn();
    start(startAutoSync);
    bridge.on("sync_all", () => {
      throw "Failed to read sync state: permission denied";
    });
    useSyncStore.getState().incrementPendingChanges();
    await elapse(5000);
    const { progress, isSyncing, lastResult } = useSyncStore.getState();
    expect(isSyncing).toBe(false);
    expect(progress.status).toBe("error");
    expect(progress.error).toBe("Failed to read sync state: permission denied");
    expect(lastResult?.success).toBe(false);
  });

  it("treats an answer it cannot read as a failed sync, not a crash", async () => {
    signIn();
    start(startAutoSync);
    bridge.on("sync_all", () => ({ success: "yes", conflicts: 3 }));
    useSyncStore.getState().incrementPendingChanges();
    await elapse(5000);
    expect(useSyncStore.getState().progress.status).toBe("error");
    expect(useSyncStore.getState().progress.error).toMatch(/^The sync_all answer could not be read: /);
  });
});

describe("the periodic pull", () => {
  beforeEach(() => setVisibility("visible"));

  it("pulls every 60 s while visible and not while hidden", async () => {
    signIn();
    start(startPeriodicPull);
    await elapse(59_999);
    expect(calls("sync_from_cloud")).toBe(0);
    await elapse(1);
    expect(calls("sync_from_cloud")).toBe(1);
    await elapse(60_000);
    expect(calls("sync_from_cloud")).toBe(2);

    setVisibility("hidden");
    await elapse(180_000);
    expect(calls("sync_from_cloud")).toBe(2);

    setVisibility("visible");
    await elapse(1000);
    expect(calls("sync_from_cloud")).toBe(3);
    await elapse(60_000);
    expect(calls("sync_from_cloud")).toBe(4);
  });

  it("pulls 1 s after the window regains focus, a newer focus restarting the wait", async () => {
    signIn();
    start(startPeriodicPull);
    window.dispatchEvent(new Event("focus"));
    await elapse(800);
    window.dispatchEvent(new Event("focus"));
    await elapse(999);
    expect(calls("sync_from_cloud")).toBe(0);
    await elapse(1);
    expect(calls("sync_from_cloud")).toBe(1);
  });

  it("does not pull while the realtime channel is connected, and pulls again once it is down", async () => {
    signIn();
    start(startPeriodicPull);
    useRealtimeConnection.getState().setConnected(true);
    window.dispatchEvent(new Event("focus"));
    await elapse(120_000);
    expect(calls("sync_from_cloud")).toBe(0);

    useRealtimeConnection.getState().setConnected(false);
    window.dispatchEvent(new Event("focus"));
    await elapse(1000);
    expect(calls("sync_from_cloud")).toBe(1);
  });

  it("does nothing while signed out and stops at sign-out", async () => {
    start(startPeriodicPull);
    window.dispatchEvent(new Event("focus"));
    await elapse(120_000);
    expect(calls("sync_from_cloud")).toBe(0);
    signIn();
    await elapse(60_000);
    expect(calls("sync_from_cloud")).toBe(1);
    useAuthStore.getState().clearAuth();
    await elapse(180_000);
    expect(calls("sync_from_cloud")).toBe(1);
  });

  it("never consumes pending changes nor counts as a pushed sync, and reloads the list when boards arrived", async () => {
    signIn();
    start(startPeriodicPull);
    useSyncStore.getState().incrementPendingChanges();
    useSyncStore.getState().incrementPendingChanges();
    disk.add(makeBoard({ name: "From elsewhere" }), []);
    bridge.on("sync_from_cloud", () => okResult({ itemsSynced: 1 }));
    await elapse(60_000);
    const s = useSyncStore.getState();
    expect(s.pendingChanges).toBe(2);
    expect(s.pushedSyncCycles).toBe(0);
    expect(s.completedSyncCycles).toBe(1);
    expect(useAppStore.getState().boards.map((b) => b.name)).toEqual(["From elsewhere"]);
  });

  it("skips a pull while another sync runs", async () => {
    signIn();
    start(startPeriodicPull);
    useSyncStore.getState().startSync();
    await elapse(60_000);
    expect(calls("sync_from_cloud")).toBe(0);
  });
});

describe("pulls while Live", () => {
  beforeEach(() => {
    setVisibility("visible");
    useRealtimeStatusStore.setState({ status: "unknown", covered: null, hasConnectedOnce: false, reconnects: 0 });
  });
  const channels = (covered: boolean) => {
    useRealtimeStatusStore.getState().recordStatus(covered ? "connected" : "error");
    useRealtimeStatusStore.getState().recordCoverage(covered);
  };
  const display = () => useRealtimeConnection.getState();

  it("pull once when the channels come back after a drop, and trust their notices only after that pull", async () => {
    signIn();
    start(startPeriodicPull, startLiveCatchUp);
    channels(true);
    await elapse(0);
    expect(display().connected).toBe(true);
    expect(calls("sync_from_cloud")).toBe(0);

    // The backend goes away: the device asks at once, and that fails.
    bridge.on("sync_from_cloud", () => {
      throw "Network error: connection refused";
    });
    channels(false);
    await elapse(0);
    expect(display().stale).toBe(true);
    expect(calls("sync_from_cloud")).toBe(0);
    await elapse(2000);
    expect(calls("sync_from_cloud")).toBe(1);
    expect(display().stale).toBe(true);
    expect(useSyncStore.getState().progress.status).toBe("error");

    // It comes back: the channels are connected again, and one pull runs at once.
    bridge.on("sync_from_cloud", () => okResult({ itemsSynced: 4 }));
    channels(true);
    await elapse(0);
    expect(calls("sync_from_cloud")).toBe(2);
    expect(display()).toMatchObject({ connected: true, stale: false });
    await elapse(120_000);
    expect(calls("sync_from_cloud")).toBe(2);
  });

  it("keep pulling every minute while the pull after their return fails", async () => {
    signIn();
    start(startPeriodicPull, startLiveCatchUp);
    channels(true);
    channels(false);
    await elapse(0);
    bridge.on("sync_from_cloud", () => {
      throw "Server error (HTTP 503)";
    });
    channels(true);
    await elapse(0);
    const afterReturn = calls("sync_from_cloud");
    expect(display().connected).toBe(false);
    await elapse(60_000);
    expect(calls("sync_from_cloud")).toBe(afterReturn + 1);
    bridge.on("sync_from_cloud", () => okResult());
    await elapse(60_000);
    expect(display().connected).toBe(true);
    await elapse(120_000);
    expect(calls("sync_from_cloud")).toBe(afterReturn + 2);
  });

  it("ask again when a sync that started before the drop ends", async () => {
    signIn();
    start(startPeriodicPull, startLiveCatchUp);
    channels(true);
    const held = deferred<unknown>();
    bridge.on("sync_all", () => held.promise);
    useSyncStore.getState().startSync();
    channels(false);
    channels(true);
    await elapse(0);
    expect(calls("sync_from_cloud")).toBe(0);
    useSyncStore.getState().completeSync(okResult() as never);
    await elapse(0);
    expect(calls("sync_from_cloud")).toBe(1);
    expect(display()).toMatchObject({ connected: true, stale: false });
  });

  it("pull at once when a share or a team membership of the user changes", async () => {
    signIn();
    start(startPeriodicPull, startLiveCatchUp);
    channels(true);
    await elapse(0);
    announceAccessChanged();
    await elapse(0);
    expect(calls("sync_from_cloud")).toBe(1);
  });

  it("mark a board deleted in the cloud when the channel says it is gone, as the sync a click runs would", async () => {
    signIn();
    start(startPeriodicPull, startLiveCatchUp);
    channels(true);
    await elapse(0);
    const gone = { boardId: "b1", boardName: "Doomed", cloudId: "b1" };
    bridge.on("sync_from_cloud", () => okResult({ orphanedBoards: [gone] }));
    announceAccessChanged("board-gone");
    await elapse(0);
    expect(calls("sync_from_cloud")).toBe(1);
    expect(useOrphanedBoardsStore.getState().isOrphaned("b1")).toBe(true);
    expect(toast.warning).toHaveBeenCalledWith('Board "Doomed" was deleted in the cloud.', expect.anything());
  });

  it.each([
    [59_000, 0],
    [61_000, 1],
  ])("pull on focus after the window was away %i ms: %i pulls", async (away, pulls) => {
    signIn();
    start(startPeriodicPull, startLiveCatchUp);
    channels(true);
    await elapse(0);
    window.dispatchEvent(new Event("blur"));
    await elapse(away);
    window.dispatchEvent(new Event("focus"));
    await elapse(1000);
    expect(calls("sync_from_cloud")).toBe(pulls);
  });
});

describe("the sync after sign-in", () => {
  it("syncs once when the user signs in, as this account's first sync here", async () => {
    start(startSyncAfterSignIn);
    const held = deferred<unknown>();
    bridge.on("sync_all", () => held.promise);
    signIn();
    await elapse(0);
    expect(calls("sync_all")).toBe(1);
    expect(useSyncStore.getState().isFirstSync).toBe(true);
    held.resolve(okResult());
    await elapse(0);
    expect(useSyncStore.getState().isFirstSync).toBe(false);
    expect(useSyncStore.getState().hasSyncedBefore).toBe(true);
    useAuthStore.getState().setProfile(null);
    await elapse(0);
    expect(calls("sync_all")).toBe(1);
  });

  it("is not a first sync when the sync state on disk shows an earlier one", async () => {
    start(startSyncAfterSignIn);
    bridge.on("get_sync_state", () => ({ lastPullWatermark: "2026-12-01T00:00:00Z" }));
    const held = deferred<unknown>();
    bridge.on("sync_all", () => held.promise);
    signIn();
    await elapse(0);
    expect(calls("sync_all")).toBe(1);
    expect(useSyncStore.getState().isFirstSync).toBe(false);
    held.resolve(okResult());
  });

  it("syncs again when a session waiting for its token refresh gets it", async () => {
    signIn();
    useSessionRefreshStore.getState().setNeedsRefresh(true);
    start(startSyncAfterSignIn);
    await elapse(0);
    expect(calls("sync_all")).toBe(1);
    useSessionRefreshStore.getState().setNeedsRefresh(false);
    await elapse(0);
    expect(calls("sync_all")).toBe(2);
  });

  it("starts the sync when the native side reports a sign-in the page did not make", async () => {
    start(startSyncAfterSignIn, followAuthTokenChanges);
    bridge
      .on("get_auth_status", () => ({ isAuthenticated: true, userId: "user-1", email: "a@example.com", needsRefresh: false }))
      .on("check_local_boards", () => ({ hasLocalBoards: false }));
    await elapse(0);
    bridge.emitEvent("auth-token-changed", { signed_in: true });
    await elapse(1000);
    expect(useAuthStore.getState().status).toBe("authenticated");
    expect(calls("sync_all")).toBe(1);

    // A token refresh of the same session is no new sign-in.
    bridge.emitEvent("auth-token-changed", { signed_in: true });
    await elapse(2000);
    expect(calls("get_auth_status")).toBe(1);
    expect(calls("sync_all")).toBe(1);
  });

  it("leaves a sign-in the page makes itself to the page", async () => {
    start(followAuthTokenChanges);
    await elapse(0);
    // The event comes while the page's own sign-in is still finishing.
    bridge.emitEvent("auth-token-changed", { signed_in: true });
    await elapse(200);
    signIn();
    await elapse(2000);
    expect(calls("get_auth_status")).toBe(0);
  });
});

describe("sync progress events", () => {
  it("shows the phase, the count and the board being worked on, and clears them at the end", async () => {
    const board = makeBoard({ name: "Moodboard" });
    useAppStore.getState().setBoards([board]);
    start(followSyncProgress);
    await elapse(0);
    useSyncStore.getState().startSync();
    bridge.emitEvent("sync-progress", { phase: "upload", current: 1, total: 4, currentItem: board.id });
    let s = useSyncStore.getState();
    expect(s.syncPhase).toBe("upload");
    expect(s.syncItemProgress).toEqual({ current: 1, total: 4 });
    expect(s.syncLastCompletedBoardName).toBe("Moodboard");
    expect(s.progress).toMatchObject({ status: "syncing", progress: 25, currentOperation: "Uploading boards (1/4)..." });

    bridge.emitEvent("sync-progress", { phase: "download", current: 0, total: 0 });
    expect(useSyncStore.getState().progress.currentOperation).toBe("Downloading boards...");

    bridge.emitEvent("sync-progress", { phase: "nonsense" });
    expect(useSyncStore.getState().syncPhase).toBe("download");

    bridge.emitEvent("sync-progress", { phase: "complete", current: 0, total: 0 });
    s = useSyncStore.getState();
    expect(s.syncPhase).toBeNull();
    expect(s.progress.currentOperation).toBeUndefined();
  });
});
