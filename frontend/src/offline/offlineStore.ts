import { create } from "zustand";

// What the page knows of the offline queue: whether the cloud is taken to
// be out of reach, how many operations wait in the queue on disk, and
// whether they are being sent.

export interface OfflineState {
  /** False from a failure to reach the cloud until the next contact. */
  online: boolean;
  /** Operations in the queue not yet sent (waiting, being sent, or failed and waiting for a retry). */
  waiting: number;
  draining: boolean;
  setOnline(online: boolean): void;
  setWaiting(waiting: number): void;
  setDraining(draining: boolean): void;
  reset(): void;
}

export const useOfflineStore = create<OfflineState>()((set) => ({
  online: true,
  waiting: 0,
  draining: false,
  setOnline: (online) => set({ online }),
  setWaiting: (waiting) => set({ waiting }),
  setDraining: (draining) => set({ draining }),
  reset: () => set({ online: true, waiting: 0, draining: false }),
}));

export function isOffline(): boolean {
  return !useOfflineStore.getState().online;
}
