import { create } from "zustand";

// The counters the automatic sync reads; the sync itself comes with the
// cloud features. Board writes bump `pendingChanges` so a sync after them
// knows there is something to send.
export interface SyncStoreState {
  pendingChanges: number;
  pushedSyncCycles: number;
  incrementPendingChanges(): void;
}

export const useSyncStore = create<SyncStoreState>()((set, get) => ({
  pendingChanges: 0,
  pushedSyncCycles: 0,
  incrementPendingChanges() {
    set({ pendingChanges: get().pendingChanges + 1 });
  },
}));
