import { beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../boards/appStore";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { resetStores } from "../test/resetStores";
import { useAuthStore, useSessionRefreshStore } from "./authStore";
import { checkAuthStatus, signIn, signInWithOAuth, signOut, signUp } from "./useDesktopAuth";

let bridge: FakeBridge;
let localBoards: { hasLocalBoards: boolean; hasPendingSyncOperations: boolean };

beforeEach(() => {
  resetStores();
  useAuthStore.getState().clearAuth();
  useAuthStore.setState({ status: "unknown" });
  localBoards = { hasLocalBoards: false, hasPendingSyncOperations: false };
  bridge = installFakeBridge()
    .on("list_boards", () => [])
    .on("check_local_boards", () => localBoards)
    .on("claim_local_boards", () => ({ boardsMoved: 1 }));
});

const session = { userId: "u1", expiresAt: "2031-05-04T09:08:07+00:00", email: "ada@example.com" };

describe("signing in and out", () => {
  it("a sign-in claims boards made while signed out and fills the account state", async () => {
    localBoards = { hasLocalBoards: true, hasPendingSyncOperations: false };
    bridge.on("sign_in", () => session);
    expect(await signIn("ada@example.com", "pw")).toEqual({ success: true });
    expect(bridge.callsOf("claim_local_boards")[0].args).toEqual({ userId: "u1" });
    const auth = useAuthStore.getState();
    expect(auth.isAuthenticated()).toBe(true);
    expect(auth.profile).toEqual({ userId: "u1", email: "ada@example.com", displayName: "ada" });
    expect(auth.session).toEqual({ userId: "u1", accessToken: "", refreshToken: "", expiresAt: session.expiresAt });
  });

  it("a failed sign-in answers the message and stays signed out, a failed claim does not block", async () => {
    bridge.on("sign_in", () => {
      throw "Invalid email or password";
    });
    expect(await signIn("ada@example.com", "bad")).toEqual({ success: false, error: "Invalid email or password" });
    expect(useAuthStore.getState().error).toBe("Invalid email or password");
    expect(useAuthStore.getState().isAuthenticated()).toBe(false);

    localBoards = { hasLocalBoards: true, hasPendingSyncOperations: false };
    bridge.on("sign_in", () => session).on("claim_local_boards", () => {
      throw "disk full";
    });
    expect((await signIn("ada@example.com", "pw")).success).toBe(true);
    expect(useAuthStore.getState().isAuthenticated()).toBe(true);
  });

  it("a sign-up that needs confirmation leaves the page signed out", async () => {
    bridge.on("sign_up", () => ({ status: "confirmationRequired", email: "new@example.com" }));
    expect(await signUp("new@example.com", "Abcdefghijk1")).toEqual({ success: true, requiresEmailConfirmation: true, email: "new@example.com" });
    expect(useAuthStore.getState().isAuthenticated()).toBe(false);
  });

  it("a cancelled browser sign-in shows nothing, a provider refusal its text", async () => {
    bridge.on("sign_in_with_oauth", () => {
      throw "OAUTH_CANCELLED: sign-in was cancelled";
    });
    expect(await signInWithOAuth("google")).toEqual({ success: false });
    expect(useAuthStore.getState().error).toBeNull();
    bridge.on("sign_in_with_oauth", () => {
      throw "OAUTH_PROVIDER_ERROR:access_denied:unknown";
    });
    expect(await signInWithOAuth("google")).toEqual({ success: false, error: "Sign-in was cancelled." });
  });

  it("a failed sign-out still leaves the page signed out with empty stores", async () => {
    bridge.on("sign_in", () => session);
    await signIn("ada@example.com", "pw");
    useAppStore.getState().setLastActiveBoardId("b1");
    bridge.on("sign_out", () => {
      throw "PLATFORM_KEYRING_UNAVAILABLE: Keyring clear timed out after 5s.";
    });
    await signOut();
    expect(useAuthStore.getState().status).toBe("unauthenticated");
    expect(useAuthStore.getState().session).toBeNull();
    expect(useAppStore.getState().lastActiveBoardId).toBeNull();
    expect(bridge.callsOf("list_boards").length).toBeGreaterThan(0);
  });
});

describe("the start-up check", () => {
  it("restores a stored session and mirrors needsRefresh", async () => {
    bridge.on("get_auth_status", () => ({ isAuthenticated: true, userId: "u1", email: "ada@example.com", needsRefresh: true }));
    await checkAuthStatus();
    expect(useAuthStore.getState().isAuthenticated()).toBe(true);
    expect(useSessionRefreshStore.getState().needsRefresh).toBe(true);
  });

  it("signed out, or a missing bridge, is quietly unauthenticated", async () => {
    bridge.on("get_auth_status", () => ({ isAuthenticated: false, needsRefresh: false }));
    await checkAuthStatus();
    expect(useAuthStore.getState().status).toBe("unauthenticated");
    bridge.on("get_auth_status", () => {
      throw "x.invoke is not a function";
    });
    await checkAuthStatus();
    expect(useAuthStore.getState().status).toBe("unauthenticated");
    expect(useAuthStore.getState().error).toBeNull();
  });

  it("a keyring failure is shown, not taken for signed out boards", async () => {
    bridge.on("get_auth_status", () => {
      throw "PLATFORM_KEYRING_UNAVAILABLE: Keyring read timed out after 5s.";
    });
    await checkAuthStatus();
    expect(useAuthStore.getState().status).toBe("unauthenticated");
    expect(useAuthStore.getState().error).toContain("PLATFORM_KEYRING_UNAVAILABLE");
    expect(bridge.callsOf("claim_local_boards")).toHaveLength(0);
  });
});
