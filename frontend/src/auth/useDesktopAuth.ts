import { useEffect, useRef } from "react";
import { useAppStore } from "../boards/appStore";
import { useBoardHistoryStore } from "../boards/boardHistoryStore";
import { refreshBoardList } from "../boards/boardOperations";
import { useBoardStore } from "../boards/boardStore";
import { invoke, listen, type CommandArgs, type UnlistenFn } from "../bridge";
import { notify } from "../notifications/notifications";
import { useSettingsStore } from "../settings/settingsStore";
import { useSyncStore } from "../sync/syncStore";
import { makeProfile, makeSession, useAuthStore, useSessionRefreshStore } from "./authStore";
import { oauthFailureText } from "./authTexts";

// The account operations of the page. The native core does the work and
// keeps the tokens; this decides when to call it and which state to reset.

interface SessionAnswer {
  userId: string;
  expiresAt: string;
  email: string;
}
interface StatusAnswer {
  isAuthenticated: boolean;
  userId?: string;
  email?: string;
  needsRefresh: boolean;
}
interface LocalBoardsAnswer {
  hasLocalBoards?: boolean;
  hasPendingSyncOperations?: boolean;
}
export interface AuthResult {
  success: boolean;
  error?: string;
  requiresEmailConfirmation?: boolean;
  email?: string;
  message?: string;
}

function messageOf(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error && e.message) return e.message;
  return "An error occurred";
}

async function claimLocalBoards(userId: string): Promise<boolean> {
  const check = await invoke<LocalBoardsAnswer>("check_local_boards");
  if (check?.hasLocalBoards === true || check?.hasPendingSyncOperations === true) {
    await invoke("claim_local_boards", { userId });
    return true;
  }
  return false;
}

async function finishSignIn(answer: SessionAnswer, label: string): Promise<void> {
  try {
    await claimLocalBoards(answer.userId);
  } catch (e) {
    console.warn("[useDesktopAuth] Failed to claim local boards:", e);
  }
  useSessionRefreshStore.getState().setNeedsRefresh(false);
  const auth = useAuthStore.getState();
  auth.setSession(makeSession(answer.userId, answer.expiresAt ?? ""));
  auth.setProfile(makeProfile(answer.userId, answer.email ?? ""));
  useAppStore.getState().setLastActiveBoardId(null);
  await refreshBoardList(`useDesktopAuth ${label}`);
}

async function guarded(label: string, work: () => Promise<AuthResult>): Promise<AuthResult> {
  const auth = useAuthStore.getState();
  auth.setLoading(true);
  auth.setError(null);
  try {
    return await work();
  } catch (e) {
    const error = messageOf(e);
    useAuthStore.getState().setError(error);
    console.error(`[useDesktopAuth] ${label} failed:`, e);
    return { success: false, error };
  } finally {
    useAuthStore.getState().setLoading(false);
  }
}

export function signIn(email: string, password: string): Promise<AuthResult> {
  return guarded("sign_in", async () => {
    const answer = await invoke<SessionAnswer>("sign_in", { email, password });
    await finishSignIn(answer, "sign_in");
    return { success: true };
  });
}

export function signUp(email: string, password: string): Promise<AuthResult> {
  return guarded("sign_up", async () => {
    const answer = await invoke<{ status: string; session?: SessionAnswer; email?: string }>("sign_up", { email, password });
    if (answer.status === "confirmationRequired") return { success: true, requiresEmailConfirmation: true, email: answer.email };
    await finishSignIn(answer.session!, "sign_up");
    return { success: true };
  });
}

async function oauthCall(args: CommandArgs<"sign_in_with_oauth">): Promise<{ answer?: SessionAnswer; result?: AuthResult }> {
  try {
    return { answer: await invoke<SessionAnswer>("sign_in_with_oauth", args) };
  } catch (e) {
    const text = oauthFailureText(messageOf(e));
    return { result: text === null ? { success: false } : { success: false, error: text } };
  }
}

export async function signInWithOAuth(provider: string): Promise<AuthResult> {
  useAuthStore.getState().setError(null);
  const { answer, result } = await oauthCall({ provider });
  if (result) {
    if (result.error) {
      useAuthStore.getState().setError(result.error);
      console.error("[useDesktopAuth] sign_in_with_oauth failed:", result.error);
    }
    return result;
  }
  useAuthStore.getState().setLoading(true);
  try {
    await finishSignIn(answer!, "sign_in_with_oauth");
  } finally {
    useAuthStore.getState().setLoading(false);
  }
  return { success: true };
}

