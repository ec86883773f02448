import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../boards/appStore";
import { loadBoardData } from "../boards/boardOperations";
import { SaveBaselines } from "../boards/boardSave";
import { useBoardStore } from "../boards/boardStore";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { installFakeBoards, makeBoard, type FakeBoardDisk } from "../test/fakeBoards";
import { resetStores } from "../test/resetStores";
import { adoptSyncedImageSources, isCloudStoragePath, isLocalFileReference, restoreOpenBoard } from "./openBoardFollowUp";

let bridge: FakeBridge;
let disk: FakeBoardDisk;

const image = (id: string, src: string) => ({ id, type: "image", x: 0, y: 0, width: 100, height: 100, rotation: 0, zIndex: 1, src, originalWidth: 100, originalHeight: 100 });
const srcOf = (id: string) => (useBoardStore.getState().elements.find((e) => e.id === id) as { src?: string } | undefined)?.src;

beforeEach(() => {
  for (const method of ["log", "info", "warn", "error"] as const) vi.spyOn(console, method).mockImplementation(() => {});
  bridge = installFakeBridge();
  disk = installFakeBoards(bridge);
  resetStores();
});

describe("image sources a sync rewrote", () => {
  it("are taken over where the user left the image alone, and a local edit made since is kept", async () => {
    const board = disk.add(makeBoard({ name: "Photos", cloudId: "cloud-1" }), [image("a", "a.webp"), image("b", "b.webp")]);
    useAppStore.getState().setBoards(disk.list);
    await loadBoardData(board.id);
    useBoardStore.getState().updateElement("b", { src: "/home/me/edited.png" });
    // The sync uploaded both and wrote their cloud paths into the file.
    disk.files.get(board.id)!.elements = [image("a", "user-1/cloud-1/a.webp"), image("b", "user-1/cloud-1/b.webp")];
    await adoptSyncedImageSources("test");
    expect(srcOf("a")).toBe("user-1/cloud-1/a.webp");
    expect(srcOf("b")).toBe("/home/me/edited.png");
    // What is on disk is what is shown for the adopted one: nothing more to save for it.
    const shown = useBoardStore.getState().elements.find((e) => e.id === "a");
    expect(SaveBaselines.get(board.id)?.get("a")).toBe(shown);
  });

  it("leave a board whose images already point at its own cloud folder unread", async () => {
    const board = disk.add(makeBoard({ name: "Photos", cloudId: "cloud-1" }), [image("a", "user-1/cloud-1/a.webp")]);
    useAppStore.getState().setBoards(disk.list);
    await loadBoardData(board.id);
    const reads = bridge.callsOf("get_board").length;
    await adoptSyncedImageSources("test");
    expect(bridge.callsOf("get_board").length).toBe(reads);
  });

  it.each([
    ["/home/me/a.png", true, false],
    ["C:\\pics\\a.png", true, false],
    ["file:///tmp/a.png", true, false],
    ["a.webp", true, false],
    ["user-1/cloud-1/a.webp", false, true],
    ["https://example.com/a.png", false, false],
    ["data:image/png;base64,AAAA", false, false],
  ])("%s is local %s, a cloud path %s", (src, local, cloud) => {
    expect([isLocalFileReference(src), isCloudStoragePath(src)]).toEqual([local, cloud]);
  });
});

describe("restoring the open board after the sign-in sync", () => {
  it("shows the board as the sync left it on disk", async () => {
    const board = disk.add(makeBoard({ name: "Ideas" }), [image("a", "a.webp")]);
    useAppStore.getState().setBoards(disk.list);
    await loadBoardData(board.id);
    disk.files.get(board.id)!.elements = [image("a", "a.webp"), image("c", "c.webp")];
    await restoreOpenBoard("test");
    expect(useBoardStore.getState().elements.map((e) => e.id)).toEqual(["a", "c"]);
  });

  it("leaves alone another board opened meanwhile", async () => {
    const first = disk.add(makeBoard({ name: "First" }), []);
    const second = disk.add(makeBoard({ name: "Second" }), []);
    useAppStore.getState().setBoards(disk.list);
    await loadBoardData(first.id);
    bridge.handlers.set("get_board", ((inner) => async (args: { boardId: string }) => {
      const data = await inner(args);
      if (args.boardId === first.id) await loadBoardData(second.id);
      return data;
    })(bridge.handlers.get("get_board")!));
    await restoreOpenBoard("test");
    expect(useBoardStore.getState().currentBoard?.id).toBe(second.id);
  });
});
