import { useEffect } from "react";
import { emitAppEvent } from "../events/appEventBus";
import { createBridgedLogger } from "../logging/logger";
import { notifications } from "../notifications/notifications";
import { getOnboardingStore } from "../milestones/onboardingStore";
import { useSettingsStore } from "../settings/settingsStore";
import { StorageService } from "../storage/StorageService";
import type { Board, BoardData } from "../storage/types";
import { recordLocalChange } from "../sync/localChanges";
import { useSyncStore } from "../sync/syncStore";
import { useAppStore } from "./appStore";
import { useBoardHistoryStore } from "./boardHistoryStore";
import { dropSaveBaseline, flushPendingSave, LoadedSyncVersions, resetSaveBaseline, saveBoardData } from "./boardSave";
import { useBoardStore } from "./boardStore";
import { clearBoardsListFailure, reportBoardOpenFailure, reportBoardsListFailure } from "./loadProblem";
import { saveFailureCode, saveFailureReason } from "./saveProblem";
import { askLeaveUnsaved, StayedOnBoard } from "./unsavedPrompt";

const logger = createBridgedLogger({ module: "Boards" });

const bumpPendingChanges = () => useSyncStore.getState().incrementPendingChanges();

/** Native failures arrive as plain strings; only the front end's own errors carry a message worth showing. */
function loadFailureMessage(error: unknown): string {
  return error instanceof Error ? error.message : "Failed to load board";
}

function listedName(boardId: string): string | null {
  const { boards, templates } = useAppStore.getState();
  return (boards.find((b) => b.id === boardId) ?? templates.find((b) => b.id === boardId))?.name ?? null;
}

function isListed(boardId: string): boolean {
  const { boards, templates } = useAppStore.getState();
  return boards.some((b) => b.id === boardId) || templates.some((b) => b.id === boardId);
}

/**
 * Before another board is shown, the open one's pending changes are written.
 * When they cannot be, the user chooses: stay (the changes are kept and
 * saving goes on being tried) or leave them; staying throws `StayedOnBoard`.
 */
export async function flushBeforeSwitch(boardId: string): Promise<void> {
  const open = useBoardStore.getState().currentBoard;
  if (!open || open.id === boardId || !isListed(open.id)) return;
  try {
    await flushPendingSave();
  } catch (error) {
    const leave = await askLeaveUnsaved({
      kind: "switch",
      boardName: open.name,
      reason: saveFailureReason(error),
      code: saveFailureCode(error),
    });
    if (!leave) throw new StayedOnBoard();
    logger.warn("Left a board whose changes could not be saved", { boardId: open.id });
  }
}

function showLoadedBoard(data: BoardData): void {
  const store = useBoardStore.getState();
  store.loadBoard(data);
  if (typeof data.board.syncVersion === "number") LoadedSyncVersions.set(data.board.id, data.board.syncVersion);
  resetSaveBaseline(data.board.id, useBoardStore.getState().elements);
}

export async function loadBoardData(boardId: string, pushHistory = true): Promise<void> {
  const store = useBoardStore.getState();
  store.setLoading(true);
  store.setError(null);
  try {
    const data = await StorageService.getBoard(boardId);
    await flushBeforeSwitch(boardId);
    const previous = useBoardStore.getState().currentBoard;
    if (pushHistory && previous && previous.id !== boardId) useBoardHistoryStore.getState().push(previous.id);
    showLoadedBoard(data);
    useAppStore.getState().setLastActiveBoardId(boardId);
  } catch (error) {
    if (error instanceof StayedOnBoard) return;
    useBoardStore.getState().setError(loadFailureMessage(error));
    logger.error("Failed to load board", error);
    void reportBoardOpenFailure(error, {
      boardId,
      boardName: listedName(boardId),
      stillShown: useBoardStore.getState().currentBoard?.name ?? null,
    });
  } finally {
    useBoardStore.getState().setLoading(false);
  }
}

export const SHARED_READ_ONLY_NOTICE =
  "This board has not reached this computer yet, so it opens read-only for now. Once a sync has brought it here, it opens for editing.";

/**
 * Shows a board shared with the user as the cloud holds it. Nothing saves
 * such a view, so it is read-only whatever the share grants; with edit
 * access the user is told why (the board opens for editing from this
 * computer's copy once one is here).
 */
export async function openSharedBoard(data: BoardData, access: { accessLevel: "view" | "edit"; ownerEmail?: string | null }): Promise<void> {
  await flushBeforeSwitch(data.board.id);
  const previous = useBoardStore.getState().currentBoard;
  if (previous && previous.id !== data.board.id) useBoardHistoryStore.getState().push(previous.id);
  useBoardStore.getState().loadBoard(data, { accessLevel: access.accessLevel, ownerEmail: access.ownerEmail ?? null, readOnly: true, fromCloud: true });
  dropSaveBaseline(data.board.id);
  if (access.accessLevel === "edit") notifications.info("Opened read-only", SHARED_READ_ONLY_NOTICE);
}

export async function createNewBoard(name: string, options: { isSampleBoard?: boolean } = {}): Promise<Board> {
  try {
    const board = await StorageService.createBoard(name);
    useAppStore.getState().addBoard(board);
    if (options.isSampleBoard) getOnboardingStore().getState().setSampleBoardId(board.id);
    emitAppEvent({ type: "board.created", boardId: board.id });
    recordLocalChange({ kind: "create_board", boardId: board.id });
    bumpPendingChanges();
    logger.info("Created new board", { boardId: board.id, name });
    return board;
  } catch (error) {
    logger.error("Failed to create board", error);
    throw error;
  }
}

