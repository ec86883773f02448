import { create } from "zustand";

// The page's modal dialogs, one at a time. Knowing whether one is open lets
// keyboard shortcuts, tips and the checklist stay out of its way.
export type OpenDialog =
  | { kind: "settings"; tab?: string }
  | { kind: "templatePicker" }
  | { kind: "saveTemplate"; boardId: string; boardName: string }
  | { kind: "shortcuts" }
  | { kind: "export" }
  | { kind: "signIn"; tab?: "signin" | "signup" };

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
  return useDialogStore.getState().open !== null || document.querySelector('[role="dialog"][aria-modal="true"]') !== null;
}
