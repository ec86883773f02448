import { useAppStore } from "../boards/appStore";
import { flushPendingSave, LoadedSyncVersions } from "../boards/boardSave";
import { openSharedBoard } from "../boards/boardOperations";
import { useBoardStore } from "../boards/boardStore";
import { getErrorMessage } from "../errors/errorMessage";
import { createBridgedLogger } from "../logging/logger";
import { notifications } from "../notifications/notifications";
import type { BoardData, BoardElementRecord } from "../storage/types";
import type { SharedBoardAnswer, SharedWithMeBoard } from "./readers";
import { sharingAdapter, type SharingAdapter } from "./adapter";
import { sharedBoardFailure } from "./texts";

const logger = createBridgedLogger({ module: "SharedBoards" });

/** Kinds a shared board brings along; drawings and connectors stay behind. */
const SHARED_KINDS = new Set(["image", "note", "todo", "swatch", "column", "link", "guide"]);

/** A shared board's cloud form as the board store takes it. */
export function sharedBoardData(answer: SharedBoardAnswer): BoardData {
  const { board } = answer;
  const elements: BoardElementRecord[] = answer.elements
    .filter((e) => SHARED_KINDS.has(e.elementType))
    .map((e) => ({
      ...(typeof e.data === "object" && e.data !== null && !Array.isArray(e.data) ? (e.data as Record<string, unknown>) : {}),
      id: e.id,
      type: e.elementType,
      x: e.x,
      y: e.y,
      width: e.width,
      height: e.height,
      rotation: e.rotation,
      zIndex: e.zIndex,
      locked: e.locked,
      syncVersion: e.syncVersion,
      synced: true,
    }));
  return {
    board: {
      id: board.id,
      name: board.name,
      createdAt: board.updatedAt,
      updatedAt: board.updatedAt,
      syncVersion: board.syncVersion,
      synced: true,
      cloudId: board.cloudId ?? board.id,
      userId: board.userId,
    },
    elements,
    viewport: typeof board.zoom === "number" ? { zoom: board.zoom, panX: board.panX ?? 0, panY: board.panY ?? 0 } : { zoom: 1, panX: 0, panY: 0 },
  };
}

/**
 * Opens a board shared with the user. The open own board's pending changes
 * are written first; when they cannot be, it stays open and the user is told.
 * Answers whether the shared board is now shown.
 */
export async function openSharedWithMe(row: SharedWithMeBoard, adapter: SharingAdapter = sharingAdapter): Promise<boolean> {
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
