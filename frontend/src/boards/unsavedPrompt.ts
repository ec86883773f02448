import { create } from "zustand";

// The question put to the user when leaving a board (or closing the window)
// would lose changes that could not be written. One question at a time; a
// second ask while one is open gets the same answer.

export type LeaveKind = "switch" | "close";

export interface UnsavedQuestion {
  kind: LeaveKind;
  boardName: string;
  reason: string;
  /** The stable code of the failure's cause ("DISK_FULL", "READ_ONLY"...), or null when it has none. */
  code: string | null;
}

interface UnsavedPromptState {
  question: UnsavedQuestion | null;
  answer(leave: boolean): void;
}

let pending: { promise: Promise<boolean>; resolve(leave: boolean): void } | null = null;

export const useUnsavedPromptStore = create<UnsavedPromptState>()((set) => ({
  question: null,
  answer(leave) {
    const open = pending;
    pending = null;
    set({ question: null });
    open?.resolve(leave);
  },
}));

/** Asks whether to leave without saving; true to leave, false to stay. */
export function askLeaveUnsaved(question: UnsavedQuestion): Promise<boolean> {
  if (pending) return pending.promise;
  let resolve!: (leave: boolean) => void;
  const promise = new Promise<boolean>((r) => (resolve = r));
  pending = { promise, resolve };
  useUnsavedPromptStore.setState({ question });
  return promise;
}

/** The user chose to stay: whatever asked to leave stops without an error to show. */
export class StayedOnBoard extends Error {
  constructor() {
    super("Stayed on the board with unsaved changes");
    this.name = "StayedOnBoard";
  }
}

/** For tests. */
export function resetUnsavedPrompt(): void {
  pending = null;
  useUnsavedPromptStore.setState({ question: null });
}
