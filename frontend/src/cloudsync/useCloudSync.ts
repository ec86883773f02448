import { useEffect } from "react";
import type { RealtimeAdapter } from "../adapters";
import { useRealtimeConnection } from "../sync/realtimeConnection";
import { startAutoSync } from "./autoSync";
import { startPeriodicPull } from "./periodicPull";
import { startSyncAfterSignIn } from "./signInSync";
import { followAuthTokenChanges, followSyncProgress } from "./syncEvents";

/** Starts every sync trigger of the page for as long as the caller is mounted. */
export function useCloudSync(realtime: RealtimeAdapter): void {
  useEffect(() => {
    const stops = [
      followSyncProgress(),
      followAuthTokenChanges(),
      startSyncAfterSignIn(),
      startAutoSync(),
      startPeriodicPull(),
      realtime.onStatus((status) => useRealtimeConnection.getState().setConnected(status === "connected")),
    ];
    return () => {
      for (const stop of stops) stop();
    };
  }, [realtime]);
}
