import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { installFakeBoards, makeBoard, type FakeBoardDisk } from "../test/fakeBoards";
import { noteRecord, resetStores } from "../test/resetStores";
import { startAutoSave, type AutoSaveHandle } from "./autoSave";
import { loadBoardData, openSharedBoard, renameBoard, toggleBoardCollapse } from "./boardOperations";
import { SaveBaselines, saveBoardData } from "./boardSave";
import { useBoardStore } from "./boardStore";
import { useAppStore } from "./appStore";

let bridge: FakeBridge;
let disk: FakeBoardDisk;
let autosave: AutoSaveHandle | null;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  bridge = installFakeBridge();
  disk = installFakeBoards(bridge);
  resetStores();
  autosave = null;
});

afterEach(() => {
  autosave?.stop();
  vi.useRealTimers();
});

async function openBoard(name = "Ideas", elements = [noteRecord("n1"), noteRecord("n2")]) {
  const board = disk.add(makeBoard({ name }), elements);
  useAppStore.getState().setBoards(disk.list);
  await loadBoardData(board.id);
  autosave ??= startAutoSave();
  return board;
}

const moveNote = (id: string, x: number) => useBoardStore.getState().updateElement(id, { x });
const saveCommands = () => disk.saves().map((c) => c.cmd);

async function elapse(ms: number) {
  await vi.advanceTimersByTimeAsync(ms);
  await flushPromises(10);
}

describe("autosave timing", () => {
  it("writes nothing for a freshly opened board", async () => {
    await openBoard();
    await elapse(2000);
    expect(saveCommands()).toEqual([]);
  });

  it("gives one save 500 ms after the second of two changes 300 ms apart", async () => {
    await openBoard();
    moveNote("n1", 10);
    await elapse(300);
    moveNote("n1", 20);
    await elapse(499);
    expect(saveCommands()).toEqual([]);
    await elapse(1);
    expect(saveCommands()).toEqual(["save_elements_patch"]);
    expect(disk.saves()[0].args).toMatchObject({ changed: [{ id: "n1", x: 20 }], removedIds: [] });
  });

  it("gives exactly one repeat save for changes made while a save is in flight, and writes them", async () => {
    const board = await openBoard();
    disk.holdSaves = true;
    moveNote("n1", 10);
    await elapse(500);
    expect(saveCommands()).toHaveLength(1);
    // Three edits while the first save has not answered.
    moveNote("n2", 5);
    await elapse(600);
    moveNote("n2", 6);
    moveNote("n1", 11);
    await elapse(600);
    expect(saveCommands()).toHaveLength(1);
    disk.releaseSave();
    await elapse(0);
    expect(saveCommands()).toHaveLength(2);
    disk.releaseSave();
    await elapse(2000);
    expect(saveCommands()).toHaveLength(2);
    const onDisk = disk.files.get(board.id)!.elements;
    expect(onDisk.map((e) => [e.id, e.x])).toEqual([["n1", 11], ["n2", 6]]);
    expect(autosave!.engine.getStatus().isDirty).toBe(false);
  });

  it("keeps an edit made during a save as a change, not as saved", async () => {
    const board = await openBoard();
    disk.holdSaves = true;
    moveNote("n1", 10);
    await elapse(500);
    moveNote("n2", 99);
    disk.releaseSave();
    await elapse(0);
    // The baseline is what was sent: n2's new record is not in it.
    expect(SaveBaselines.get(board.id)!.get("n2")).not.toBe(useBoardStore.getState().elements[1]);
    expect(autosave!.engine.getStatus().isDirty).toBe(true);
    disk.holdSaves = false;
    await elapse(500);
    expect(disk.files.get(board.id)!.elements[1].x).toBe(99);
    expect(disk.saves()[1].args).toMatchObject({ changed: [{ id: "n2", x: 99 }] });
  });

  it("never saves a board opened from someone else's share, and says why for edit access", async () => {
    const board = makeBoard({ name: "Theirs" });
    await openSharedBoard({ board, elements: [noteRecord("s1")], viewport: { zoom: 1, panX: 0, panY: 0 } }, { accessLevel: "edit" });
    autosave = startAutoSave();
    moveNote("s1", 40);
    await elapse(2000);
    expect(saveCommands()).toEqual([]);
    expect(useBoardStore.getState().sharedBoardAccess).toEqual({ accessLevel: "edit", ownerEmail: null, readOnly: true, fromCloud: true });
  });

  it.each([
    ["edit", 1],
    ["view", 0],
  ] as const)("saves this computer's copy of a board shared to %s as any board only when the share grants editing", async (accessLevel, saves) => {
    const board = await openBoard("Theirs");
    useBoardStore.getState().setSharedBoardAccess({ accessLevel, ownerEmail: "owner@example.com", readOnly: accessLevel !== "edit", fromCloud: false });
    moveNote("n1", 40);
    await elapse(2000);
    expect(saveCommands()).toHaveLength(saves);
    if (saves) expect(disk.files.get(board.id)!.elements[0].x).toBe(40);
  });
});

