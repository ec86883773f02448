import { create } from "zustand";
import { invoke } from "../bridge";
import { getErrorMessage } from "../errors/errorMessage";
import { notifications } from "../notifications/notifications";

// What the user is told when a board, or the list of boards, cannot be
// read: the reason as the native side gave it, that nothing was changed, and
// where the file lives so it can be put right.

export const BOARD_OPEN_FAILED_TOAST = "board-open-failed";

let dataFolder: Promise<string | null> | null = null;

/** Quenza's data folder as the native side reports it; null when it cannot say. */
export function dataFolderPath(): Promise<string | null> {
  dataFolder ??= invoke<{ path: string }>("get_data_location")
    .then((answer) => (typeof answer?.path === "string" && answer.path !== "" ? answer.path : null))
    .catch(() => {
      dataFolder = null;
      return null;
    });
  return dataFolder;
}

/** The folder that holds boards.json and the boards folder. */
export function boardsRootText(folder: string | null): string {
  return folder ? `${folder.replace(/\/+$/, "")}/local` : "the “local” folder of Quenza's data folder";
}

export function failureText(error: unknown): string {
  const text = getErrorMessage(error, "").trim();
  return text || "The file could not be read.";
}

export interface OpenFailureContext {
  boardId: string;
  boardName: string | null;
  /** The board that stays on screen, if any. */
  stillShown: string | null;
}

export function boardOpenFailureMessage(error: unknown, context: OpenFailureContext, folder: string | null): string {
  const kept = context.stillShown ? ` “${context.stillShown}” stays open.` : "";
  return (
    `${failureText(error)} Nothing was changed: Quenza left the board's file as it is.${kept} ` +
    `The file is board-${context.boardId}.json in ${boardsRootText(folder)}/boards. ` +
    "If you have a good copy of it (a backup, for example), put it in its place and open the board again."
  );
}

/** Shows why a board did not open; the notice stays until it is closed. */
export async function reportBoardOpenFailure(error: unknown, context: OpenFailureContext): Promise<void> {
  const folder = await dataFolderPath();
  const title = context.boardName ? `Couldn't open “${context.boardName}”` : "Couldn't open the board";
  notifications.notify({ type: "error", title, message: boardOpenFailureMessage(error, context, folder), id: BOARD_OPEN_FAILED_TOAST });
}

export interface BoardsListProblem {
  reason: string;
  folder: string | null;
}

interface BoardsListProblemState {
  problem: BoardsListProblem | null;
  set(problem: BoardsListProblem | null): void;
}

/** Set while the boards list cannot be read: the sidebar shows it in place of the boards. */
export const useBoardsListProblemStore = create<BoardsListProblemState>()((set) => ({
  problem: null,
  set(problem) {
    set({ problem });
  },
}));

export async function reportBoardsListFailure(error: unknown): Promise<void> {
  const reason = failureText(error);
  useBoardsListProblemStore.getState().set({ reason, folder: null });
  const folder = await dataFolderPath();
  if (useBoardsListProblemStore.getState().problem?.reason === reason) useBoardsListProblemStore.getState().set({ reason, folder });
}

export function clearBoardsListFailure(): void {
  if (useBoardsListProblemStore.getState().problem) useBoardsListProblemStore.getState().set(null);
}

/** For tests. */
export function resetLoadProblems(): void {
  dataFolder = null;
  useBoardsListProblemStore.setState({ problem: null });
}