export async function reauthenticateWithOAuth(provider: string): Promise<AuthResult> {
  const auth = useAuthStore.getState();
  if (!auth.isAuthenticated() || !auth.session) return { success: false, error: "Sign in first to confirm with a provider." };
  const { result } = await oauthCall({ provider, expectedUserId: auth.session.userId });
  return result ?? { success: true };
}

export async function cancelOAuthSignIn(): Promise<void> {
  try {
    await invoke("cancel_oauth_sign_in");
  } catch (e) {
    console.warn("[useDesktopAuth] cancel_oauth_sign_in failed:", e);
  }
}

export async function resetPassword(email: string): Promise<AuthResult> {
  try {
    await invoke("reset_password", { email });
    return { success: true, message: "If an account exists with this email, a password reset link has been sent." };
  } catch {
    return { success: false, error: "Could not send the password reset email. Please try again." };
  }
}

export interface SignOutCheck {
  requiresConfirmation: boolean;
  /** Boards of other accounts on this device: signing out removes them. */
  sharedBoards: number;
  /** Of those, the ones with changes not yet synced, which are lost. */
  unsyncedSharedBoards: number;
}

/**
 * Whether signing out needs the confirmation dialog first: once this account
 * has synced (the sync store's last sync time, or the one the native sync
 * state records), and whenever a board shared with the user holds changes
 * that were never synced, since signing out removes those boards.
 */
export async function requestSignOut(): Promise<SignOutCheck> {
  let synced = useSyncStore.getState().hasSyncHistory();
  if (!synced) {
    try {
      const state = await invoke<{ lastSyncAt?: string | null }>("get_sync_state");
      synced = typeof state?.lastSyncAt === "string" && state.lastSyncAt !== "";
    } catch (e) {
      // Unknown sync history: ask rather than risk the shared boards.
      console.warn("[useDesktopAuth] get_sync_state failed before sign-out:", e);
      synced = true;
    }
  }
  const me = useAuthStore.getState().session?.userId;
  const app = useAppStore.getState();
  const shared = [...app.boards, ...app.templates].filter((b) => typeof b.userId === "string" && b.userId !== "" && b.userId !== me);
  const unsyncedSharedBoards = shared.filter((b) => b.synced !== true).length;
  return { requiresConfirmation: synced || unsyncedSharedBoards > 0, sharedBoards: shared.length, unsyncedSharedBoards };
}

let checkGeneration = 0;

/** The page's side of being signed out: every account-bound store emptied, the board list reloaded. */
async function resetSignedOutState(label: string): Promise<void> {
  useAuthStore.getState().clearAuth();
  const resets: (() => void)[] = [
    () => useBoardStore.getState().clearBoard(),
    () => useAppStore.getState().setBoards([]),
    () => useAppStore.getState().setLastActiveBoardId(null),
    () => useSyncStore.getState().resetSync(),
    () => useBoardHistoryStore.getState().clear(),
    () => useSettingsStore.getState().resetAfterSignOut(),
    () => useSessionRefreshStore.getState().setNeedsRefresh(false),
  ];
  for (const reset of resets) {
    try {
      reset();
    } catch (e) {
      console.warn("[useDesktopAuth] Store clear failed:", e);
    }
  }
  await refreshBoardList(label);
}

export async function signOut(): Promise<void> {
  const auth = useAuthStore.getState();
  auth.setLoading(true);
  auth.setError(null);
  try {
    useBoardStore.getState().clearBoard();
  } catch (e) {
    console.warn("[useDesktopAuth] Pre-sign-out board clear failed:", e);
  }
  try {
    await invoke("sign_out");
  } catch (e) {
    useAuthStore.getState().setError(messageOf(e));
    console.error("[useDesktopAuth] sign_out failed:", e);
  }
  await resetSignedOutState("useDesktopAuth sign-out");
  useAuthStore.getState().setLoading(false);
}

/**
 * What the account state does when the native side says the session changed
 * ("auth-token-changed"): a new token means a session that waited for a
 * refresh is whole again; the session ending while the page still shows the
 * user signed in (the server refused the refresh) signs the page out, since
 * the native side has already moved the user's boards to this device's local
 * folder. The page's own sign-in and sign-out finish themselves.
 */
export async function onAuthTokenChanged(payload: unknown): Promise<void> {
  const signedIn = (payload as { signed_in?: unknown } | null)?.signed_in;
  if (typeof signedIn !== "boolean") return;
  const auth = useAuthStore.getState();
  if (auth.isLoading || auth.status !== "authenticated") return;
  if (signedIn) {
    useSessionRefreshStore.getState().setNeedsRefresh(false);
    return;
  }
  ++checkGeneration;  // a start-up check still running must not sign the page back in
  notify({ type: "warning", title: "Your session has expired. Please sign in again.", duration: 5000 });
  await resetSignedOutState("useDesktopAuth session-ended");
}

