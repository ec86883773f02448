import { createBridgedLogger } from "../logging/logger";
import { notifications } from "../notifications/notifications";
import { useAppStore } from "./appStore";
import { deleteBoardById, loadBoardData } from "./boardOperations";
import { flushPendingSave } from "./boardSave";
import { useBoardStore } from "./boardStore";

const logger = createBridgedLogger({ module: "Boards" });

/** Deletes a board the user confirmed; when it was open, the first remaining board opens (or the editor clears). */
export async function deleteConfirmedBoard(boardId: string): Promise<boolean> {
  const wasOpen = useBoardStore.getState().currentBoard?.id === boardId;
  try {
    // A save still in flight for this board would write its file back
    // after the delete; let it land first.
    if (wasOpen) await flushPendingSave();
    await deleteBoardById(boardId);
  } catch (error) {
    logger.error("Failed to delete board:", error);
    notifications.error("Failed to delete board", "Please try again.");
    return false;
  }
  if (wasOpen) {
    const next = useAppStore.getState().boards[0];
    useBoardStore.getState().clearBoard();
    if (next) await loadBoardData(next.id, false);
  }
  return true;
}
