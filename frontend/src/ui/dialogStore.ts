import { create } from "zustand";

// The page's modal dialogs, one at a time. Knowing whether one is open lets
// keyboard shortcuts, tips and the checklist stay out of its way.
export type OpenDialog =
  | { kind: "settings"; tab?: string }
  | { kind: "templatePicker" }
  | { kind: "saveTemplate"; boardId: string; boardName: string }
  | { kind: "shortcuts" }
  | { kind: "export" }
  | { kind: "signIn"; tab?: "signin" | "signup" }
  | { kind: "versionHistory"; boardId: string; boardName: string }
  | { kind: "feedback"; prefill?: { category?: "bug" | "feature" | "question" | "other"; message?: string } }
  /** `boardId` is the board's cloud id (its own id before it is synced); `synced` says it has a cloud id. */
  | { kind: "share"; boardId: string; boardName: string; synced: boolean }
  | { kind: "team" };

export interface DialogState {
  open: OpenDialog | null;
  /** When the last dialog closed, for the short grace periods after it. */
  closedAt: number;
  show(dialog: OpenDialog): void;
  close(): void;
}

export const useDialogStore = create<DialogState>()((set) => ({
  open: null,
  closedAt: 0,
  show(dialog) {
    set({ open: dialog });
  },
  close() {
    set({ open: null, closedAt: Date.now() });
  },
}));

export function isModalOpen(): boolean {
  return useDialogStore.getState().open !== null || useOpenModals.getState().count > 0 || document.querySelector('[role="dialog"][aria-modal="true"]') !== null;
}

export interface OpenModalsState {
  /** How many modal dialogs are on screen, whoever opened them. */
  count: number;
  /** When the last of them closed, for the short grace periods after it. */
  closedAt: number;
  /** Counts one more open modal; the answer counts it closed again. */
  opened(): () => void;
}

export const useOpenModals = create<OpenModalsState>()((set) => ({
  count: 0,
  closedAt: 0,
  opened() {
    set((s) => ({ count: s.count + 1 }));
    let closed = false;
    return () => {
      if (closed) return;
      closed = true;
      set((s) => ({ count: Math.max(0, s.count - 1), closedAt: Date.now() }));
    };
  },
}));
