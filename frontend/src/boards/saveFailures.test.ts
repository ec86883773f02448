import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const toast = vi.hoisted(() => Object.assign(vi.fn(), { loading: vi.fn(), success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn(), dismiss: vi.fn() }));
vi.mock("sonner", () => ({ toast }));

import { CommandError } from "../bridge";
import { flushPromises, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { installFakeBoards, makeBoard, type FakeBoardDisk } from "../test/fakeBoards";
import { noteRecord, resetStores } from "../test/resetStores";
import { startAutoSave, type AutoSaveHandle } from "./autoSave";
import { useAppStore } from "./appStore";
import { listBoardsOnMount, loadBoardData } from "./boardOperations";
import { useBoardStore } from "./boardStore";
import { CLOSE_REQUESTED_EVENT, installCloseGuard } from "./closeGuard";
import { useBoardsListProblemStore } from "./loadProblem";
import { saveRetryDelay, useSaveProblemStore } from "./saveProblem";
import { useUnsavedPromptStore } from "./unsavedPrompt";

// What the native side answers a save that ran out of room: the board's name,
// the write's own text, and the cause's code beside them.
const DISK_FULL = "Failed to save board “Ideas”: Failed to write to temp file: No space left on device (os error 28)";
const diskFull = () => new CommandError(DISK_FULL, "DISK_FULL");

let bridge: FakeBridge;
let disk: FakeBoardDisk;
let autosave: AutoSaveHandle | null;

beforeEach(() => {
  vi.useFakeTimers();
  for (const level of ["log", "info", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  toast.mockClear();
  toast.success.mockClear();
  toast.error.mockClear();
  bridge = installFakeBridge();
  disk = installFakeBoards(bridge);
  bridge.on("get_data_location", () => ({ path: "/home/ada/.local/share/com.quenza.desktop", size: 0 }));
  resetStores();
  autosave = null;
});

afterEach(() => {
  autosave?.stop();
  vi.useRealTimers();
});

async function elapse(ms: number) {
  await vi.advanceTimersByTimeAsync(ms);
  await flushPromises(10);
}

async function openBoards() {
  const ideas = disk.add(makeBoard({ name: "Ideas" }), [noteRecord("n1")]);
  const other = disk.add(makeBoard({ name: "Other" }), []);
  useAppStore.getState().setBoards(disk.list);
  await loadBoardData(ideas.id);
  autosave = startAutoSave();
  return { ideas, other };
}

const moveNote = (x: number) => useBoardStore.getState().updateElement("n1", { x });
const savedX = (boardId: string) => disk.files.get(boardId)!.elements[0].x;

describe("a failed autosave", () => {
  it("shows why, keeps the change, tries again with a growing back-off and clears once a save works", async () => {
    const { ideas } = await openBoards();
    disk.failing.set("save_elements_patch", diskFull());
    moveNote(40);
    await elapse(500);
    const problem = useSaveProblemStore.getState().problem;
    expect(problem).toMatchObject({ boardId: ideas.id, boardName: "Ideas", reason: DISK_FULL, code: "DISK_FULL", failures: 1 });
    expect(useSaveProblemStore.getState().unsaved).toBe(true);
    expect(useBoardStore.getState().elements[0].x).toBe(40);
    expect(savedX(ideas.id)).toBe(0);

    // The first retry comes after 2 s, the second 4 s after that.
    const tries = () => disk.saves().length;
    expect(tries()).toBe(1);
    await elapse(1999);
    expect(tries()).toBe(1);
    await elapse(1);
    expect(tries()).toBe(2);
    expect(useSaveProblemStore.getState().problem?.failures).toBe(2);
    await elapse(3999);
    expect(tries()).toBe(2);

    disk.failing.delete("save_elements_patch");
    await elapse(1);
    expect(tries()).toBe(3);
    expect(savedX(ideas.id)).toBe(40);
    expect(useSaveProblemStore.getState().problem).toBeNull();
    expect(useSaveProblemStore.getState().unsaved).toBe(false);
    expect(toast.success).toHaveBeenCalledWith("Board saved", expect.objectContaining({ description: "Your changes to “Ideas” are saved now." }));
  });

  it("logs one failure once, whichever layers it passes on its way up", async () => {
    await openBoards();
    disk.failing.set("save_elements_patch", diskFull());
    const errors = vi.mocked(console.error);
    errors.mockClear();
    moveNote(40);
    await elapse(500);
    expect(useSaveProblemStore.getState().problem?.failures).toBe(1);
    const lines = errors.mock.calls.map((call) => call.map(String).join(" "));
    expect(lines).toHaveLength(1);
    expect(lines[0]).toContain(DISK_FULL);
  });

  it.each([
    [1, 2000],
    [2, 4000],
    [4, 16000],
    [5, 30000],
    [12, 30000],
  ])("waits %i failures → %i ms before the next try", (failures, wait) => {
    expect(saveRetryDelay(failures)).toBe(wait);
  });

  it("opening another board asks first: staying keeps the board and its change, leaving opens the other", async () => {
    const { ideas, other } = await openBoards();
    disk.failing.set("save_elements_patch", diskFull());
    moveNote(40);
    await elapse(500);

    const staying = loadBoardData(other.id);
    await flushPromises(30);
    expect(useUnsavedPromptStore.getState().question).toEqual({ kind: "switch", boardName: "Ideas", reason: DISK_FULL, code: "DISK_FULL" });
    useUnsavedPromptStore.getState().answer(false);
    await staying;
    expect(useBoardStore.getState().currentBoard?.id).toBe(ideas.id);
    expect(useBoardStore.getState().elements[0].x).toBe(40);
    expect(useBoardStore.getState().error).toBeNull();

    const leaving = loadBoardData(other.id);
    await flushPromises(30);
    useUnsavedPromptStore.getState().answer(true);
    await leaving;
    expect(useBoardStore.getState().currentBoard?.id).toBe(other.id);
    expect(useSaveProblemStore.getState().problem).toBeNull();
  });
});

describe("closing the window", () => {
  async function closeRequest() {
    bridge.emitEvent(CLOSE_REQUESTED_EVENT, null);
    await flushPromises(10);
  }

  it("listens for close requests only while something is unsaved", async () => {
    await openBoards();
    const stop = installCloseGuard(vi.fn(async () => {}));
    await flushPromises();
    expect(bridge.listenerCount(CLOSE_REQUESTED_EVENT)).toBe(0);
    moveNote(10);
    await flushPromises();
    expect(bridge.listenerCount(CLOSE_REQUESTED_EVENT)).toBe(1);
    await elapse(500);
    expect(bridge.listenerCount(CLOSE_REQUESTED_EVENT)).toBe(0);
    stop();
  });

  it("writes a pending change, then ends the program", async () => {
    const { ideas } = await openBoards();
    const exit = vi.fn(async () => {});
    const stop = installCloseGuard(exit);
    moveNote(25);
    await flushPromises();
    await closeRequest();
    expect(savedX(ideas.id)).toBe(25);
    expect(exit).toHaveBeenCalledTimes(1);
    expect(useUnsavedPromptStore.getState().question).toBeNull();
    stop();
  });

  it("asks when the change cannot be written: staying keeps the program, leaving ends it", async () => {
    await openBoards();
    const exit = vi.fn(async () => {});
    const stop = installCloseGuard(exit);
    disk.failing.set("save_elements_patch", diskFull());
    moveNote(25);
    await flushPromises();
    await closeRequest();
    expect(useUnsavedPromptStore.getState().question).toEqual({ kind: "close", boardName: "Ideas", reason: DISK_FULL, code: "DISK_FULL" });
    useUnsavedPromptStore.getState().answer(false);
    await flushPromises(10);
    expect(exit).not.toHaveBeenCalled();

    await closeRequest();
    useUnsavedPromptStore.getState().answer(true);
    await flushPromises(10);
    expect(exit).toHaveBeenCalledTimes(1);
    stop();
  });
});

describe("files that cannot be read", () => {
  it("a board that will not open says why, that nothing changed and where its file is, and keeps the shown board", async () => {
    const { ideas } = await openBoards();
    const broken = disk.add(makeBoard({ name: "Broken" }), []);
    useAppStore.getState().setBoards(disk.list);
    disk.failNext.set("get_board", "Failed to parse board file: unexpected end of input");
    await loadBoardData(broken.id);
    await flushPromises(10);
    expect(useBoardStore.getState().currentBoard?.id).toBe(ideas.id);
    const [title, options] = toast.error.mock.calls.at(-1)!;
    expect(title).toBe("Couldn't open “Broken”");
    expect(options.description).toContain("Failed to parse board file: unexpected end of input");
    expect(options.description).toContain("Nothing was changed");
    expect(options.description).toContain("“Ideas” stays open");
    expect(options.description).toContain(`board-${broken.id}.json in /home/ada/.local/share/com.quenza.desktop/local/boards`);
    expect(options.duration).toBe(Number.POSITIVE_INFINITY);
  });

  it("a boards list that cannot be read is kept as a problem until a listing works", async () => {
    disk.failNext.set("list_boards", "Failed to parse boards.json: syntax error");
    await listBoardsOnMount();
    await flushPromises(10);
    expect(useBoardsListProblemStore.getState().problem).toEqual({
      reason: "Failed to parse boards.json: syntax error",
      folder: "/home/ada/.local/share/com.quenza.desktop",
    });
    await listBoardsOnMount();
    expect(useBoardsListProblemStore.getState().problem).toBeNull();
  });
});
