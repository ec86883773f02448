import { create } from "zustand";
import { CommandError } from "../bridge";
import { errorCode, getErrorMessage } from "../errors/errorMessage";

// What the page knows about the open board's writes: whether it holds
// changes that are not on disk yet, and, when its saves fail, why and when
// the next try comes. A board whose saves fail must never look saved.

export interface SaveProblem {
  boardId: string;
  boardName: string;
  /** The failure as the native side (or the page) worded it. */
  reason: string;
  /** The stable code of its cause ("DISK_FULL", "READ_ONLY"...), or null when it has none. */
  code?: string | null;
  /** Failed saves in a row. */
  failures: number;
  /** When the next automatic try starts (ms since the epoch), or null when none is planned. */
  retryAt: number | null;
}

export interface SaveProblemState {
  problem: SaveProblem | null;
  /** The open board has changes that are not written yet (waiting, being written or failed). */
  unsaved: boolean;
  reportFailure(problem: SaveProblem): void;
  /** A save of `boardId` worked; answers whether it ended a run of failures. */
  reportSaved(boardId: string): boolean;
  setUnsaved(unsaved: boolean): void;
  clear(): void;
}

export const useSaveProblemStore = create<SaveProblemState>()((set, get) => ({
  problem: null,
  unsaved: false,
  reportFailure(problem) {
    set({ problem, unsaved: true });
  },
  reportSaved(boardId) {
    const problem = get().problem;
    if (!problem || problem.boardId !== boardId) return false;
    set({ problem: null });
    return true;
  },
  setUnsaved(unsaved) {
    if (get().unsaved !== unsaved) set({ unsaved });
  },
  clear() {
    set({ problem: null, unsaved: false });
  },
}));

/** The back-off between automatic tries of a failed save: 2 s, doubling, at most 30 s. */
export function saveRetryDelay(failures: number): number {
  return Math.min(30_000, 2000 * 2 ** Math.max(0, failures - 1));
}

const loggedFailures = new WeakSet<object>();

/**
 * Whether a save failure is in the log already, so that the layers it passes
 * through on its way up act on it without logging it again: a command's
 * failure was logged where it came back (StorageService), the page's own by
 * the first layer that caught it (`noteFailureLogged`).
 */
export function isFailureLogged(error: unknown): boolean {
  if (typeof error === "string" || error instanceof CommandError) return true;
  return typeof error === "object" && error !== null && loggedFailures.has(error);
}

export function noteFailureLogged(error: unknown): void {
  if (typeof error === "object" && error !== null) loggedFailures.add(error);
}

/** The text a failure carries: native failures arrive as plain strings. */
export function saveFailureReason(error: unknown): string {
  const text = typeof error === "string" ? error : getErrorMessage(error);
  return text.trim() || "The board file could not be written.";
}

/** The stable code of a save failure's cause, or null. */
export function saveFailureCode(error: unknown): string | null {
  return errorCode(error);
}
