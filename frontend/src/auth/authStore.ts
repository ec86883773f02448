import { create } from "zustand";

// The account as the page knows it. Tokens stay in the native core: the
// session here never holds one.
export interface AuthSession {
  userId: string;
  accessToken: "";
  refreshToken: "";
  expiresAt: string;
}
export interface AuthProfile {
  userId: string;
  email: string;
  displayName: string;
}
export type AuthStatus = "unknown" | "authenticated" | "unauthenticated";

export interface AuthStoreState {
  status: AuthStatus;
  session: AuthSession | null;
  profile: AuthProfile | null;
  error: string | null;
  isLoading: boolean;
  setStatus(status: AuthStatus): void;
  setSession(session: AuthSession | null): void;
  setProfile(profile: AuthProfile | null): void;
  setError(error: string | null): void;
  setLoading(loading: boolean): void;
  clearAuth(): void;
  isAuthenticated(): boolean;
  isSessionExpired(): boolean;
}

export const useAuthStore = create<AuthStoreState>()((set, get) => ({
  status: "unknown",
  session: null,
  profile: null,
  error: null,
  isLoading: false,
  setStatus: (status) => set({ status }),
  setSession: (session) => set({ session, status: session ? "authenticated" : "unauthenticated" }),
  setProfile: (profile) => set({ profile }),
  setError: (error) => set({ error }),
  setLoading: (isLoading) => set({ isLoading }),
  clearAuth: () => set({ status: "unauthenticated", session: null, profile: null, error: null, isLoading: false }),
  isAuthenticated: () => get().status === "authenticated" && get().session !== null,
  isSessionExpired: () => {
    const s = get().session;
    if (!s) return true;
    const at = Date.parse(s.expiresAt);
    return Number.isNaN(at) ? false : Date.now() >= at - 300_000;
  },
}));

export interface SessionRefreshState {
  needsRefresh: boolean;
  setNeedsRefresh(value: boolean): void;
}
export const useSessionRefreshStore = create<SessionRefreshState>()((set) => ({
  needsRefresh: false,
  setNeedsRefresh: (needsRefresh) => set({ needsRefresh }),
}));

export function makeSession(userId: string, expiresAt: string): AuthSession {
  return { userId, accessToken: "", refreshToken: "", expiresAt };
}
export function makeProfile(userId: string, email: string): AuthProfile {
  return { userId, email, displayName: email.split("@")[0] ?? "" };
}
