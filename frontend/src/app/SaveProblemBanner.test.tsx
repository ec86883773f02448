import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const toast = vi.hoisted(() => Object.assign(vi.fn(), { loading: vi.fn(), success: vi.fn(), error: vi.fn(), warning: vi.fn(), info: vi.fn(), dismiss: vi.fn() }));
vi.mock("sonner", () => ({ toast }));

import { startAutoSave, type AutoSaveHandle } from "../boards/autoSave";
import { useAppStore } from "../boards/appStore";
import { loadBoardData } from "../boards/boardOperations";
import { useBoardStore } from "../boards/boardStore";
import { flushPromises, installFakeBridge } from "../test/fakeBridge";
import { installFakeBoards, makeBoard, type FakeBoardDisk } from "../test/fakeBoards";
import { noteRecord, resetStores } from "../test/resetStores";
import { failureText, saveFailures } from "../test/saveFailures";
import { SaveProblemBanner } from "./SaveProblemBanner";

let disk: FakeBoardDisk;
let autosave: AutoSaveHandle | null = null;

beforeEach(() => {
  vi.useFakeTimers();
  for (const level of ["log", "info", "warn", "error"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  disk = installFakeBoards(installFakeBridge());
  resetStores();
});

afterEach(() => {
  cleanup();
  autosave?.stop();
  autosave = null;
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
