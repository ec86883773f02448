import { useAuthStore, useSessionRefreshStore, type AuthStatus } from "../auth/authStore";
import { useSyncStore } from "../sync/syncStore";
import { runSignInSync } from "./syncRuns";

/**
 * Syncs once after each sign-in or recovered session: when the status turns
 * "authenticated", or a session that waited for its token refresh gets it.
 * Answers the stop.
 */
export function startSyncAfterSignIn(): () => void {
  let status: AuthStatus = useAuthStore.getState().status;
  let needsRefresh = useSessionRefreshStore.getState().needsRefresh;

  const follow = () => {
    const nextStatus = useAuthStore.getState().status;
    const nextNeedsRefresh = useSessionRefreshStore.getState().needsRefresh;
    if (nextStatus === status && nextNeedsRefresh === needsRefresh) return;
    console.info(`[useSyncAfterLogin] status transition: ${status} -> ${nextStatus}`);
    const statusChanged = nextStatus !== status;
    const refreshed = needsRefresh && !nextNeedsRefresh;
    status = nextStatus;
    needsRefresh = nextNeedsRefresh;
    if (nextStatus === "authenticated" && (statusChanged || refreshed) && !useSyncStore.getState().isSyncing) void runSignInSync();
  };

  const stopAuth = useAuthStore.subscribe(follow);
  const stopRefresh = useSessionRefreshStore.subscribe(follow);
  // Already signed in when this starts (the session check ran first).
  if (status === "authenticated" && !useSyncStore.getState().isSyncing) void runSignInSync();
  return () => {
    stopAuth();
    stopRefresh();
  };
}
