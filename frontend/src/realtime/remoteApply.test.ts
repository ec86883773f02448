import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RealtimeChange } from "../adapters/types";
import { useAppStore } from "../boards/appStore";
import { useBoardStore } from "../boards/boardStore";
import type { BoardData } from "../storage/types";
import { makeBoard } from "../test/fakeBoards";
import { onAccessChanged, type AccessChangeKind } from "../sync/accessChanges";
import { runBeforeFullSync, registerBeforeFullSync } from "../sync/beforeFullSync";
import { handleBoardChange, handleElementChange, stampOpenBoardElements } from "./changeHandling";
import { useRealtimeStatusStore } from "./realtimeStatusStore";
import { clearRecentWritesForTests, stampElementWrite } from "./recentWrites";
import { RemoteApplyScheduler, type ApplyDeps } from "./remoteApply";
import { useChangeSubscription } from "./useChangeSubscription";

function change(table: "boards" | "elements", type: RealtimeChange["type"], row: Record<string, unknown>): RealtimeChange {
  return { table, type, new: row, old: null, commitTimestamp: new Date().toISOString() };
}

function fakeDeps(answers: Record<string, BoardData | null> = {}) {
  const calls: string[] = [];
  const shown: string[] = [];
  let inFlight = 0;
  let maxInFlightPerBoard = 0;
  const deps: ApplyDeps = {
    async applyRemoteChange(id) {
      calls.push(id);
      inFlight++;
      maxInFlightPerBoard = Math.max(maxInFlightPerBoard, inFlight);
      await new Promise((r) => setTimeout(r, 100));
      inFlight--;
      return answers[id] ?? null;
    },
    readBoard: async (id) => ({ board: makeBoard({ id, name: "disk", syncVersion: 9 }), elements: [] }) as unknown as BoardData,
    reloadBoardList: async () => {},
    openBoardId: () => useBoardStore.getState().currentBoard?.id ?? null,
    showIfNewer: (data) => {
      shown.push(`${data.board.id}@${data.board.syncVersion}`);
      return true;
    },
  };
  return { deps, calls, shown, maxInFlight: () => maxInFlightPerBoard };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  clearRecentWritesForTests();
  useBoardStore.getState().clearBoard();
  useAppStore.getState().setBoards([makeBoard({ id: "local-1", name: "One", cloudId: "c1", syncVersion: 4 })]);
});
afterEach(() => vi.useRealTimers());

describe("board and element notices", () => {
  it.each([
    ["an UPDATE at the local version is stale", "UPDATE", 4, 0],
    ["an UPDATE below it too", "UPDATE", 3, 0],
    ["an UPDATE above it is applied", "UPDATE", 5, 1],
    ["an INSERT at the local version is applied", "INSERT", 4, 1],
  ] as const)("%s", async (_name, type, version, applies) => {
    const { deps, calls } = fakeDeps();
    handleBoardChange(change("boards", type, { id: "c1", sync_version: version }), new RemoteApplyScheduler(deps));
    await vi.advanceTimersByTimeAsync(500);
    expect(calls).toHaveLength(applies);
  });

  it.each([
    ["a board moved to the cloud's trash", "UPDATE", { id: "c1", sync_version: 5, deleted_at: "2026-12-28T01:00:00+00:00" }],
    ["a board row deleted", "DELETE", {}],
  ] as const)("%s asks for the pull over all boards instead of pulling that board", async (_name, type, row) => {
    const { deps, calls } = fakeDeps();
    const asked: AccessChangeKind[] = [];
    const stop = onAccessChanged((kind) => asked.push(kind));
    handleBoardChange({ ...change("boards", type, row), old: { id: "c1" } }, new RemoteApplyScheduler(deps));
    await vi.advanceTimersByTimeAsync(500);
    stop();
    expect(calls).toEqual([]);
    expect(asked).toEqual(["board-gone"]);
  });

  it("ignore the echo of an element written here within 5 s, and apply it from 5 s on", async () => {
    const { deps, calls } = fakeDeps();
    const scheduler = new RemoteApplyScheduler(deps);
    stampElementWrite("e1", Date.now() - 4_999);
    handleElementChange(change("elements", "UPDATE", { id: "e1", board_id: "c1" }), scheduler);
    await vi.advanceTimersByTimeAsync(500);
    expect(calls).toEqual([]);
    stampElementWrite("e2", Date.now() - 5_000);
    handleElementChange(change("elements", "UPDATE", { id: "e2", board_id: "c1" }), scheduler);
    await vi.advanceTimersByTimeAsync(500);
    expect(calls).toEqual(["c1"]);
  });
});