export async function deleteBoardById(boardId: string): Promise<void> {
  const cloudId = useAppStore.getState().boards.find((b) => b.id === boardId)?.cloudId ?? null;
  try {
    await StorageService.deleteBoard(boardId);
  } catch (error) {
    logger.error("Failed to delete board", error);
    throw error;
  }
  useAppStore.getState().deleteBoard(boardId);
  dropSaveBaseline(boardId);
  recordLocalChange({ kind: "delete_board", boardId, data: { cloudId } });
  bumpPendingChanges();
  logger.info("Deleted board", { boardId });
  if (useAppStore.getState().lastActiveBoardId === boardId) useAppStore.getState().setLastActiveBoardId(null);
  if (useSettingsStore.getState().settings.homeBoardId === boardId) useSettingsStore.getState().clearHomeBoardId();
  useBoardHistoryStore.getState().removeBoard(boardId);
}

export async function refreshBoardList(context: string): Promise<void> {
  try {
    const list = await StorageService.listBoards();
    clearBoardsListFailure();
    useAppStore.getState().setBoards(list);
    const open = useBoardStore.getState().currentBoard;
    const listed = open ? list.find((b) => b.id === open.id) : undefined;
    if (open && listed) {
      const parentChanged = (listed.parentId ?? null) !== (open.parentId ?? null);
      if (listed.name !== open.name || parentChanged) {
        const next: Board = { ...open, name: listed.name, updatedAt: listed.updatedAt };
        if (parentChanged) next.parentId = listed.parentId ?? null;
        useBoardStore.getState().setCurrentBoard(next);
      }
    }
  } catch (error) {
    logger.warn(`[${context}] Failed to reload boards:`, error);
    void reportBoardsListFailure(error);
  }
}

/**
 * Writes a new board record. The open board goes through the save slot
 * with the store's elements, so it cannot overwrite a save that is in
 * flight; any other board is rewritten from its file.
 */
async function writeBoardRecord(next: Board): Promise<void> {
  const store = useBoardStore.getState();
  if (store.currentBoard?.id === next.id) {
    const previous = store.currentBoard;
    store.setCurrentBoard(next);
    dropSaveBaseline(next.id);
    try {
      await saveBoardData(next.id);
    } catch (error) {
      // Roll the record back unless something else replaced it meanwhile.
      if (useBoardStore.getState().currentBoard === next) useBoardStore.getState().setCurrentBoard(previous);
      throw error;
    }
    return;
  }
  const data = await StorageService.getBoard(next.id);
  await StorageService.saveBoard({ ...data, board: next });
  dropSaveBaseline(next.id);
}

export async function renameBoard(boardId: string, name: string): Promise<void> {
  const listed = useAppStore.getState().boards.find((b) => b.id === boardId);
  if (!listed) throw new Error("Board not found");
  const open = useBoardStore.getState().currentBoard;
  const base = open?.id === boardId ? open : listed;
  await writeBoardRecord({ ...base, name });
  recordLocalChange({ kind: "update_board", boardId });
  bumpPendingChanges();
  useAppStore.getState().updateBoard(boardId, { name });
}

/** Flips a folder open or closed at once, then stores it; a failed write keeps the visible state. */
export async function toggleBoardCollapse(boardId: string): Promise<void> {
  const app = useAppStore.getState();
  app.toggleBoardCollapse(boardId);
  const listed = useAppStore.getState().boards.find((b) => b.id === boardId);
  if (!listed) return;
  const isCollapsed = listed.isCollapsed === true;
  try {
    const open = useBoardStore.getState().currentBoard;
    if (open?.id === boardId) await writeBoardRecord({ ...open, isCollapsed });
    else {
      const data = await StorageService.getBoard(boardId);
      await StorageService.saveBoard({ ...data, board: { ...data.board, isCollapsed } });
      dropSaveBaseline(boardId);
    }
  } catch (error) {
    logger.error("Failed to persist collapse state:", error);
    notifications.error("Failed to save collapse state", "The change is visible but may not persist.");
  }
}

type AutoOpenState = "idle" | "loading" | "loaded";
let autoOpen: AutoOpenState = "idle";

async function autoOpenLastActiveBoard(list: Board[]): Promise<void> {
  if (autoOpen !== "idle" || list.length === 0) return;
  const lastId = useAppStore.getState().lastActiveBoardId;
  if (!lastId || !list.some((b) => b.id === lastId)) return;
  autoOpen = "loading";
  const store = useBoardStore.getState();
  store.setLoading(true);
  try {
    const data = await StorageService.getBoard(lastId);
    showLoadedBoard(data);
    logger.info("Auto-loaded last active board", { boardId: lastId });
    autoOpen = "loaded";
  } catch (error) {
    logger.error("Failed to auto-load last active board", error);
    autoOpen = "idle";
    void reportBoardOpenFailure(error, { boardId: lastId, boardName: listedName(lastId), stillShown: null });
  } finally {
    useBoardStore.getState().setLoading(false);
  }
}

/** Lists the boards (and opens the last active board once per page). */
export async function listBoardsOnMount(): Promise<void> {
  try {
    const list = await StorageService.listBoards();
    clearBoardsListFailure();
    useAppStore.getState().setBoards(list);
    await autoOpenLastActiveBoard(list);
  } catch (error) {
    logger.error("Failed to load boards", error);
    void reportBoardsListFailure(error);
  }
}

export function resetAutoOpenForTests(): void {
  autoOpen = "idle";
}

export interface BoardOperations {
  loadBoardData: typeof loadBoardData;
  saveBoardData: typeof saveBoardData;
  createNewBoard: typeof createNewBoard;
  deleteBoardById: typeof deleteBoardById;
}

const operations: BoardOperations = { loadBoardData, saveBoardData, createNewBoard, deleteBoardById };

export function useBoardOperations(): BoardOperations {
  useEffect(() => {
    void listBoardsOnMount();
  }, []);
  return operations;
}
