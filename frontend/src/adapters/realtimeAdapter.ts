import type { RealtimeAdapter, RealtimeStatus } from "./types";

/**
 * The realtime adapter where there is no realtime client (page tests, a
 * build without cloud settings): it never connects, so every subscription is inert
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
    subscribeToAccess: () => noop,
    onStatus(listener) {
      listener(status);
      return noop;
    },
    onCoverage(listener) {
      listener(false);
      return noop;
    },
    onCollaborationStatus(listener) {
      listener("connected");
      return noop;
    },
    subscribeToPresence: () => noop,
    subscribeToBroadcast: () => noop,
    sendCursor: noop,
    sendSelection: noop,
    destroy: noop,
  };
}
