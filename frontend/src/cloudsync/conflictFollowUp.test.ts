import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const toast = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn(), dismiss: vi.fn() }));
vi.mock("sonner", () => ({ toast }));

import { useAppStore } from "../boards/appStore";
import { startAutoSave, type AutoSaveHandle } from "../boards/autoSave";
import { loadBoardData } from "../boards/boardOperations";
import { useBoardStore } from "../boards/boardStore";
import { readSyncResult } from "../sync/syncResult";
import { useSyncStore } from "../sync/syncStore";
import { flushPromises, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { installFakeBoards, makeBoard, type FakeBoardDisk } from "../test/fakeBoards";
import { noteRecord, resetStores } from "../test/resetStores";
import { followConflicts } from "./conflictFollowUp";
import { followSyncConflicts } from "./syncEvents";

let bridge: FakeBridge;
let disk: FakeBoardDisk;
let stops: Array<() => void> = [];
let autoSave: AutoSaveHandle | null = null;

const conflictOf = (boardId: string, fields: Record<string, unknown> = {}) => ({ boardId, type: "both_modified", boardName: "Plans", localVersion: 2, remoteVersion: 3, conflictCopyId: "copy-1", ...fields });
const contents = () => useBoardStore.getState().elements.map((e) => (e as { content?: string }).content);

beforeEach(() => {
  for (const method of ["log", "info", "warn", "error", "debug"] as const) vi.spyOn(console, method).mockImplementation(() => {});
  for (const fn of Object.values(toast)) fn.mockReset();
  bridge = installFakeBridge();
  disk = installFakeBoards(bridge);
  resetStores();
  stops = [followConflicts(), followSyncConflicts()];
});

afterEach(() => {
  for (const stop of stops) stop();
  autoSave?.stop();
  autoSave = null;
});

async function openWithNote(text: string) {
  const board = disk.add(makeBoard({ name: "Plans", cloudId: "plans" }), [noteRecord("mine", { content: text })]);
  useAppStore.getState().setBoards(disk.list);
  await loadBoardData(board.id);
  return board;
}

// The sync wrote the cloud's version over the file and kept this computer's as a copy.
function cloudWroteOver(boardId: string) {
  disk.files.get(boardId)!.elements = [noteRecord("theirs", { content: "from the other computer" })];
  disk.files.get(boardId)!.board.syncVersion = 3;
}

describe("a conflict on the board on screen", () => {
  it.each([
    ["a sync the page ran", (conflict: Record<string, unknown>) => useSyncStore.getState().completeSync(readSyncResult({ success: true, conflicts: [conflict], errors: [] }))],
    ["a sync no page call reads", (conflict: Record<string, unknown>) => bridge.emitEvent("sync-conflicts", { conflicts: [conflict] })],
  ])("met by %s is listed, names the copy and shows the board as it now is on disk", async (_name, meet) => {
    const board = await openWithNote("mine, kept in the copy");
    cloudWroteOver(board.id);
    meet(conflictOf(board.id));
    await flushPromises(20);
    expect(useSyncStore.getState().conflicts.map((c) => c.boardId)).toEqual([board.id]);
    expect(toast.warning).toHaveBeenCalledTimes(1);
    expect(toast.warning).toHaveBeenCalledWith('Your version of "Plans" was kept as a copy.', expect.objectContaining({
      description: 'Another device saved "Plans" first, so it now holds that version. Yours is in the board list as "Plans (Conflict Copy)".',
    }));
    expect(contents()).toEqual(["from the other computer"]);
    // Met again by a later sync: no second notice.
    meet(conflictOf(board.id));
    await flushPromises(20);
    expect(toast.warning).toHaveBeenCalledTimes(1);
  });

  it("is not replaced under edits not yet saved, though the notice still names the copy", async () => {
    autoSave = startAutoSave({ delay: 60_000 });
    const board = await openWithNote("saved");
    useBoardStore.getState().updateElement("mine", { content: "just typed" });
    cloudWroteOver(board.id);
    useSyncStore.getState().completeSync(readSyncResult({ success: true, conflicts: [conflictOf(board.id)], errors: [] }));
    await flushPromises(20);
    expect(toast.warning).toHaveBeenCalledTimes(1);
    expect(contents()).toEqual(["just typed"]);
  });

  it("of another board only joins the list; a board that is gone takes its conflict with it", async () => {
    await openWithNote("mine");
    const other = disk.add(makeBoard({ name: "Elsewhere" }), []);
    useAppStore.getState().setBoards(disk.list);
    bridge.emitEvent("sync-conflicts", { conflicts: [conflictOf(other.id, { boardName: "Elsewhere" })] });
    await flushPromises(20);
    expect(toast.warning).not.toHaveBeenCalled();
    expect(useSyncStore.getState().conflicts.map((c) => c.boardId)).toEqual([other.id]);
    useAppStore.getState().setBoards(disk.list.filter((b) => b.id !== other.id));
    expect(useSyncStore.getState().conflicts).toEqual([]);
  });
});
