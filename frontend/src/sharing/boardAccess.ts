import { useAuthStore } from "../auth/authStore";
import { setBoardAccessRule, useBoardStore, type SharedBoardAccess } from "../boards/boardStore";
import type { Board } from "../storage/types";
import type { SharedWithMeBoard } from "./readers";
import { useSharedWithMeStore } from "./sharedWithMeStore";

// One rule for every board another account shared with the user, wherever
// it is opened (the board list, "Shared with me", a reload after a sync): a
// share to edit opens editable and is saved and pushed as any board; a share
// to view opens read-only. The access comes from the list of boards shared
// with the user, which names the share of each board.

/** The share row of a board, by its cloud id (a pulled copy keeps the owner's id). */
export function shareOf(board: Pick<Board, "id" | "cloudId">, shared: readonly SharedWithMeBoard[]): SharedWithMeBoard | undefined {
  const cloudId = board.cloudId ?? board.id;
  return shared.find((row) => row.boardId === cloudId || row.boardId === board.id);
}

/** The access a share row grants to this computer's copy of its board. */
export function accessOfShare(row: Pick<SharedWithMeBoard, "accessLevel" | "ownerEmail">): SharedBoardAccess {
  return { accessLevel: row.accessLevel, ownerEmail: row.ownerEmail ?? null, readOnly: row.accessLevel !== "edit", fromCloud: false };
}

/**
 * The access of a board on this computer: null for the user's own boards
 * and for boards of others that no share names (team boards, whose members
 * may all edit them), else what its share grants.
 */
export function boardAccess(board: Board, me: string | null, shared: readonly SharedWithMeBoard[]): SharedBoardAccess | null {
  if (!board.userId || me === null || board.userId === me) return null;
  const row = shareOf(board, shared);
  return row ? accessOfShare(row) : null;
}

function sameAccess(a: SharedBoardAccess | null, b: SharedBoardAccess | null): boolean {
  if (a === null || b === null) return a === b;
  return a.accessLevel === b.accessLevel && a.ownerEmail === b.ownerEmail && a.readOnly === b.readOnly && (a.fromCloud ?? false) === (b.fromCloud ?? false);
}

const currentRule = (board: Board) => boardAccess(board, useAuthStore.getState().session?.userId ?? null, useSharedWithMeStore.getState().boards);

/**
 * The open board is judged again when the list of shares arrives or
 * changes (it is fetched after sign-in, so a board opened at start learns
 * its share a moment later). A view from the cloud keeps what it was opened with.
 */
function judgeOpenBoard(): void {
  const s = useBoardStore.getState();
  if (!s.currentBoard || s.sharedBoardAccess?.fromCloud) return;
  const next = currentRule(s.currentBoard);
  if (!sameAccess(next, s.sharedBoardAccess)) s.setSharedBoardAccess(next);
}

let installed = false;
export function installSharedBoardAccess(): void {
  if (installed) return;
  installed = true;
  setBoardAccessRule(currentRule);
  useSharedWithMeStore.subscribe((state, previous) => {
    if (state.boards !== previous.boards) judgeOpenBoard();
  });
}

installSharedBoardAccess();
