import { beforeEach, describe, expect, it, vi } from "vitest";
import { subscribeAppEvents, type AppEvent } from "../events/appEventBus";
import { getOnboardingStore } from "../milestones/onboardingStore";
import { useSyncStore } from "../sync/syncStore";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { installFakeBoards, makeBoard, type FakeBoardDisk } from "../test/fakeBoards";
import { noteRecord, resetStores } from "../test/resetStores";
import { useAppStore } from "./appStore";
import { createNewBoard, listBoardsOnMount, loadBoardData, refreshBoardList } from "./boardOperations";
import { LoadedSyncVersions, SaveBaselines } from "./boardSave";
import { isNewerThanLoaded, useBoardStore } from "./boardStore";

let bridge: FakeBridge;
let disk: FakeBoardDisk;
beforeEach(() => {
  for (const method of ["log", "info", "warn", "error"] as const) vi.spyOn(console, method).mockImplementation(() => {});
  bridge = installFakeBridge();
  disk = installFakeBoards(bridge);
  resetStores();
});

describe("opening boards", () => {
  it("opens the last active board once, on the first list that holds it", async () => {
    const board = disk.add(makeBoard({ name: "Last", syncVersion: 4 }), [noteRecord("n1")]);
    localStorage.setItem("quenza-last-active-board", board.id);
    resetStores();
    await listBoardsOnMount();
    await listBoardsOnMount();
    expect(bridge.callsOf("get_board")).toHaveLength(1);
    expect(useBoardStore.getState().currentBoard?.id).toBe(board.id);
    expect([...SaveBaselines.get(board.id)!.keys()]).toEqual(["n1"]);
  });

  it("opens nothing when the last active board is no longer listed", async () => {
    disk.add(makeBoard({ name: "Other" }));
    localStorage.setItem("quenza-last-active-board", "00000000-0000-4000-8000-00000000ffff");
    resetStores();
    await listBoardsOnMount();
    expect(bridge.callsOf("get_board")).toHaveLength(0);
  });

  it("keeps the shown board and reports a load failure without rethrowing", async () => {
    const shown = disk.add(makeBoard({ name: "Shown" }));
    await loadBoardData(shown.id);
    await loadBoardData("00000000-0000-4000-8000-00000000ffff");
    expect(useBoardStore.getState()).toMatchObject({ error: "Failed to load board", isLoading: false, currentBoard: { id: shown.id } });
    await loadBoardData("not-a-uuid");
    expect(useBoardStore.getState().error).toBe("Invalid board ID: Invalid UUID");
  });

  it("records the loaded sync version for the reload check", async () => {
    const board = disk.add(makeBoard({ name: "V", syncVersion: 7 }));
    await loadBoardData(board.id);
    expect(LoadedSyncVersions.get(board.id)).toBe(7);
    expect([undefined, 7, 8].map((v) => isNewerThanLoaded(LoadedSyncVersions, board.id, v))).toEqual([true, false, true]);
  });
});

describe("creating and listing", () => {
  it("adds the new board, emits board.created, counts a pending change, and does not open it", async () => {
    const events: AppEvent[] = [];
    const off = subscribeAppEvents((e) => events.push(e));
    const board = await createNewBoard("Fresh");
    const sample = await createNewBoard("Sample", { isSampleBoard: true });
    off();
    expect(useAppStore.getState().boards.map((b) => b.name)).toEqual(["Fresh", "Sample"]);
    expect(events).toEqual([
      { type: "board.created", boardId: board.id },
      { type: "board.created", boardId: sample.id },
    ]);
    expect(getOnboardingStore().getState().state.sampleBoardId).toBe(sample.id);
    expect(useSyncStore.getState().pendingChanges).toBe(2);
    expect(useBoardStore.getState().currentBoard).toBeNull();
  });

  it("takes a new name and parent of the open board from a refreshed list", async () => {
    const folder = disk.add(makeBoard({ name: "Folder" }));
    const board = disk.add(makeBoard({ name: "Old" }));
    await loadBoardData(board.id);
    disk.list = disk.list.map((b) => (b.id === board.id ? { ...b, name: "New", parentId: folder.id } : b));
    await refreshBoardList("test");
    expect(useBoardStore.getState().currentBoard).toMatchObject({ name: "New", parentId: folder.id });
  });

  it("only warns when the list cannot be refreshed", async () => {
    disk.failNext.set("list_boards", "Permission denied");
    await refreshBoardList("test");
    expect(console.warn).toHaveBeenCalledWith(expect.anything(), "[test] Failed to reload boards:", "Permission denied");
  });
});
