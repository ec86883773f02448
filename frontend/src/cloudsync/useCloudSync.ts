import { useEffect } from "react";
import { startOfflineQueue } from "../offline/offlineQueue";
import { startAutoSync } from "./autoSync";
import { startLiveCatchUp } from "./liveCatchUp";
import { startPeriodicPull } from "./periodicPull";
import { startSyncAfterSignIn } from "./signInSync";
import { runFullSync } from "./syncRuns";
import { followConflicts } from "./conflictFollowUp";
import { followAuthTokenChanges, followSyncConflicts, followSyncProgress } from "./syncEvents";

/** Starts every sync trigger of the page for as long as the caller is mounted. */
export function useCloudSync(): void {
  useEffect(() => {
    const stops = [
      startOfflineQueue({ catchUp: () => void runFullSync("useAutoSyncDesktop") }),
      followSyncProgress(),
      followSyncConflicts(),
      followConflicts(),
      followAuthTokenChanges(),
      startSyncAfterSignIn(),
      startAutoSync(),
      startPeriodicPull(),
      startLiveCatchUp(),
    ];
    return () => {
      for (const stop of stops) stop();
    };
  }, []);
}
