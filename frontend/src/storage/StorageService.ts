import { invoke } from "../bridge";
import { isMigrationError } from "../errors/classify";
import { createBridgedLogger } from "../logging/logger";
import { createBoardCommands } from "./boardCommands";
import { assertBoardId, assertBoardName } from "./validation";
import type { Board, BoardData, BoardElementRecord, CreateBoardOptions, SiblingKey, ViewportState } from "./types";

const logger = createBridgedLogger({ module: "Storage" });
const commands = createBoardCommands(logger);
const { run } = commands;

/**
 * The board commands with their inputs checked first: every method throws
 * before anything is sent when an id or name is bad, and rethrows command
 * failures unchanged after logging them.
 */
export const StorageService = {
  async listBoards(): Promise<Board[]> {
    try {
      return await commands.listBoards();
    } catch (error) {
      if (isMigrationError(error)) {
        logger.error("Data migration failed. Please check logs or restore from backup.");
      }
      throw error;
    }
  },

  async getBoard(boardId: string): Promise<BoardData> {
    assertBoardId(boardId);
    return commands.getBoard(boardId);
  },

  async saveBoard(boardData: BoardData): Promise<boolean> {
    assertBoardId(boardData?.board?.id);
    assertBoardName(boardData.board.name);
    return commands.saveBoard(boardData);
  },

  async saveElementsPatch(
    board: Board,
    changed: BoardElementRecord[],
    removedIds: string[],
    viewport?: ViewportState | null,
  ): Promise<boolean> {
    assertBoardId(board?.id);
    assertBoardName(board.name);
    return commands.saveElementsPatch(board, changed, removedIds, viewport);
  },

  async createBoard(name: string, options: CreateBoardOptions = {}): Promise<Board> {
    assertBoardName(name);
    return commands.createBoard(name, options);
  },

  async deleteBoard(boardId: string): Promise<void> {
    assertBoardId(boardId);
    await commands.deleteBoard(boardId);
  },

  async setBoardPlacement(
    boardId: string,
    parentId: string | null,
    sortKey: string,
    siblingKeys?: SiblingKey[] | null,
  ): Promise<void> {
    assertBoardId(boardId);
    if (parentId != null) assertBoardId(parentId, "parent board ID");
    const siblings = siblingKeys ?? [];
    for (const sibling of siblings) assertBoardId(sibling?.id);
    await run("Failed to store board placement", () =>
      invoke("set_board_placement", { boardId, parentId: parentId ?? null, sortKey, siblingKeys: siblings }),
    );
  },

  async updateBoardParent(boardId: string, parentId: string | null): Promise<void> {
    assertBoardId(boardId);
    if (parentId != null) assertBoardId(parentId, "parent board ID");
    await commands.updateBoardParent(boardId, parentId);
  },
};

export type StorageServiceType = typeof StorageService;
