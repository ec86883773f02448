import { useAppStore } from "../boards/appStore";
import { flushPendingSave, LoadedSyncVersions } from "../boards/boardSave";
import { loadBoardData, openSharedBoard, refreshBoardList } from "../boards/boardOperations";
import { useBoardStore } from "../boards/boardStore";
import { getErrorMessage } from "../errors/errorMessage";
import { createBridgedLogger } from "../logging/logger";
import { notifications } from "../notifications/notifications";
import type { BoardData, BoardElementRecord } from "../storage/types";
import type { SharedBoardAnswer, SharedWithMeBoard } from "./readers";
import { sharingAdapter, type SharingAdapter } from "./adapter";
import { accessOfShare } from "./boardAccess";
import { sharedBoardFailure } from "./texts";

const logger = createBridgedLogger({ module: "SharedBoards" });

/**
 * A shared board's cloud form as the board store takes it: the board as the
 * native side converted it, with every element kind it holds.
 */
export function sharedBoardData(answer: SharedBoardAnswer): BoardData {
  const { board, boardData } = answer;
  return {
    board: {
      ...boardData.board,
      syncVersion: board.syncVersion,
      synced: true,
      cloudId: board.cloudId ?? board.id,
      userId: board.userId,
    },
    elements: boardData.elements as BoardElementRecord[],
    viewport:
      boardData.viewport ??
      (typeof board.zoom === "number" ? { zoom: board.zoom, panX: board.panX ?? 0, panY: board.panY ?? 0 } : { zoom: 1, panX: 0, panY: 0 }),
  };
}

/** This computer's copy of a shared board, when a pull has brought one. */
function localCopy(row: SharedWithMeBoard) {
  return useAppStore.getState().boards.find((b) => b.id === row.boardId || b.cloudId === row.boardId) ?? null;
}

/** Opens this computer's copy of the board, with the access its share grants. Answers whether it is shown. */
async function openLocalCopy(boardId: string, row: SharedWithMeBoard): Promise<boolean> {
  await loadBoardData(boardId);
  const s = useBoardStore.getState();
  if (s.currentBoard?.id !== boardId) return false;
  s.setSharedBoardAccess(accessOfShare(row));
  return true;
}

/**
 * Opens a board shared with the user. The board opens as every board of
 * the user does, from this computer's copy: saved and pushed when the share
 * grants editing, read-only when it grants viewing. A board shared to edit
 * that no pull has brought yet is brought first; when that fails, and for a
 * board shared to view that is not here, the cloud's copy is shown
 * read-only. The open own board's pending changes are written first; when
 * they cannot be, it stays open and the user is told. Answers whether the
 * shared board is now shown.
 */
export async function openSharedWithMe(row: SharedWithMeBoard, adapter: SharingAdapter = sharingAdapter): Promise<boolean> {
  const here = localCopy(row);
  if (here) return openLocalCopy(here.id, row);
  if (row.accessLevel === "edit") {
    try {
      await adapter.pullSharedBoard(row.boardId);
      await refreshBoardList("shared-with-me");
    } catch (error) {
      logger.warn("Could not bring the shared board to this computer; showing the cloud's copy", error);
    }
    const pulled = localCopy(row);
    if (pulled) return openLocalCopy(pulled.id, row);
  }
  let answer: SharedBoardAnswer;
  try {
    answer = await adapter.loadSharedBoard(row.boardId);
  } catch (error) {
    logger.error("Failed to load shared board", error);
    const { title, message } = sharedBoardFailure(error);
    notifications.error(title, message);
    return false;
  }
  const open = useBoardStore.getState().currentBoard;
  if (open && open.id !== row.boardId && useAppStore.getState().boards.some((b) => b.id === open.id)) {
    try {
      await flushPendingSave();
    } catch (error) {
      const reason = getErrorMessage(error, "");
      notifications.error("Unsaved changes not saved", reason ? `Could not save the open board, so it stayed open: ${reason}` : "Could not save the open board, so it stayed open.");
      return false;
    }
  }
  try {
    const data = sharedBoardData(answer);
    await openSharedBoard(data, { accessLevel: row.accessLevel, ownerEmail: row.ownerEmail });
    LoadedSyncVersions.set(data.board.id, data.board.syncVersion ?? 0);
    return true;
  } catch (error) {
    logger.error("Failed to show shared board", error);
    const { title, message } = sharedBoardFailure(error);
    notifications.error(title, message);
    return false;
  }
}
