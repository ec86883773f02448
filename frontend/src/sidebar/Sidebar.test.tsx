import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../boards/appStore";
import { useBoardStore } from "../boards/boardStore";
import { flushPromises, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { installFakeBoards, makeBoard, type FakeBoardDisk } from "../test/fakeBoards";
import { resetStores } from "../test/resetStores";
import { getOnboardingStore } from "../milestones/onboardingStore";
import { resetWelcomeDecisionForTests } from "../onboarding/welcomeGate";
import { Sidebar } from "./Sidebar";

// jsdom has no DragEvent, and without one the pointer position of a drag is lost.
if (typeof window.DragEvent === "undefined") {
  class DragEventWithPosition extends MouseEvent {}
  (window as unknown as { DragEvent: typeof MouseEvent }).DragEvent = DragEventWithPosition;
}

let bridge: FakeBridge;
let disk: FakeBoardDisk;

beforeEach(() => {
  for (const method of ["log", "info", "warn", "error"] as const) vi.spyOn(console, method).mockImplementation(() => {});
  bridge = installFakeBridge().on("plugin:app|version", () => "0.8.15");
  disk = installFakeBoards(bridge);
  resetStores();
  resetWelcomeDecisionForTests();
});

async function renderSidebar() {
  render(<Sidebar />);
  await act(() => flushPromises(20));
}

const names = () => screen.queryAllByTestId(/^board-name-/).map((e) => e.textContent);

/** Rows are 32 px high; jsdom lays nothing out, so each row says where it is. */
function layOutRows() {
  screen.getAllByTestId(/^board-item-/).forEach((row) => {
    row.getBoundingClientRect = () => ({ top: 0, height: 32, left: 0, width: 200, bottom: 32, right: 200, x: 0, y: 0, toJSON: () => ({}) });
  });
}

function dataTransfer() {
  const data = new Map<string, string>();
  return { effectAllowed: "", dropEffect: "", setData: (t: string, v: string) => data.set(t, v), getData: (t: string) => data.get(t) ?? "" };
}

async function drag(fromId: string, toId: string, clientY: number) {
  layOutRows();
  const transfer = dataTransfer();
  fireEvent.dragStart(screen.getByTestId(`board-item-${fromId}`), { dataTransfer: transfer });
  const target = screen.getByTestId(`board-item-${toId}`);
  fireEvent.dragOver(target, { dataTransfer: transfer, clientY });
  fireEvent.drop(target, { dataTransfer: transfer, clientY });
  fireEvent.dragEnd(screen.getByTestId(`board-item-${fromId}`), { dataTransfer: transfer });
  await act(() => flushPromises(20));
}

describe("Sidebar", () => {
  it("lists the tree, and says so when there are no boards", async () => {
    // Past the first start: there the welcome is the one prompt.
    getOnboardingStore().getState().completeWelcome();
    await renderSidebar();
    expect(screen.getByText("No boards yet. Create one to get started!")).toBeTruthy();
    expect(screen.getByTestId("sidebar-version").textContent).toBe("v0.8.15");
  });

  it("creates a board from the inline field, opens it, and refuses an invalid name", async () => {
    await renderSidebar();
    fireEvent.click(screen.getByTestId("new-board-button"));
    const input = screen.getByTestId("board-creation-input");
    fireEvent.change(input, { target: { value: "a<b" } });
    fireEvent.keyDown(input, { key: "Enter" });
    await act(() => flushPromises(20));
    expect(bridge.callsOf("create_board")).toHaveLength(0);
    expect(screen.getByTestId("board-creation-input")).toBeTruthy();
    fireEvent.change(input, { target: { value: "  Mood  " } });
    fireEvent.keyDown(input, { key: "Enter" });
    await act(() => flushPromises(20));
    expect(bridge.callsOf("create_board").map((c) => c.args)).toEqual([{ name: "Mood" }]);
    expect(names()).toEqual(["Mood"]);
    expect(useBoardStore.getState().currentBoard?.name).toBe("Mood");
    expect(screen.queryByTestId("board-creation-input")).toBeNull();
  });

  it("renames in the row, sending nothing for the same name with blanks around it", async () => {
    const board = disk.add(makeBoard({ name: "Ideas" }));
    await renderSidebar();
    const rename = async (text: string) => {
      fireEvent.click(screen.getByTestId(`board-menu-button-${board.id}`));
      fireEvent.click(screen.getByTestId("board-menu-rename"));
      await act(() => flushPromises(5));
      const input = screen.getByTestId("board-name-input");
      fireEvent.change(input, { target: { value: text } });
      fireEvent.keyDown(input, { key: "Enter" });
      await act(() => flushPromises(20));
    };
    await rename("  Ideas ");
    expect(disk.saves()).toHaveLength(0);
    await rename("Better ideas");
    expect(names()).toEqual(["Better ideas"]);
    expect(disk.files.get(board.id)!.board.name).toBe("Better ideas");
  });

  it("deletes only after the exact name is typed", async () => {
    const keep = disk.add(makeBoard({ name: "Keep" }));
    const gone = disk.add(makeBoard({ name: "Gone" }));
    await renderSidebar();
    fireEvent.click(screen.getByTestId(`board-menu-button-${gone.id}`));
    fireEvent.click(screen.getByTestId("board-menu-delete"));
    await act(() => flushPromises(5));
    const input = screen.getByTestId("delete-confirm-input");
    const button = screen.getByTestId("delete-confirm-button") as HTMLButtonElement;
    fireEvent.change(input, { target: { value: "gone" } });
    expect(button.disabled).toBe(true);
    fireEvent.change(input, { target: { value: "Gone" } });
    fireEvent.click(button);
    await act(() => flushPromises(20));
    expect(disk.list.map((b) => b.id)).toEqual([keep.id]);
    expect(names()).toEqual(["Keep"]);
  });

  it("reorders by dropping on a row's edge and nests by dropping on its middle", async () => {
    const a = disk.add(makeBoard({ name: "A", sortKey: "a0" }));
    const b = disk.add(makeBoard({ name: "B", sortKey: "a1" }));
    const c = disk.add(makeBoard({ name: "C", sortKey: "a2" }));
    await renderSidebar();
    await drag(c.id, a.id, 2);
    expect(names()).toEqual(["C", "A", "B"]);
    expect(bridge.callsOf("set_board_placement").map((call) => call.args)).toEqual([{ boardId: c.id, parentId: null, sortKey: "Zz", siblingKeys: [] }]);
    await drag(b.id, a.id, 16);
    expect(bridge.callsOf("update_board_parent").map((call) => call.args)).toEqual([{ boardId: b.id, parentId: a.id }]);
    expect(screen.getByTestId(`board-item-${b.id}`).getAttribute("data-depth")).toBe("1");
    // Dropping a row between its current neighbours sends nothing.
    await drag(a.id, c.id, 30);
    expect(bridge.callsOf("set_board_placement")).toHaveLength(1);
  });

  it("moves a child to the end of the top level through the bottom zone", async () => {
    const folder = disk.add(makeBoard({ name: "F", sortKey: "a0" }));
    const child = disk.add(makeBoard({ name: "Kid", parentId: folder.id, sortKey: "a0" }));
    disk.add(makeBoard({ name: "Z", sortKey: "a1" }));
    await renderSidebar();
    const transfer = dataTransfer();
    fireEvent.dragStart(screen.getByTestId(`board-item-${child.id}`), { dataTransfer: transfer });
    const zone = screen.getByTestId("bottom-dropzone");
    fireEvent.dragOver(zone, { dataTransfer: transfer });
    fireEvent.drop(zone, { dataTransfer: transfer });
    await act(() => flushPromises(20));
    expect(names()).toEqual(["F", "Z", "Kid"]);
    expect(disk.list.find((x) => x.id === child.id)).toMatchObject({ parentId: null, sortKey: "a2" });
  });

  it("offers the template picker and the PureRef import from the New Board menu", async () => {
    await renderSidebar();
    fireEvent.click(screen.getByTestId("new-board-options-button"));
    fireEvent.click(screen.getByText("Import PureRef board…"));
    expect(screen.getByTestId("pureref-import-dialog")).toBeTruthy();
  });

  it("draws only the rows around the visible part of a long tree", async () => {
    for (let i = 0; i < 300; i++) disk.add(makeBoard({ name: `B${i}` }));
    await renderSidebar();
    const drawn = screen.getAllByTestId(/^board-item-/).length;
    expect(drawn).toBeGreaterThan(10);
    expect(drawn).toBeLessThan(100);
    const list = screen.getByTestId("board-tree");
    expect(parseInt(list.style.paddingBottom, 10)).toBe((300 - drawn) * 32);
  });

  it("collapses a folder at once and keeps it collapsed on disk", async () => {
    const folder = disk.add(makeBoard({ name: "F" }));
    disk.add(makeBoard({ name: "Kid", parentId: folder.id }));
    await renderSidebar();
    fireEvent.click(within(screen.getByTestId(`board-item-${folder.id}`)).getByLabelText("Collapse F"));
    expect(names()).toEqual(["F"]);
    await act(() => flushPromises(20));
    expect(disk.files.get(folder.id)!.board.isCollapsed).toBe(true);
    expect(useAppStore.getState().boards.find((x) => x.id === folder.id)!.isCollapsed).toBe(true);
  });
});
