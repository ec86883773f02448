import { useAppStore } from "../boards/appStore";
import { refreshBoardList } from "../boards/boardOperations";
import { flushPendingSave } from "../boards/boardSave";
import { useBoardStore } from "../boards/boardStore";
import { createBridgedLogger } from "../logging/logger";
import { resultFailed, type SyncResult } from "../sync/syncResult";
import { useSyncStore } from "../sync/syncStore";
import { notifyKeptAsCopy } from "./conflictFollowUp";
import { restoreOpenBoard } from "./openBoardFollowUp";
import { resolveConflictCommand, failureText, type ResolutionStrategy } from "./syncCommands";
import { REJECTED_IMAGE_NOTICES, showSyncNotices } from "./syncNotices";

const logger = createBridgedLogger({ module: "CloudSync" });

export type ResolveFunction = (boardId: string, strategy: ResolutionStrategy, conflictCopyId: string | undefined) => Promise<SyncResult>;

const CONTEXT = "useFooterSync:resolveConflict";

/** Settles one conflict through the native side, with the open board's pending edits written first. */
export const resolveThroughNative: ResolveFunction = async (boardId, strategy, conflictCopyId) => {
  const isOpen = () => useBoardStore.getState().currentBoard?.id === boardId;
  if (isOpen()) {
    try {
      await flushPendingSave();
    } catch (error) {
      logger.warn(`[${CONTEXT}] Could not save the board before resolving`, error);
    }
  }
  const result = await resolveConflictCommand(boardId, strategy, conflictCopyId);
  showSyncNotices(result, REJECTED_IMAGE_NOTICES);
  await refreshBoardList(CONTEXT);
  if (resultFailed(result) || !isOpen()) return result;
  // An accepted deletion took the board off this computer.
  const { boards, templates } = useAppStore.getState();
  if (![...boards, ...templates].some((b) => b.id === boardId)) useBoardStore.getState().clearBoard();
  else await restoreOpenBoard(CONTEXT);
  return result;
};

/**
 * Resolves a conflict and keeps the list true to the answer: the board's
 * entry goes unless the answer still reports it; a failure stays on the
 * status button and is passed on.
 */
export async function resolveConflict(boardId: string, strategy: ResolutionStrategy, resolve: ResolveFunction, conflictCopyId?: string): Promise<SyncResult> {
  const store = useSyncStore.getState;
  try {
    let answer: SyncResult;
    try {
      answer = await resolve(boardId, strategy, conflictCopyId);
    } catch (error) {
      throw new Error(failureText(error));
    }
    if (resultFailed(answer)) throw new Error(answer.error ?? answer.errors[0]?.message ?? "Conflict resolution failed");
    for (const conflict of answer.conflicts) store().addConflict(conflict);
    const remaining = answer.conflicts.find((c) => c.boardId === boardId);
    if (!remaining) store().removeConflict(boardId);
    if (remaining?.conflictCopyId) notifyKeptAsCopy(remaining);
    return answer;
  } catch (error) {
    const text = error instanceof Error && error.message ? error.message : "Failed to resolve conflict";
    store().setSyncError(text);
    throw error;
  }
}
