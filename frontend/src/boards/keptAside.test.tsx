import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen } from "@testing-library/react";
import { flushPromises, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { installFakeBoards, makeBoard, type FakeBoardDisk } from "../test/fakeBoards";
import { noteRecord, resetStores } from "../test/resetStores";
import { KeptAsideNotice } from "../app/KeptAsideNotice";
import type { BoardElementRecord } from "../storage/types";
import { startAutoSave, type AutoSaveHandle } from "./autoSave";
import { loadBoardData, renameBoard, toggleBoardCollapse } from "./boardOperations";
import { useBoardStore } from "./boardStore";
import { useAppStore } from "./appStore";

// Records the native reader takes but this page refuses: each must survive
// every save of its board exactly as it was read.
const UNREADABLE: BoardElementRecord[] = [
  { ...noteRecord("odd-colour"), color: "tomato", futureField: { nested: [1, 2, 3] } } as unknown as BoardElementRecord,
  { id: "future-kind", type: "sticker", x: 1, y: 2, width: 3, height: 4, zIndex: 9 } as unknown as BoardElementRecord,
];

let bridge: FakeBridge;
let disk: FakeBoardDisk;
let autosave: AutoSaveHandle | null;

beforeEach(() => {
  vi.useFakeTimers();
  for (const level of ["log", "info", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  bridge = installFakeBridge();
  disk = installFakeBoards(bridge);
  resetStores();
  autosave = null;
});

afterEach(() => {
  autosave?.stop();
  vi.useRealTimers();
});

async function openBoardWithUnreadable() {
  const board = disk.add(makeBoard({ name: "Moods" }), [noteRecord("n1"), ...structuredClone(UNREADABLE)]);
  useAppStore.getState().setBoards(disk.list);
  await loadBoardData(board.id);
  autosave ??= startAutoSave();
  return board;
}

async function elapse(ms: number) {
  await vi.advanceTimersByTimeAsync(ms);
  await flushPromises(10);
}

const fileElements = (id: string) => disk.files.get(id)!.elements;
const unreadableIn = (id: string) => fileElements(id).filter((e) => UNREADABLE.some((u) => u.id === e.id));

describe("elements this page cannot load", () => {
  it("are not shown, are counted on the board, and the readable ones load", async () => {
    await openBoardWithUnreadable();
    const state = useBoardStore.getState();
    expect(state.elements.map((e) => e.id)).toEqual(["n1"]);
    expect(state.keptAsideElements).toHaveLength(2);
    render(<KeptAsideNotice />);
    expect(screen.getByTestId("kept-aside-notice").textContent).toContain("2 elements could not be shown");
  });

  it.each([
    ["an edit saved as a patch", async () => {
      useBoardStore.getState().updateElement("n1", { x: 40 });
      await elapse(600);
    }],
    ["deleting every shown element", async () => {
      useBoardStore.getState().deleteElement("n1");
      await elapse(600);
    }],
    ["a rename (which would be a whole-board save)", async (id: string) => {
      await renameBoard(id, "Renamed");
      await flushPromises(10);
    }],
    ["collapsing the open board (which would be a whole-board save)", async (id: string) => {
      await toggleBoardCollapse(id);
      await flushPromises(10);
    }],
  ])("stay in the file unchanged after %s", async (_what, act) => {
    const board = await openBoardWithUnreadable();
    await act(board.id);
    expect(disk.saves().length).toBeGreaterThan(0);
    expect(unreadableIn(board.id)).toEqual(UNREADABLE);
    // They are never sent at all, so no check of the save can refuse the
    // whole save over them, and never named as removed.
    for (const save of disk.saves()) {
      const args = save.args as { removedIds?: string[]; changed?: { id: string }[]; boardData?: { elements: { id: string }[] } };
      const sent = [...(args.changed ?? []), ...(args.boardData?.elements ?? [])].map((e) => e.id);
      const named = [...sent, ...(args.removedIds ?? [])];
      expect(named.filter((id) => UNREADABLE.some((u) => u.id === id))).toEqual([]);
    }
  });

  it("stay after a rename, and an element deleted before it is deleted from the file", async () => {
    const board = await openBoardWithUnreadable();
    useBoardStore.getState().addElement(noteRecord("n2"));
    await elapse(600);
    useBoardStore.getState().deleteElement("n1");
    await renameBoard(board.id, "Renamed");
    await flushPromises(10);
    useBoardStore.getState().updateElement("n2", { y: 7 });
    await elapse(600);
    expect(unreadableIn(board.id)).toEqual(UNREADABLE);
    expect(fileElements(board.id).map((e) => e.id).sort()).toEqual(["future-kind", "n2", "odd-colour"]);
    expect(fileElements(board.id).find((e) => e.id === "n2")).toMatchObject({ y: 7 });
    expect(disk.files.get(board.id)!.board.name).toBe("Renamed");
  });

  it("leave no notice on a board whose elements all load", async () => {
    const board = disk.add(makeBoard({ name: "Plain" }), [noteRecord("n1")]);
    useAppStore.getState().setBoards(disk.list);
    await loadBoardData(board.id);
    render(<KeptAsideNotice />);
    expect(screen.queryByTestId("kept-aside-notice")).toBeNull();
  });
});
