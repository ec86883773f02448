import type { RealtimeAdapter, RealtimeStatus } from "./types";

/**
 * Stands in for the realtime adapter until the realtime client runs over the
 * native socket commands: it never connects, so every subscription is inert
 * and the status stays "disconnected". Periodic pulls therefore remain the
 * way remote changes arrive.
 */
export function createDisconnectedRealtimeAdapter(): RealtimeAdapter {
  const status: RealtimeStatus = "disconnected";
  const noop = () => {};
  return {
    subscribeToBoards: () => noop,
    subscribeToBoardsInList: () => noop,
    subscribeToElements: () => noop,
    onStatus(listener) {
      listener(status);
      return noop;
    },
    destroy: noop,
  };
}