describe("switching boards", () => {
  it("writes the old board's pending change before the new board is shown", async () => {
    const first = await openBoard("First");
    const second = disk.add(makeBoard({ name: "Second" }), [noteRecord("m1")]);
    useAppStore.getState().setBoards(disk.list);
    moveNote("n1", 77);
    await loadBoardData(second.id);
    expect(saveCommands()).toEqual(["save_elements_patch"]);
    expect(disk.files.get(first.id)!.elements[0].x).toBe(77);
    expect(useBoardStore.getState().currentBoard?.id).toBe(second.id);
    await elapse(2000);
    expect(saveCommands()).toHaveLength(1);
  });

  it("skips a save step that starts after the switch", async () => {
    const first = await openBoard("First");
    const second = disk.add(makeBoard({ name: "Second" }), []);
    useBoardStore.getState().loadBoard(disk.files.get(second.id)!);
    await saveBoardData(first.id);
    expect(saveCommands()).toEqual([]);
    expect(console.warn).toHaveBeenCalledWith(expect.anything(), "Skipping save: the active board changed before the save ran", {
      expectedBoardId: first.id,
      activeBoardId: second.id,
    });
  });
});

describe("baselines and the answers of the save commands", () => {
  it("patches only changed records and lists removed ids", async () => {
    await openBoard("B", [noteRecord("a"), noteRecord("b"), noteRecord("c"), noteRecord("d")]);
    useBoardStore.getState().deleteElements(["b", "c"]);
    moveNote("d", 3);
    await saveBoardData();
    expect(disk.saves()[0].args).toMatchObject({ changed: [{ id: "d" }], removedIds: ["b", "c"] });
  });

  it.each([
    ["true keeps the sent state as the baseline, so the next save is empty", true, []],
    ["false keeps the old baseline, so the next save sends the same change", false, ["n1"]],
  ])("save_elements_patch answering %s", async (_label, answer, nextChanged) => {
    await openBoard();
    moveNote("n1", 10);
    disk.saveAnswer = answer as boolean;
    await saveBoardData();
    disk.saveAnswer = true;
    await saveBoardData();
    const second = disk.saves()[1].args as { changed: Array<{ id: string }> };
    expect(second.changed.map((e) => e.id)).toEqual(nextChanged);
  });

  it.each([
    ["true", true, ["save_board", "save_elements_patch"]],
    ["false", false, ["save_board", "save_board"]],
  ])("a whole-board save answering %s sets the baseline only when written", async (_label, answer, commands) => {
    const board = await openBoard();
    SaveBaselines.delete(board.id);
    disk.saveAnswer = answer as boolean;
    await saveBoardData();
    disk.saveAnswer = true;
    await saveBoardData();
    expect(saveCommands()).toEqual(commands);
  });

  it("fails with a clear message when no board is open", async () => {
    await expect(saveBoardData()).rejects.toThrow("No board to save");
  });
});

describe("writes of the open board go through the save slot", () => {
  it.each([
    ["renaming", (id: string) => renameBoard(id, "Renamed")],
    ["collapsing", (id: string) => toggleBoardCollapse(id)],
  ])("%s the open board during an in-flight save waits and writes the store's elements", async (_label, act) => {
    const board = await openBoard();
    disk.holdSaves = true;
    moveNote("n1", 10);
    await elapse(500);
    moveNote("n2", 20);
    const pending = act(board.id);
    await elapse(0);
    // Still only the in-flight save: the board write waits for the slot.
    expect(saveCommands()).toHaveLength(1);
    disk.releaseSave();
    await elapse(0);
    disk.releaseSave();
    await pending;
    await elapse(0);
    disk.holdSaves = false;
    await elapse(1000);
    const file = disk.files.get(board.id)!;
    expect(file.elements.map((e) => e.x)).toEqual([10, 20]);
    const listed = useAppStore.getState().boards.find((b) => b.id === board.id)!;
    expect([file.board.name, file.board.isCollapsed === true]).toEqual([listed.name, listed.isCollapsed === true]);
  });

  it("rewrites a board that is not open from its own file", async () => {
    const other = disk.add(makeBoard({ name: "Other" }), [noteRecord("o1", { x: 5 })]);
    await openBoard();
    useAppStore.getState().setBoards(disk.list);
    await renameBoard(other.id, "Other renamed");
    expect(disk.files.get(other.id)).toMatchObject({ board: { name: "Other renamed" }, elements: [{ id: "o1", x: 5 }] });
    expect(useBoardStore.getState().currentBoard?.name).toBe("Ideas");
  });

  it("rolls the open board's name back when the rename cannot be written", async () => {
    const board = await openBoard();
    disk.failNext.set("save_elements_patch", "disk full");
    disk.failNext.set("save_board", "disk full");
    await expect(renameBoard(board.id, "Nope")).rejects.toBe("disk full");
    expect(useBoardStore.getState().currentBoard?.name).toBe("Ideas");
    expect(useAppStore.getState().boards[0].name).toBe("Ideas");
  });
});
