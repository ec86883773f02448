import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const toast = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn(), dismiss: vi.fn() }));
vi.mock("sonner", () => ({ toast }));

import { makeSession, useAuthStore } from "../auth/authStore";
import { runFullSync, runPull, runSignInSync } from "../cloudsync/syncRuns";
import { useRealtimeStatusStore } from "../realtime/realtimeStatusStore";
import { deferred, type Deferred } from "../test/fakeBoards";
import { flushPromises, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { FakeOfflineQueue } from "../test/fakeOfflineQueue";
import { resetStores } from "../test/resetStores";
import { recordLocalChange, type LocalChange } from "../sync/localChanges";
import { useSyncStore } from "../sync/syncStore";
import { startOfflineQueue } from "./offlineQueue";
import { useOfflineStore } from "./offlineStore";

// The offline queue in use, against a fake native queue that merges and
// backs off as the native one does and a cloud that can be switched off:
// what gets queued when the cloud cannot be reached, and how the queue is
// sent when it answers again.

const NETWORK = "Network error: Couldn't connect to server";

let bridge: FakeBridge;
let queue: FakeOfflineQueue;
let cloudUp: boolean;
/** What reached the cloud, in order: ["push", board], ["delete", cloud id] or ["full"]. */
let cloud: Array<[string, string?]>;
let listed: string[];
let pendingDeletes: string[];
/** Boards whose next push is held until the test settles it. */
let held: Map<string, Deferred<void>>;
let pushesInFlight: number;
let mostPushesAtOnce: number;
let syncAllWhilePushing: boolean;
let stops: Array<() => void>;

const okResult = (fields: Record<string, unknown> = {}) => ({ success: true, itemsSynced: 0, conflicts: [], errors: [], deferred: 0, ...fields });

beforeEach(() => {
  vi.useFakeTimers();
  for (const method of ["log", "info", "debug", "warn", "error"] as const) vi.spyOn(console, method).mockImplementation(() => {});
  bridge = installFakeBridge();
  resetStores();
  useRealtimeStatusStore.setState({ status: "unknown" });
  queue = new FakeOfflineQueue(bridge);
  cloudUp = true;
  cloud = [];
  listed = ["A", "B", "C", "D", "E"];
  pendingDeletes = [];
  held = new Map();
  pushesInFlight = 0;
  mostPushesAtOnce = 0;
  syncAllWhilePushing = false;
  bridge
    .on("check_cloud_config", () => ({ isConfigured: true, message: "", missingConfig: [] }))
    .on("list_boards", () => listed.map((id) => ({ id, name: `Board ${id}` })))
    .on("get_sync_state", () => ({ pendingOperations: pendingDeletes.map((targetId) => ({ operationType: "delete", targetType: "board", targetId })) }))
    .on("sync_to_cloud", async ({ boardId }: { boardId: string }) => {
      pushesInFlight += 1;
      mostPushesAtOnce = Math.max(mostPushesAtOnce, pushesInFlight);
      try {
        const hold = held.get(boardId);
        if (hold) {
          held.delete(boardId);
          await hold.promise;
        }
        if (!cloudUp) throw NETWORK;
        cloud.push(["push", boardId]);
        return okResult({ itemsSynced: 1 });
      } finally {
        pushesInFlight -= 1;
      }
    })
    .on("sync_all", () => {
      if (pushesInFlight > 0) syncAllWhilePushing = true;
      // The pull inside a full sync reports a lost cloud as an error without a code.
      if (!cloudUp) return okResult({ success: false, errors: [{ itemId: "cloud", itemType: "sync", message: NETWORK, severity: "fatal" }] });
      for (const id of pendingDeletes) cloud.push(["delete", id]);
      pendingDeletes = [];
      cloud.push(["full"]);
      return okResult();
    })
    .on("sync_from_cloud", () => {
      if (!cloudUp) throw NETWORK;
      return okResult();
    });
  stops = [startOfflineQueue({ catchUp: () => void runFullSync("useAutoSyncDesktop") })];
  useAuthStore.getState().setSession(makeSession("user-1", ""));
});

afterEach(() => {
  for (const stop of stops) stop();
  vi.useRealTimers();
});

async function settle(ms = 0) {
  await vi.advanceTimersByTimeAsync(ms);
  await flushPromises(20);
}

const change = (kind: LocalChange["kind"], boardId: string, data?: Record<string, unknown>) => recordLocalChange({ kind, boardId, data });

function deleteBoard(boardId: string, cloudId: string) {
  listed = listed.filter((id) => id !== boardId);
  pendingDeletes.push(cloudId);
  change("delete_board", boardId, { cloudId });
}

/** The cloud is found out of reach by a pull, as the periodic pull would. */
async function loseCloud() {
  cloudUp = false;
  await runPull();
  await settle();
}

function realtimeReconnects() {
  useRealtimeStatusStore.getState().recordStatus("disconnected");
  useRealtimeStatusStore.getState().recordStatus("connected");
}

const pushes = () => cloud.filter(([what]) => what !== "full");

describe("changes made while the cloud cannot be reached", () => {
  it("are queued, merged per board, from the moment a sync finds the cloud gone", async () => {
    change("update_board", "A");
    change("update_board", "A");
    change("create_board", "B");
    expect(queue.operations).toEqual([]);

    cloudUp = false;
    await runFullSync("useAutoSyncDesktop");
    await settle();
    expect(queue.shape()).toEqual([
      ["update_board", "A"],
      ["create_board", "B"],
    ]);
    expect(useOfflineStore.getState()).toMatchObject({ online: false, waiting: 2 });

    change("update_board", "B");
    change("update_board", "A");
    deleteBoard("C", "cloud-C");
    await settle();
    expect(queue.shape()).toEqual([
      ["update_board", "A"],
      ["create_board", "B"],
      ["update_board", "B"],
      ["delete_board", "C"],
    ]);
    expect(queue.operations[3].data).toEqual({ cloudId: "cloud-C" });
    expect(useOfflineStore.getState().waiting).toBe(4);
    expect(queue.failures).toBeGreaterThan(0);
  });

  it("keep a picture added to a board as that board's one entry, before or after the cloud went", async () => {
    change("update_board", "A");
    change("upload_image", "A", { imagePath: "images/one.png", elementId: "e1" });
    cloudUp = false;
    await runFullSync("useAutoSyncDesktop");
    await settle();
    change("upload_image", "A", { imagePath: "images/two.png", elementId: "e2" });
    change("upload_image", "B", { imagePath: "images/three.png", elementId: "e3" });
    change("update_board", "B");
    await settle();
    expect(queue.shape()).toEqual([
      ["update_board", "A"],
      ["update_board", "B"],
    ]);
    expect(useOfflineStore.getState().waiting).toBe(2);
  });

  it("leaves out what a sync already took to the cloud", async () => {
    change("update_board", "A");
    await runFullSync("useAutoSyncDesktop");
    change("update_board", "B");
    cloudUp = false;
    await runFullSync("useAutoSyncDesktop");
    await settle();
    expect(queue.shape()).toEqual([["update_board", "B"]]);
  });

  it("keep the automatic sync quiet while offline", async () => {
    await loseCloud();
    useSyncStore.getState().incrementPendingChanges();
    await settle(60_000);
    expect(bridge.callsOf("sync_all")).toHaveLength(0);
  });
});

describe("sending the queue when the cloud answers again", () => {
  async function queueThreeWhileOffline() {
    await loseCloud();
    change("update_board", "A");
    change("update_board", "B");
    change("update_board", "A");
    deleteBoard("C", "cloud-C");
    await settle();
    cloudUp = true;
  }

  it("sends every operation in the order it was queued, marks each as being sent first, and empties the queue", async () => {
    await queueThreeWhileOffline();
    const ids = queue.operations.map((o) => o.id);
    realtimeReconnects();
    await settle();

    expect(pushes()).toEqual([["push", "A"], ["push", "B"], ["delete", "cloud-C"]]);
    expect(queue.operations).toEqual([]);
    expect(useOfflineStore.getState()).toMatchObject({ online: true, waiting: 0, draining: false });
    for (const id of ids) expect(queue.statusLog.find(([op]) => op === id)?.[1]).toBe("processing");
    expect(queue.online).toBe(true);
    // Then one full sync, for what the cloud changed meanwhile.
    expect(cloud.at(-1)).toEqual(["full"]);
  });

  it("stops where the cloud is lost again and keeps the rest, retrying after the back-off", async () => {
    await queueThreeWhileOffline();
    let pushed = 0;
    bridge.on("sync_to_cloud", ({ boardId }: { boardId: string }) => {
      if (pushed++ >= 1) throw NETWORK;
      cloud.push(["push", boardId]);
      return okResult();
    });
    realtimeReconnects();
    await settle();

    expect(pushes()).toEqual([["push", "A"]]);
    expect(queue.shape()).toEqual([
      ["update_board", "B"],
      ["delete_board", "C"],
    ]);
    expect(queue.operations[0]).toMatchObject({ status: "failed", retryCount: 1, lastError: NETWORK });
    expect(queue.operations[1]).toMatchObject({ status: "pending", retryCount: 0 });
    expect(queue.statusLog.some(([id]) => id === queue.operations[1].id)).toBe(false);
    expect(useOfflineStore.getState()).toMatchObject({ online: false, waiting: 2 });

    bridge.on("sync_to_cloud", ({ boardId }: { boardId: string }) => {
      cloud.push(["push", boardId]);
      return okResult();
    });
    await settle(4_000);
    expect(pushes()).toEqual([["push", "A"]]);
    await settle(1_100);
    expect(pushes()).toEqual([["push", "A"], ["push", "B"], ["delete", "cloud-C"]]);
    expect(queue.operations).toEqual([]);
  });

  it("tries again only as the back-off allows while the cloud stays away", async () => {
    await loseCloud();
    const start = Date.now();
    change("update_board", "A");
    await settle(200_000);
    const tries = bridge.callsOf("sync_to_cloud").length;
    expect(tries).toBe(4);
    // 5 s after the change, then 5, 30 and 120 s after each failure.
    expect(queue.operations[0]).toMatchObject({ retryCount: 4, nextRetryAt: new Date(start + (5 + 5 + 30 + 120 + 600) * 1000).toISOString() });
  });

  it("runs one pass at a time, and no pull or full sync runs beside it", async () => {
    await queueThreeWhileOffline();
    const first = deferred<void>();
    held.set("A", first);
    // Two signs of contact at once (the channel, then a pull) start one pass.
    realtimeReconnects();
    void runPull();
    await settle();
    expect(pushesInFlight).toBe(1);

    realtimeReconnects();
    await runPull();
    await runFullSync("useFooterSync");
    await settle();
    expect(bridge.callsOf("sync_from_cloud").length).toBeLessThanOrEqual(2); // the one that lost the cloud, and perhaps the one at once
    expect(bridge.callsOf("sync_all")).toHaveLength(0);
    expect(cloud).toEqual([]);

    first.resolve();
    await settle();
    expect(mostPushesAtOnce).toBe(1);
    expect(syncAllWhilePushing).toBe(false);
    expect(pushes()).toEqual([["push", "A"], ["push", "B"], ["delete", "cloud-C"]]);
    expect(bridge.callsOf("sync_to_cloud")).toHaveLength(2);
  });

  it("lets nothing a full sync sends overtake the queue", async () => {
    await queueThreeWhileOffline();
    useOfflineStore.getState().setOnline(true);
    await runFullSync("useFooterSync");
    await settle();
    // The deletion goes with a full sync of its own; the one asked for follows.
    expect(cloud).toEqual([["push", "A"], ["push", "B"], ["delete", "cloud-C"], ["full"], ["full"]]);
    expect(queue.operations).toEqual([]);
  });

  it("drops what has nothing left to send and lets a board another sync holds wait its turn", async () => {
    await loseCloud();
    change("update_board", "D");
    change("update_board", "E");
    await settle();
    listed = listed.filter((id) => id !== "D");
    cloudUp = true;
    let busy = true;
    bridge.on("sync_to_cloud", ({ boardId }: { boardId: string }) => {
      if (busy) {
        busy = false;
        throw `Board '${boardId}' is already being synced or global sync is in progress`;
      }
      cloud.push(["push", boardId]);
      return okResult();
    });
    realtimeReconnects();
    await settle();
    expect(bridge.callsOf("sync_to_cloud").map((c) => (c.args as { boardId: string }).boardId)).toEqual(["E"]);
    expect(queue.operations).toMatchObject([{ boardId: "E", status: "pending", retryCount: 0 }]);

    await settle(5_100);
    expect(pushes()).toEqual([["push", "E"]]);
    expect(queue.operations).toEqual([]);
  });
});

describe("after a restart", () => {
  it("sends the queue left on disk before the sync after sign-in, a failure from a lost cloud first in line", async () => {
    for (const stop of stops) stop();
    useAuthStore.getState().clearAuth();
    queue.operations = [
      { id: "old-1", operationType: "update_board", boardId: "B", elementId: null, data: null, createdAt: "2026-12-27T08:00:00+00:00", retryCount: 3, status: "failed", lastError: NETWORK, nextRetryAt: "2099-01-01T00:00:00+00:00" },
      { id: "old-2", operationType: "update_board", boardId: "A", elementId: null, data: null, createdAt: "2026-12-27T08:00:01+00:00", retryCount: 0, status: "pending" },
    ];
    stops = [startOfflineQueue({ catchUp: () => void runFullSync("useAutoSyncDesktop") })];
    useAuthStore.getState().setSession(makeSession("user-1", ""));
    await settle();
    expect(useOfflineStore.getState().waiting).toBe(2);

    await runSignInSync();
    await settle();
    expect(cloud).toEqual([["push", "B"], ["push", "A"], ["full"]]);
    expect(queue.operations).toEqual([]);
  });

  it("drops an operation a killed run left marked as being sent, but only once a full sync has sent everything", async () => {
    const stale = { id: "old-1", operationType: "update_board", boardId: "A", elementId: null, data: null, createdAt: "2026-12-27T08:00:00+00:00", retryCount: 0, status: "processing" };
    queue.operations = [{ ...stale }];
    cloudUp = false;
    await runFullSync("useAutoSyncDesktop");
    await settle();
    expect(queue.operations).toEqual([stale]);

    cloudUp = true;
    await runFullSync("useFooterSync");
    await settle();
    expect(queue.operations).toEqual([]);
    expect(useOfflineStore.getState().waiting).toBe(0);
  });
});
