import { invoke, type CommandArgs } from "../bridge";
import type { Logger } from "../logging/logger";
import type { Board, BoardData, BoardElementRecord, CreateBoardOptions, ViewportState } from "./types";

/**
 * The board commands as sent, each failure logged under the caller's module
 * and rethrown unchanged. `StorageService` puts its input checks in front of
 * these; the desktop storage adapter sends them as they are.
 */
export function createBoardCommands(logger: Logger) {
  async function run<T>(failureMessage: string, call: () => Promise<T>): Promise<T> {
    try {
      return await call();
    } catch (error) {
      logger.error(failureMessage, error);
      throw error;
    }
  }

  return {
    run,
    listBoards: () => run("Failed to list boards", () => invoke<Board[]>("list_boards")),
    getBoard: (boardId: string) => run("Failed to get board", () => invoke<BoardData>("get_board", { boardId })),
    saveBoard: (boardData: BoardData) => run("Failed to save board", () => invoke<boolean>("save_board", { boardData })),
    saveElementsPatch: (board: Board, changed: BoardElementRecord[], removedIds: string[], viewport?: ViewportState | null) =>
      run("Failed to save board (elements patch)", () =>
        invoke<boolean>("save_elements_patch", { board, changed, removedIds, viewport: viewport ?? null }),
      ),
    createBoard: (name: string, options: CreateBoardOptions = {}) => {
      const args: CommandArgs<"create_board"> = { name };
      if (options.isTemplate === true) args.isTemplate = true;
      return run("Failed to create board", () => invoke<Board>("create_board", args));
    },
    deleteBoard: async (boardId: string) => {
      await run("Failed to delete board", () => invoke("delete_board", { boardId }));
    },
    updateBoardParent: async (boardId: string, parentId: string | null) => {
      await run("Failed to update board parent", () => invoke("update_board_parent", { boardId, parentId: parentId ?? null }));
    },
  };
}

export type BoardCommands = ReturnType<typeof createBoardCommands>;
