import { beforeEach, describe, expect, it, vi } from "vitest";

const toast = vi.hoisted(() => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn(), dismiss: vi.fn() }));
vi.mock("sonner", () => ({ toast }));

import { useBoardStore } from "../boards/boardStore";
import { useOrphanedBoardsStore } from "../sync/orphanedBoardsStore";
import { readSyncResult } from "../sync/syncResult";
import { resetStores } from "../test/resetStores";
import { ALL_NOTICES, PULL_NOTICES, rejectedImageNotice, resetNoticeMemoryForTests, showSyncNotices, SIGN_IN_NOTICES } from "./syncNotices";

type Shown = { type: string; title: string; description?: string; duration: number };
let shown: Shown[];

beforeEach(() => {
  resetStores();
  resetNoticeMemoryForTests();
  shown = [];
  for (const type of ["success", "info", "warning", "error"] as const) {
    toast[type].mockReset();
    toast[type].mockImplementation((title: string, o: { description?: string; duration: number }) => shown.push({ type, title, description: o.description, duration: o.duration }));
  }
});

const result = (fields: Record<string, unknown>) => readSyncResult({ success: true, conflicts: [], errors: [], ...fields });
const ref = (id: string, name: string, extra: Record<string, unknown> = {}) => ({ boardId: id, boardName: name, ...extra });

const EVERYTHING = result({
  orphanedBoards: [ref("o1", "Gone")],
  autoDeletedBoards: [ref("a1", "Removed one")],
  orphanCheckSkipped: true,
  boardsDeleted: 2,
  revokedBoards: [ref("r1", "Shared")],
  quarantinedBoardFiles: [ref("q1", "Broken", { quarantinedFile: "board-q1.json.unreadable" })],
  boardsWithStalledUpdates: [ref("s1", "Stuck")],
  oversizedBoardFiles: [ref("big", "Huge")],
  rejectedImages: [ref("i1", "Photos", { fileName: "a.tif", reason: "is a TIFF", cause: "unsupportedType", blocksSync: false })],
});

