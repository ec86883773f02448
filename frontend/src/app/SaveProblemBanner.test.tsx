import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const toast = vi.hoisted(() => Object.assign(vi.fn(), { loading: vi.fn(), success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn(), dismiss: vi.fn() }));
vi.mock("sonner", () => ({ toast }));

import { startAutoSave, type AutoSaveHandle } from "../boards/autoSave";
import { useAppStore } from "../boards/appStore";
import { loadBoardData } from "../boards/boardOperations";
import { useBoardStore } from "../boards/boardStore";
import { handleCloseRequest } from "../boards/closeGuard";
import { resetUnsavedPrompt, useUnsavedPromptStore } from "../boards/unsavedPrompt";
import { flushPromises, installFakeBridge } from "../test/fakeBridge";
import { installFakeBoards, makeBoard, type FakeBoardDisk } from "../test/fakeBoards";
import { noteRecord, resetStores } from "../test/resetStores";
import { failureText, saveFailures } from "../test/saveFailures";
import { SaveProblemBanner } from "./SaveProblemBanner";
import { UnsavedChangesDialog } from "./UnsavedChangesDialog";

let disk: FakeBoardDisk;
let autosave: AutoSaveHandle | null = null;

beforeEach(() => {
  vi.useFakeTimers();
  for (const level of ["log", "info", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  disk = installFakeBoards(installFakeBridge());
  resetStores();
  resetUnsavedPrompt();
});

afterEach(() => {
  cleanup();
  autosave?.stop();
  autosave = null;
  resetUnsavedPrompt();
  vi.useRealTimers();
});


describe("the notice of a board that is not saved", () => {
  it.each(saveFailures)("after %s says the disk is full only when it is", async (_, failure, diskIsFull) => {
    const ideas = disk.add(makeBoard({ name: "Ideas" }), [noteRecord("n1")]);
    useAppStore.getState().setBoards(disk.list);
    await loadBoardData(ideas.id);
    autosave = startAutoSave();
    render(<SaveProblemBanner />);
    disk.failing.set("save_elements_patch", failure);

    await act(async () => {
      useBoardStore.getState().updateElement("n1", { x: 40 });
      await vi.advanceTimersByTimeAsync(500);
      await flushPromises(10);
    });

    const banner = screen.getByTestId("save-problem-banner");
    expect(screen.getByTestId("save-problem-title").textContent).toBe("“Ideas” is not saved");
    expect(screen.getByTestId("save-problem-reason").textContent).toBe(failureText(failure));
    expect(/disk is full/i.test(banner.textContent ?? "")).toBe(diskIsFull);
  });
});

async function editThatCannotBeSaved(failure: unknown): Promise<string> {
  const ideas = disk.add(makeBoard({ name: "Ideas" }), [noteRecord("n1")]);
  const other = disk.add(makeBoard({ name: "Other" }), []);
  useAppStore.getState().setBoards(disk.list);
  await loadBoardData(ideas.id);
  autosave = startAutoSave();
  render(<UnsavedChangesDialog />);
  disk.failing.set("save_elements_patch", failure);
  disk.failing.set("save_board", failure);
  await act(async () => {
    useBoardStore.getState().updateElement("n1", { x: 40 });
    await vi.advanceTimersByTimeAsync(500);
    await flushPromises(10);
  });
  return other.id;
}

describe("the question before unsaved changes are lost", () => {
  it.each(saveFailures)("when opening another board after %s asks to free space only when the disk is full", async (_, failure, diskIsFull) => {
    const other = await editThatCannotBeSaved(failure);
    let switched: Promise<void> | null = null;
    await act(async () => {
      switched = loadBoardData(other).catch(() => {});
      await flushPromises(10);
    });
    const dialog = screen.getByTestId("unsaved-changes-dialog");
    expect(screen.getByTestId("unsaved-reason").textContent).toBe(failureText(failure));
    expect(/free some disk space/i.test(dialog.textContent ?? "")).toBe(diskIsFull);
    expect(/disk is full/i.test(dialog.textContent ?? "")).toBe(false);
    await act(async () => {
      useUnsavedPromptStore.getState().answer(false);
      await switched;
    });
    expect(useBoardStore.getState().currentBoard?.name).toBe("Ideas");
  });

  it.each(saveFailures)("when closing the window after %s asks to free space only when the disk is full", async (_, failure, diskIsFull) => {
    await editThatCannotBeSaved(failure);
    const exit = vi.fn(async () => {});
    let closing: Promise<void> | null = null;
    await act(async () => {
      closing = handleCloseRequest(exit);
      await flushPromises(10);
    });
    const dialog = screen.getByTestId("unsaved-changes-dialog");
    expect(/free some disk space/i.test(dialog.textContent ?? "")).toBe(diskIsFull);
    await act(async () => {
      useUnsavedPromptStore.getState().answer(false);
      await closing;
    });
    expect(exit).not.toHaveBeenCalled();
  });
});