describe("a full sync's own upload", () => {
  it("is not applied back to the open board, while others' changes still are", async () => {
    const { deps, calls } = fakeDeps();
    const scheduler = new RemoteApplyScheduler(deps);
    useBoardStore.setState({ elements: [{ id: "open-1", type: "note" }] as never });
    const unregister = registerBeforeFullSync(stampOpenBoardElements);
    try {
      runBeforeFullSync();
    } finally {
      unregister();
    }
    handleElementChange(change("elements", "UPDATE", { id: "open-1", board_id: "c1" }), scheduler);
    await vi.advanceTimersByTimeAsync(500);
    expect(calls).toEqual([]);
    handleElementChange(change("elements", "INSERT", { id: "someone-elses", board_id: "c1" }), scheduler);
    await vi.advanceTimersByTimeAsync(500);
    expect(calls).toEqual(["c1"]);
  });
});

describe("the apply scheduler", () => {
  it("turns a burst for one board into one pull and runs two boards side by side", async () => {
    const { deps, calls } = fakeDeps();
    const scheduler = new RemoteApplyScheduler(deps);
    const done: Promise<void>[] = [];
    for (let i = 0; i < 11; i++) {
      done.push(scheduler.schedule("c1", "realtime:boards", false));
      await vi.advanceTimersByTimeAsync(3);
    }
    done.push(scheduler.schedule("c2", "realtime:boards", false));
    await vi.advanceTimersByTimeAsync(45);
    expect(calls).toEqual(["c1", "c2"]);
    await vi.advanceTimersByTimeAsync(200);
    await Promise.all(done);
  });

  it("never overlaps two runs of one board", async () => {
    const { deps, calls, maxInFlight } = fakeDeps();
    const scheduler = new RemoteApplyScheduler(deps);
    const first = scheduler.schedule("c1", "a", false);
    await vi.advanceTimersByTimeAsync(50);
    const second = scheduler.schedule("c1", "b", false);
    await vi.advanceTimersByTimeAsync(400);
    await Promise.all([first, second]);
    expect(calls).toEqual(["c1", "c1"]);
    expect(maxInFlight()).toBe(1);
  });

  it("shows the pulled board when it is the open one, and reads the open board from disk when nothing was applied", async () => {
    const open = makeBoard({ id: "local-1", name: "One", cloudId: "c1", syncVersion: 4 });
    useBoardStore.getState().loadBoard({ board: open, elements: [] } as unknown as BoardData);
    const pulled = { board: { ...open, syncVersion: 6 }, elements: [] } as unknown as BoardData;
    const { deps, shown } = fakeDeps({ c1: pulled });
    const scheduler = new RemoteApplyScheduler(deps);
    const a = scheduler.schedule("c1", "realtime:elements", true);
    await vi.advanceTimersByTimeAsync(200);
    await a;
    expect(shown).toEqual(["local-1@6"]);
    const b = scheduler.schedule("gone", "realtime:elements", true);
    await vi.advanceTimersByTimeAsync(200);
    await b;
    expect(shown).toEqual(["local-1@6", "local-1@9"]);
  });
});

describe("a change subscription", () => {
  it("delivers only the newest of a burst after 250 ms, counting the rest as dropped", async () => {
    const handlers: Array<(c: RealtimeChange) => void> = [];
    const subscribe = (h: (c: RealtimeChange) => void) => {
      handlers.push(h);
      return () => {};
    };
    const seen: unknown[] = [];
    useRealtimeStatusStore.getState().reset();
    renderHook(() => useChangeSubscription(subscribe, (c) => seen.push(c.new?.id)));
    for (const id of ["a", "b", "c"]) {
      handlers[0](change("boards", "UPDATE", { id }));
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(seen).toEqual([]);
    await vi.advanceTimersByTimeAsync(200);
    expect(seen).toEqual(["c"]);
    const snap = useRealtimeStatusStore.getState().snapshot();
    expect(snap.eventsReceived.boards).toBe(3);
    expect(snap.eventsDropped.boards).toBe(2);
  });

  it("closes while the page is hidden and opens again when it is visible", () => {
    let open = 0;
    const subscribe = () => {
      open++;
      return () => open--;
    };
    let visibility: DocumentVisibilityState = "visible";
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
    const { unmount } = renderHook(() => useChangeSubscription(subscribe, () => {}));
    expect(open).toBe(1);
    visibility = "hidden";
    document.dispatchEvent(new Event("visibilitychange"));
    expect(open).toBe(0);
    visibility = "visible";
    document.dispatchEvent(new Event("visibilitychange"));
    expect(open).toBe(1);
    unmount();
    expect(open).toBe(0);
  });
});
