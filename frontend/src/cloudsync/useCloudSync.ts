import { useEffect } from "react";
import { startOfflineQueue } from "../offline/offlineQueue";
import { isRealtimeConnected, useRealtimeStatusStore } from "../realtime/realtimeStatusStore";
import { useRealtimeConnection } from "../sync/realtimeConnection";
import { startAutoSync } from "./autoSync";
import { startPeriodicPull } from "./periodicPull";
import { startSyncAfterSignIn } from "./signInSync";
import { runFullSync } from "./syncRuns";
import { followAuthTokenChanges, followSyncProgress } from "./syncEvents";

/** The periodic pull stays quiet while the realtime change channels are connected. */
function followRealtimeStatus(): () => void {
  const mirror = () => useRealtimeConnection.getState().setConnected(isRealtimeConnected());
  mirror();
  return useRealtimeStatusStore.subscribe(mirror);
}

/** Starts every sync trigger of the page for as long as the caller is mounted. */
export function useCloudSync(): void {
  useEffect(() => {
    const stops = [
      startOfflineQueue({ catchUp: () => void runFullSync("useAutoSyncDesktop") }),
      followSyncProgress(),
      followAuthTokenChanges(),
      startSyncAfterSignIn(),
      startAutoSync(),
      startPeriodicPull(),
      followRealtimeStatus(),
    ];
    return () => {
      for (const stop of stops) stop();
    };
  }, []);
}