/** Keeps the account state in step with "auth-token-changed" while the page is up. */
export function useAuthTokenChanges(): void {
  useEffect(() => {
    let stop: UnlistenFn | null = null;
    let left = false;
    listen<unknown>("auth-token-changed", (e) => {
      onAuthTokenChanged(e.payload).catch((err) => console.warn("[useDesktopAuth] auth-token-changed failed:", err));
    })
      .then((unlisten) => {
        if (left) void unlisten().catch(() => {});
        else stop = unlisten;
      })
      .catch((e) => console.warn("[useDesktopAuth] Could not listen for auth-token-changed:", e));
    return () => {
      left = true;
      if (stop) void stop().catch(() => {});
    };
  }, []);
}

let errorTimer: ReturnType<typeof setTimeout> | undefined;

function bridgeMissing(text: string): boolean {
  return text.includes("not a function") || text.includes("window.__QUENZA__");
}

/** The start-up check of the stored session, with the claim of boards made while signed out. */
export async function checkAuthStatus(): Promise<void> {
  const generation = ++checkGeneration;
  const current = () => generation === checkGeneration;
  const auth = useAuthStore.getState();
  auth.setLoading(true);
  auth.setError(null);
  try {
    const status = await invoke<StatusAnswer>("get_auth_status");
    if (!current()) return;
    if (status.isAuthenticated && status.userId && status.email !== undefined) {
      try {
        if (await claimLocalBoards(status.userId)) await refreshBoardList("useDesktopAuth claim-on-startup");
      } catch (e) {
        console.warn("[useDesktopAuth] Failed to claim local boards on startup:", e);
      }
      if (!current()) return;
      const a = useAuthStore.getState();
      a.setSession(makeSession(status.userId, ""));
      a.setProfile(makeProfile(status.userId, status.email));
      useSessionRefreshStore.getState().setNeedsRefresh(status.needsRefresh);
    } else {
      useSessionRefreshStore.getState().setNeedsRefresh(false);
      const a = useAuthStore.getState();
      a.setSession(null);
      a.setProfile(null);
    }
  } catch (e) {
    if (!current()) return;
    useAuthStore.getState().setStatus("unauthenticated");
    console.error("[useDesktopAuth] checkAuthStatus failed:", e);
    const text = messageOf(e);
    if (!bridgeMissing(text)) {
      notify({ type: "warning", title: "Your session has expired. Please sign in again.", duration: 5000 });
      useAuthStore.getState().setError(text);
      clearTimeout(errorTimer);
      errorTimer = setTimeout(() => {
        if (current()) useAuthStore.getState().setError(null);
      }, 5000);
    }
  } finally {
    if (current()) useAuthStore.getState().setLoading(false);
  }
}

export function useDesktopAuth() {
  const status = useAuthStore((s) => s.status);
  const session = useAuthStore((s) => s.session);
  const isLoading = useAuthStore((s) => s.isLoading);
  const email = useAuthStore((s) => s.profile?.email ?? null);
  const error = useAuthStore((s) => s.error);
  return {
    isAuthenticated: status === "authenticated" && session !== null,
    isLoading,
    email,
    error,
    signIn,
    signUp,
    signInWithOAuth,
    reauthenticateWithOAuth,
    cancelOAuthSignIn,
    resetPassword,
    signOut,
    requestSignOut,
    checkAuthStatus,
    clearError: () => useAuthStore.getState().setError(null),
  };
}

/** While a session waits for a refresh: re-check every minute and when the network returns. */
export function useStaleSessionRecovery(): void {
  const needsRefresh = useSessionRefreshStore((s) => s.needsRefresh);
  const signedIn = useAuthStore((s) => s.status === "authenticated");
  const running = useRef(false);
  useEffect(() => {
    if (!needsRefresh || !signedIn) return;
    const retry = async () => {
      if (running.current) return;
      running.current = true;
      try {
        const status = await invoke<StatusAnswer>("get_auth_status");
        if (!status.needsRefresh) await checkAuthStatus();
      } catch (e) {
        console.warn("[useStaleSessionRecovery] refresh retry failed:", e);
      } finally {
        running.current = false;
      }
    };
    const timer = setInterval(() => void retry(), 60_000);
    window.addEventListener("online", retry);
    return () => {
      clearInterval(timer);
      window.removeEventListener("online", retry);
    };
  }, [needsRefresh, signedIn]);
}
