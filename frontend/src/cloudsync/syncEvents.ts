import { useAuthStore } from "../auth/authStore";
import { checkAuthStatus } from "../auth/useDesktopAuth";
import { useAppStore } from "../boards/appStore";
import { listen, subscribeLate } from "../bridge";
import { readSyncConflictsEvent, readSyncProgress, SYNC_CONFLICTS_EVENT } from "../sync/syncResult";
import { useSyncStore } from "../sync/syncStore";

/** Follows the native "sync-progress" events into the store for the life of the page. Answers the stop. */
export function followSyncProgress(): () => void {
  return subscribeLate(
    () =>
      listen<unknown>("sync-progress", (event) => {
        const progress = readSyncProgress(event.payload);
        if (!progress) return;
        const store = useSyncStore.getState();
        if (progress.phase === "complete") {
          store.updateSyncProgress(null, 0, 0, null);
          return;
        }
        const name = progress.currentItem ? (useAppStore.getState().boards.find((b) => b.id === progress.currentItem)?.name ?? null) : null;
        store.updateSyncProgress(progress.phase, progress.current, progress.total, name);
      }),
    (error) => console.warn("[useSyncAfterLogin] Failed to setup progress listener:", error),
  );
}

/**
 * Follows the conflicts of syncs the page did not start and so never reads
 * the answer of (the pull a realtime notice falls back on): they join the
 * list like any other. Answers the stop.
 */
export function followSyncConflicts(): () => void {
  return subscribeLate(
    () =>
      listen<unknown>(SYNC_CONFLICTS_EVENT, (event) => {
        const conflicts = readSyncConflictsEvent(event.payload);
        if (conflicts) useSyncStore.getState().addConflicts(conflicts);
        else console.warn(`[${SYNC_CONFLICTS_EVENT}] Unreadable payload`, event.payload);
      }),
    (error) => console.warn(`[${SYNC_CONFLICTS_EVENT}] Failed to listen:`, error),
  );
}

/** How long a session change waits for the page's own sign-in or sign-out to finish first. */
export const SESSION_CHANGE_SETTLE_MS = 1_000;

/**
 * The native side says a session began ("auth-token-changed" with
 * `signed_in` true) while the page still shows nobody signed in: a sign-in
 * the page did not make itself. A moment later, unless the page's own
 * sign-in has caught up by then, the session is checked again, and the new
 * sign-in starts its sync. Everything else this event means is the
 * account's own business (see `useAuthTokenChanges`). Answers the stop.
 */
export function followAuthTokenChanges(): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const unseenSignIn = () => {
    const auth = useAuthStore.getState();
    return !auth.isLoading && auth.status !== "authenticated";
  };
  const stop = subscribeLate(
    () =>
      listen<{ signed_in?: unknown } | null>("auth-token-changed", (event) => {
        const signedIn = event.payload?.signed_in;
        if (signedIn !== true || !unseenSignIn()) return;
        clearTimeout(timer);
        timer = setTimeout(() => {
          timer = undefined;
          if (unseenSignIn()) checkAuthStatus().catch((e) => console.warn("[auth-token-changed] Session check failed:", e));
        }, SESSION_CHANGE_SETTLE_MS);
      }),
    (error) => console.warn("[auth-token-changed] Failed to listen:", error),
  );
  return () => {
    clearTimeout(timer);
    stop();
  };
}
