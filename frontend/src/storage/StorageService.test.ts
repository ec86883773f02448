import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { StorageService } from "./StorageService";
import type { Board, BoardData } from "./types";

const ID = "3f2b8c1e-9a4d-4c6b-8e2f-1a2b3c4d5e6f";
const PARENT = "00000000-0000-0000-0000-000000000000";
const board: Board = { id: ID, name: "Ideas", createdAt: "2026-01-01T00:00:00Z", updatedAt: "2026-01-01T00:00:00Z" };
const boardData: BoardData = { board, elements: [], viewport: { zoom: 1, panX: 0, panY: 0 } };

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

function commandCalls() {
  return bridge.calls.filter((c) => !c.cmd.startsWith("plugin:"));
}

describe("StorageService refuses bad input before any command is sent", () => {
  it.each<[string, () => Promise<unknown>, string]>([
    ["getBoard with a slug", () => StorageService.getBoard("welcome"), "Invalid board ID: Invalid UUID"],
    ["deleteBoard with a path", () => StorageService.deleteBoard("../x"), "Invalid board ID: Invalid UUID"],
    ["saveBoard with a bad id", () => StorageService.saveBoard({ ...boardData, board: { ...board, id: "x" } }), "Invalid board ID: Invalid UUID"],
    ["saveBoard with a blank name", () => StorageService.saveBoard({ ...boardData, board: { ...board, name: "\u200B" } }), "Board name validation failed: Board name cannot be blank"],
    ["saveBoard with no board", () => StorageService.saveBoard({} as BoardData), "Invalid board ID: Invalid UUID"],
    ["saveElementsPatch with a long name", () => StorageService.saveElementsPatch({ ...board, name: "x".repeat(101) }, [], []), "Board name validation failed: Board name must be 100 characters or less"],
    ["createBoard with brackets", () => StorageService.createBoard("<b>"), "Board name validation failed: Board name cannot contain < or > characters"],
    ["setBoardPlacement with a bad parent", () => StorageService.setBoardPlacement(ID, "nope", "a0"), "Invalid parent board ID: Invalid UUID"],
    ["setBoardPlacement with a bad sibling", () => StorageService.setBoardPlacement(ID, null, "a0", [{ id: "bad", sortKey: "a1" }]), "Invalid board ID: Invalid UUID"],
    ["updateBoardParent with a bad parent", () => StorageService.updateBoardParent(ID, "nope"), "Invalid parent board ID: Invalid UUID"],
  ])("%s", async (_label, call, message) => {
    await expect(call()).rejects.toThrow(message);
    expect(commandCalls()).toEqual([]);
  });
});

describe("StorageService commands", () => {
  it("sends each command with its argument keys", async () => {
    for (const cmd of ["get_board", "save_board", "save_elements_patch", "create_board", "delete_board", "set_board_placement", "update_board_parent"]) {
      bridge.on(cmd, () => (cmd === "save_board" || cmd === "save_elements_patch" ? true : null));
    }
    await StorageService.getBoard(ID);
    await expect(StorageService.saveBoard(boardData)).resolves.toBe(true);
    await StorageService.saveElementsPatch(board, [{ id: "e1", type: "note" }], ["e2"]);
    await StorageService.createBoard("Ideas");
    await StorageService.createBoard("Template", { isTemplate: true });
    await StorageService.createBoard("Not a template", { isTemplate: false });
    await StorageService.deleteBoard(ID);
    await StorageService.setBoardPlacement(ID, PARENT, "a0");
    await StorageService.updateBoardParent(ID, null);
    expect(commandCalls().map((c) => [c.cmd, c.args])).toEqual([
      ["get_board", { boardId: ID }],
      ["save_board", { boardData }],
      ["save_elements_patch", { board, changed: [{ id: "e1", type: "note" }], removedIds: ["e2"], viewport: null }],
      ["create_board", { name: "Ideas" }],
      ["create_board", { name: "Template", isTemplate: true }],
      ["create_board", { name: "Not a template" }],
      ["delete_board", { boardId: ID }],
      ["set_board_placement", { boardId: ID, parentId: PARENT, sortKey: "a0", siblingKeys: [] }],
      ["update_board_parent", { boardId: ID, parentId: null }],
    ]);
  });

  it("answers false when the stale-write guard skipped the save", async () => {
    bridge.on("save_board", () => false);
    await expect(StorageService.saveBoard(boardData)).resolves.toBe(false);
  });

  it("logs a failure, forwards it to the native log and rethrows it unchanged", async () => {
    bridge.on("get_board", () => {
      throw "Board file is corrupt";
    });
    await expect(StorageService.getBoard(ID)).rejects.toBe("Board file is corrupt");
    const [log] = bridge.callsOf("plugin:log|log");
    expect(log.args).toMatchObject({ level: 5, message: '[Storage] Failed to get board "Board file is corrupt"' });
  });

  it("adds the migration hint when listing fails because of a migration", async () => {
    bridge.on("list_boards", () => {
      throw "Data migration to version 3 failed";
    });
    await expect(StorageService.listBoards()).rejects.toBe("Data migration to version 3 failed");
    expect(bridge.callsOf("plugin:log|log").map((c) => (c.args as { message: string }).message)).toEqual([
      '[Storage] Failed to list boards "Data migration to version 3 failed"',
      "[Storage] Data migration failed. Please check logs or restore from backup.",
    ]);
  });

  it("gives no migration hint for other listing failures", async () => {
    bridge.on("list_boards", () => {
      throw "Permission denied";
    });
    await expect(StorageService.listBoards()).rejects.toBe("Permission denied");
    expect(bridge.callsOf("plugin:log|log")).toHaveLength(1);
  });
});
