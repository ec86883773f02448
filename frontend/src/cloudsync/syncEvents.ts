import { useAuthStore } from "../auth/authStore";
import { checkAuthStatus } from "../auth/useDesktopAuth";
import { useAppStore } from "../boards/appStore";
import { listen, subscribeLate } from "../bridge";
import { readSyncProgress } from "../sync/syncResult";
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

/** How long a session change waits for the page's own sign-in or sign-out to finish first. */
export const SESSION_CHANGE_SETTLE_MS = 1_000;

/**
 * The native side says the session changed ("auth-token-changed"). When the
 * page's idea of the account still differs a moment later (a sign-in or
 * sign-out the page did not make itself), the session is checked again, and
 * a new sign-in then starts its sync. Token refreshes of the same session
 * change nothing. Answers the stop.
 */
export function followAuthTokenChanges(): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const differs = (signedIn: boolean) => {
    const auth = useAuthStore.getState();
    return !auth.isLoading && signedIn !== (auth.status === "authenticated");
  };
  const stop = subscribeLate(
    () =>
      listen<{ signed_in?: unknown } | null>("auth-token-changed", (event) => {
        const signedIn = event.payload?.signed_in;
        if (typeof signedIn !== "boolean" || !differs(signedIn)) return;
        clearTimeout(timer);
        timer = setTimeout(() => {
          timer = undefined;
          if (differs(signedIn)) checkAuthStatus().catch((e) => console.warn("[auth-token-changed] Session check failed:", e));
        }, SESSION_CHANGE_SETTLE_MS);
      }),
    (error) => console.warn("[auth-token-changed] Failed to listen:", error),
  );
  return () => {
    clearTimeout(timer);
    stop();
  };
}
