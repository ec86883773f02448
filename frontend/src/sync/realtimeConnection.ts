import { create } from "zustand";

// Whether the realtime channels bring remote changes by themselves, as the
// periodic pull needs to know: while they do, the pull stays quiet. Whatever
// runs the realtime client and the sync keeps it.
export interface RealtimeConnectionState {
  /** Every change channel is connected and a pull since it last came back has succeeded. */
  connected: boolean;
  /**
   * The channels were cut off and no sync has succeeded since: whatever
   * changed meanwhile may be missing here, so nothing may say "Synced".
   */
  stale: boolean;
  setConnected(connected: boolean): void;
  setStale(stale: boolean): void;
}

export const useRealtimeConnection = create<RealtimeConnectionState>()((set) => ({
  connected: false,
  stale: false,
  setConnected: (connected) => set({ connected }),
  setStale: (stale) => set({ stale }),
}));

export function isRealtimeConnected(): boolean {
  return useRealtimeConnection.getState().connected;
}
