import { invoke, type CommandArgs } from "../bridge";
import { isMigrationError } from "../errors/classify";
import { createBridgedLogger } from "../logging/logger";
import { assertBoardId, assertBoardName } from "./validation";
import type { Board, BoardData, BoardElementRecord, CreateBoardOptions, SiblingKey, ViewportState } from "./types";

const logger = createBridgedLogger({ module: "Storage" });

async function run<T>(failureMessage: string, call: () => Promise<T>): Promise<T> {
  try {
    return await call();
  } catch (error) {
    logger.error(failureMessage, error);
    throw error;
  }
}

/**
 * The board commands with their inputs checked first: every method throws
 * before anything is sent when an id or name is bad, and rethrows command
 * failures unchanged after logging them.
 */
export const StorageService = {
  async listBoards(): Promise<Board[]> {
    try {
      return await invoke<Board[]>("list_boards");
    } catch (error) {
      logger.error("Failed to list boards", error);
      if (isMigrationError(error)) {
        logger.error("Data migration failed. Please check logs or restore from backup.");
      }
      throw error;
    }
  },

  async getBoard(boardId: string): Promise<BoardData> {
    assertBoardId(boardId);
    return run("Failed to get board", () => invoke<BoardData>("get_board", { boardId }));
  },

  async saveBoard(boardData: BoardData): Promise<boolean> {
    assertBoardId(boardData?.board?.id);
    assertBoardName(boardData.board.name);
    return run("Failed to save board", () => invoke<boolean>("save_board", { boardData }));
  },

  async saveElementsPatch(
    board: Board,
    changed: BoardElementRecord[],
    removedIds: string[],
    viewport?: ViewportState | null,
  ): Promise<boolean> {
    assertBoardId(board?.id);
    assertBoardName(board.name);
    return run("Failed to save board (elements patch)", () =>
      invoke<boolean>("save_elements_patch", { board, changed, removedIds, viewport: viewport ?? null }),
    );
  },

  async createBoard(name: string, options: CreateBoardOptions = {}): Promise<Board> {
    assertBoardName(name);
    const args: CommandArgs<"create_board"> = { name };
    if (options.isTemplate === true) args.isTemplate = true;
    return run("Failed to create board", () => invoke<Board>("create_board", args));
  },

  async deleteBoard(boardId: string): Promise<void> {
    assertBoardId(boardId);
    await run("Failed to delete board", () => invoke("delete_board", { boardId }));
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
    await run("Failed to update board parent", () =>
      invoke("update_board_parent", { boardId, parentId: parentId ?? null }),
    );
  },
};

export type StorageServiceType = typeof StorageService;
