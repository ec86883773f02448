import { create } from "zustand";

// Where each board's automatic re-publish stands, for the panel's status
// line. Only the boards set most recently are kept.

export type RepublishPhase = "pending" | "updating" | "updated" | "failed";

export interface RepublishStatus {
  phase: RepublishPhase;
  at: number;
  reason?: string;
}

export const REPUBLISH_STATUS_LIMIT = 32;

export interface RepublishStoreState {
  /** Insertion order is recency: the last key was set last. */
  statuses: Readonly<Record<string, RepublishStatus>>;
  set(boardId: string, phase: RepublishPhase, reason?: string): void;
  clear(boardId: string): void;
  reset(): void;
}

export const useRepublishStore = create<RepublishStoreState>()((set) => ({
  statuses: {},
  set(boardId, phase, reason) {
    set((s) => {
      const entries = Object.entries(s.statuses).filter(([id]) => id !== boardId);
      entries.push([boardId, reason === undefined ? { phase, at: Date.now() } : { phase, at: Date.now(), reason }]);
      return { statuses: Object.fromEntries(entries.slice(-REPUBLISH_STATUS_LIMIT)) };
    });
  },
  clear(boardId) {
    set((s) => {
      if (!(boardId in s.statuses)) return s;
      const { [boardId]: _dropped, ...rest } = s.statuses;
      return { statuses: rest };
    });
  },
  reset() {
    set({ statuses: {} });
  },
}));
