import { create } from "zustand";

/** A request (from F2) to rename one board in the header; consumed by that board's title. */
export const useRenameRequest = create<{ boardId: string | null; request(id: string | null): void }>()((set) => ({
  boardId: null,
  request(boardId) {
    set({ boardId });
  },
}));
