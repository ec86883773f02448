import { useAuthStore } from "../auth/authStore";
import { useOfflineStore } from "../offline/offlineStore";
import { useSyncStore } from "../sync/syncStore";
import { runFullSync } from "./syncRuns";

/** How long after the last change the automatic sync runs. */
export const AUTO_SYNC_DELAY_MS = 5_000;

/**
 * Runs a full sync 5 s after the last change. Every change of the counters,
 * of the running flag or of the sign-in state restarts the wait, so a burst
 * of saves leads to one sync after the last of them. Answers the stop.
 */
export function startAutoSync(): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const signedIn = () => useAuthStore.getState().status === "authenticated";
  const online = () => useOfflineStore.getState().online;
  let last = { pending: -1, cycles: -1, syncing: false, signedIn: false, online: true };

  const rearm = () => {
    const s = useSyncStore.getState();
    const now = { pending: s.pendingChanges, cycles: s.completedSyncCycles, syncing: s.isSyncing, signedIn: signedIn(), online: online() };
    if (
      now.pending === last.pending &&
      now.cycles === last.cycles &&
      now.syncing === last.syncing &&
      now.signedIn === last.signedIn &&
      now.online === last.online
    )
      return;
    last = now;
    clearTimeout(timer);
    timer = undefined;
    if (now.pending === 0 || now.syncing || !now.signedIn || !now.online) return;
    timer = setTimeout(() => {
      timer = undefined;
      void runFullSync("useAutoSyncDesktop");
    }, AUTO_SYNC_DELAY_MS);
  };

  const stopSync = useSyncStore.subscribe(rearm);
  const stopAuth = useAuthStore.subscribe(rearm);
  const stopOffline = useOfflineStore.subscribe(rearm);
  rearm();
  return () => {
    stopSync();
    stopAuth();
    stopOffline();
    clearTimeout(timer);
  };
}
