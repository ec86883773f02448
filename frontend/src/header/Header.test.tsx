import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../boards/appStore";
import { useBoardHistoryStore } from "../boards/boardHistoryStore";
import { deleteBoardById, loadBoardData } from "../boards/boardOperations";
import { useBoardStore } from "../boards/boardStore";
import { useSettingsStore } from "../settings/settingsStore";
import { flushPromises, installFakeBridge } from "../test/fakeBridge";
import { installFakeBoards, makeBoard, type FakeBoardDisk } from "../test/fakeBoards";
import { resetStores } from "../test/resetStores";
import { Header } from "./Header";

let disk: FakeBoardDisk;
beforeEach(() => {
  for (const method of ["log", "info", "warn", "error"] as const) vi.spyOn(console, method).mockImplementation(() => {});
  disk = installFakeBoards(installFakeBridge());
  resetStores();
});

async function settle() {
  await act(() => flushPromises(20));
}

describe("back navigation", () => {
  it("goes back through B and A after opening A, B, C, pushing a board opened twice only once", async () => {
    const [a, b, c] = ["A", "B", "C"].map((name) => disk.add(makeBoard({ name })));
    useAppStore.getState().setBoards(disk.list);
    render(<Header />);
    for (const board of [a, b, b, c]) await act(() => loadBoardData(board.id));
    expect(useBoardHistoryStore.getState().history).toEqual([a.id, b.id]);
    const back = screen.getByTestId("back-button") as HTMLButtonElement;
    fireEvent.click(back);
    await settle();
    expect(useBoardStore.getState().currentBoard?.id).toBe(b.id);
    fireEvent.click(back);
    await settle();
    expect(useBoardStore.getState().currentBoard?.id).toBe(a.id);
    expect(back.disabled).toBe(true);
    expect(back.getAttribute("aria-label")).toBe("No previous board");
  });

  it("forgets a deleted board everywhere: history, home board and last active board", async () => {
    const [a, b] = ["A", "B"].map((name) => disk.add(makeBoard({ name })));
    useAppStore.getState().setBoards(disk.list);
    await loadBoardData(a.id);
    await loadBoardData(b.id);
    await loadBoardData(a.id);
    useSettingsStore.getState().setHomeBoardId(a.id);
    await deleteBoardById(a.id);
    expect(useBoardHistoryStore.getState().history).toEqual([b.id]);
    expect(useSettingsStore.getState().settings.homeBoardId).toBeNull();
    expect(localStorage.getItem("quenza-last-active-board")).toBeNull();
  });
});

describe("header title", () => {
  it("shows the folder path and renames the open board from its title", async () => {
    const folder = disk.add(makeBoard({ name: "Folder" }));
    const board = disk.add(makeBoard({ name: "Child", parentId: folder.id }));
    useAppStore.getState().setBoards(disk.list);
    await loadBoardData(board.id);
    render(<Header />);
    await settle();
    expect(screen.getByLabelText("Navigate to Folder")).toBeTruthy();
    fireEvent.doubleClick(screen.getByTestId("board-title"));
    const input = screen.getByTestId("board-title-input");
    fireEvent.change(input, { target: { value: "a>b" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(screen.getByTestId("board-title-input")).toBeTruthy();
    fireEvent.change(input, { target: { value: "Renamed" } });
    fireEvent.keyDown(input, { key: "Enter" });
    await settle();
    expect(screen.getByTestId("board-title").textContent).toBe("Renamed");
    expect(disk.files.get(board.id)!.board.name).toBe("Renamed");
  });

  it("shows no board and no back button with nothing open", () => {
    render(<Header />);
    expect(screen.getByTestId("no-board").textContent).toBe("No board selected");
    expect(screen.queryByTestId("back-button")).toBeNull();
  });
});
