import { create } from "zustand";

// Whether the realtime channel is connected, as the periodic pull needs to
// know: while it is, remote changes arrive by themselves and the pull stays
// quiet. Whatever runs the realtime client sets it.
export interface RealtimeConnectionState {
  connected: boolean;
  setConnected(connected: boolean): void;
}

export const useRealtimeConnection = create<RealtimeConnectionState>()((set) => ({
  connected: false,
  setConnected: (connected) => set({ connected }),
}));

export function isRealtimeConnected(): boolean {
  return useRealtimeConnection.getState().connected;
}
