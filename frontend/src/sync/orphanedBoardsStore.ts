import { create } from "zustand";

// Boards the last sync reported as deleted in the cloud but kept here; the
// board list marks them.
export interface OrphanedBoardsState {
  ids: ReadonlySet<string>;
  setOrphanedBoardIds(ids: Iterable<string>): void;
  removeOrphanedBoardId(id: string): void;
  isOrphaned(id: string): boolean;
  clear(): void;
}

const EMPTY: ReadonlySet<string> = new Set();

export const useOrphanedBoardsStore = create<OrphanedBoardsState>()((set, get) => ({
  ids: EMPTY,
  setOrphanedBoardIds: (ids) => set({ ids: new Set(ids) }),
  removeOrphanedBoardId: (id) => {
    if (!get().ids.has(id)) return;
    const next = new Set(get().ids);
    next.delete(id);
    set({ ids: next });
  },
  isOrphaned: (id) => get().ids.has(id),
  clear: () => set({ ids: EMPTY }),
}));