describe("the notices of a sync result", () => {
  it("come in their fixed order when a trigger shows them all", () => {
    showSyncNotices(EVERYTHING, ALL_NOTICES);
    expect(shown.map((s) => [s.type, s.title])).toEqual([
      ["success", "Removed 1 board deleted in the cloud."],
      ["warning", 'Board "Gone" was deleted in the cloud.'],
      ["warning", "Could not check for boards deleted in the cloud."],
      ["info", "Pushed 2 board deletions to cloud."],
      ["info", "1 shared board was removed from this device."],
      ["warning", 'Board "Broken" could not be read on this computer.'],
      ["warning", 'Board "Stuck" is not up to date.'],
      ["warning", 'Board "Huge" is too large for Quenza to open or sync.'],
      ["warning", 'An image on "Photos" cannot be uploaded.'],
    ]);
    expect(shown.map((s) => s.duration)).toEqual([5000, 10_000, 8000, 4000, 8000, 15_000, 10_000, 15_000, 15_000]);
    expect(useOrphanedBoardsStore.getState().isOrphaned("o1")).toBe(true);
  });

  it.each([
    ["a pull", PULL_NOTICES, ["1 shared board was removed from this device.", 'Board "Broken" could not be read on this computer.', 'Board "Stuck" is not up to date.', 'Board "Huge" is too large for Quenza to open or sync.']],
    ["the sign-in sync", SIGN_IN_NOTICES, ["1 shared board was removed from this device.", 'Board "Broken" could not be read on this computer.', 'Board "Stuck" is not up to date.', 'Board "Huge" is too large for Quenza to open or sync.', 'An image on "Photos" cannot be uploaded.']],
  ])("after %s show only their share", (_name, steps, titles) => {
    showSyncNotices(EVERYTHING, steps);
    expect(shown.map((s) => s.title)).toEqual(titles);
  });

  it("sum up four boards deleted in the cloud in one warning naming three", () => {
    showSyncNotices(result({ orphanedBoards: [ref("1", "A"), ref("2", "B"), ref("3", "C"), ref("4", "D", { quarantinedFile: "board-4.json.bad" })] }), ALL_NOTICES);
    expect(shown).toHaveLength(1);
    expect(shown[0].title).toBe("4 boards were deleted in the cloud.");
    expect(shown[0].description).toBe(
      'A, B, C and 1 more. These boards still exist locally. Turn on auto-delete in Settings → Sync to remove them automatically. Saved copies of unreadable board files were kept: "board-4.json.bad".',
    );
    showSyncNotices(result({}), ALL_NOTICES);
    expect(useOrphanedBoardsStore.getState().ids.size).toBe(0);
  });

  it("tell why auto-delete kept a board when it is on", () => {
    showSyncNotices(result({ orphanedBoards: [ref("1", "A")], autoDeleteOrphanedBoardsEnabled: true }), ALL_NOTICES);
    expect(shown[0].description).toBe("This board still exists locally. Auto-delete kept it: changes here were never uploaded to the cloud, or the board is no longer syncing.");
  });

  it("show an auto-deletion count without a list with an empty description", () => {
    showSyncNotices(result({ boardsAutoDeleted: 3 }), ALL_NOTICES);
    expect(shown).toEqual([{ type: "success", title: "Removed 3 boards deleted in the cloud.", description: "", duration: 5000 }]);
  });

  it("warn about a skipped orphan check once per run, and about an oversized board once per board", () => {
    for (let i = 0; i < 3; i++) showSyncNotices(result({ orphanCheckSkipped: true, oversizedBoardFiles: [ref("big", "Huge")] }), ALL_NOTICES);
    showSyncNotices(result({ oversizedBoardFiles: [ref("big", "Huge"), ref("big2", "Huger")] }), ALL_NOTICES);
    expect(shown.map((s) => s.title)).toEqual([
      "Could not check for boards deleted in the cloud.",
      'Board "Huge" is too large for Quenza to open or sync.',
      'Board "Huger" is too large for Quenza to open or sync.',
    ]);
  });

  it("close the open shared board before telling that access to it went", () => {
    useBoardStore.getState().loadBoard({ board: { id: "r1", name: "Shared", createdAt: "", updatedAt: "" }, elements: [], viewport: { zoom: 1, panX: 0, panY: 0 } });
    let openWhenTold: unknown = "unset";
    toast.info.mockImplementation(() => {
      openWhenTold = useBoardStore.getState().currentBoard;
    });
    showSyncNotices(result({ revokedBoards: [ref("r1", "Shared"), ref("r2", " ")] }), PULL_NOTICES);
    expect(openWhenTold).toBeNull();
    expect(toast.info).toHaveBeenCalledWith("2 shared boards were removed from this device.", expect.objectContaining({ description: "Shared. They are only available while you have access to them." }));
  });

  it("keep an open board that is neither revoked nor removed", () => {
    useBoardStore.getState().loadBoard({ board: { id: "mine", name: "Mine", createdAt: "", updatedAt: "" }, elements: [], viewport: { zoom: 1, panX: 0, panY: 0 } });
    showSyncNotices(result({ revokedBoards: [ref("r1", "Shared")], autoDeletedBoards: [ref("a1", "Old")] }), ALL_NOTICES);
    expect(useBoardStore.getState().currentBoard?.id).toBe("mine");
  });
});

describe("a refused image's notice", () => {
  it.each([
    ["oversize", true, "but this board cannot finish syncing while it uses that image. Resizing it to 10,000 pixels or less on each side will fix it."],
    ["fileTooLarge", false, "and the rest of this board synced normally -- only that image is missing from the cloud. Saving it as a smaller file, or at a lower quality, will fix it."],
    ["unreadable", false, "and the rest of this board synced normally -- only that image is missing from the cloud. Re-exporting it from the program that made it, or replacing it with another copy, will fix it."],
    ["cloudRefused", true, "but this board cannot finish syncing while it uses that image. Re-saving it as a JPEG or PNG, at a smaller size, will fix it."],
  ])("for cause %s (blocking %s) says what happened and how to fix it", (cause, blocksSync, ending) => {
    const [image] = result({ rejectedImages: [ref("b", "Photos", { fileName: "p.png", reason: "is 12000 pixels wide", cause, blocksSync })] }).rejectedImages;
    expect(rejectedImageNotice(image).message).toBe(`"p.png" is 12000 pixels wide. Nothing was deleted and the file is still on this computer, ${ending}`);
  });
});
