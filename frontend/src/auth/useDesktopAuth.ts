import { useEffect, useRef } from "react";
import { useAppStore } from "../boards/appStore";
import { useBoardHistoryStore } from "../boards/boardHistoryStore";
import { refreshBoardList } from "../boards/boardOperations";
import { useBoardStore } from "../boards/boardStore";
import { invoke, type CommandArgs } from "../bridge";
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

/** Whether signing out needs the confirmation dialog first. */
export function requestSignOut(): { requiresConfirmation: boolean } {
  // The sync store gains its last sync time with the cloud sync.
  const sync = useSyncStore.getState() as { lastSyncTime?: number | null };
  return { requiresConfirmation: sync.lastSyncTime != null };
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
  useAuthStore.getState().clearAuth();
  const resets: (() => void)[] = [
    () => useBoardStore.getState().clearBoard(),
    () => useAppStore.getState().setBoards([]),
    () => useAppStore.getState().setLastActiveBoardId(null),
    () => useBoardHistoryStore.getState().clear(),
    () => useSettingsStore.getState().resetToDefaults(),
    () => useSessionRefreshStore.getState().setNeedsRefresh(false),
  ];
  for (const reset of resets) {
    try {
      reset();
    } catch (e) {
      console.warn("[useDesktopAuth] Store clear failed:", e);
    }
  }
  await refreshBoardList("useDesktopAuth sign-out");
  useAuthStore.getState().setLoading(false);
}

let checkGeneration = 0;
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
