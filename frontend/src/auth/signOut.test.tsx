import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../boards/appStore";
import type { Board } from "../storage/types";
import { flushPromises, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { resetStores } from "../test/resetStores";
import { useAuthStore, useSessionRefreshStore } from "./authStore";
import { UserMenu } from "./UserMenu";
import { requestSignOut, signIn, useAuthTokenChanges } from "./useDesktopAuth";

const notified = vi.hoisted(() => [] as string[]);
vi.mock("../notifications/notifications", async (original) => ({
  ...(await original<typeof import("../notifications/notifications")>()),
  notify: (n: { title: string }) => {
    notified.push(n.title);
    return "n";
  },
}));

let bridge: FakeBridge;
let syncState: unknown;

const board = (id: string, extra: Partial<Board>): Board => ({
  id,
  name: id,
  createdAt: "2026-12-01T00:00:00+00:00",
  updatedAt: "2026-12-01T00:00:00+00:00",
  ...extra,
});

beforeEach(async () => {
  notified.length = 0;
  resetStores();
  useAuthStore.getState().clearAuth();
  syncState = { deviceId: "d1", pendingOperations: [] };
  bridge = installFakeBridge()
    .on("list_boards", () => [])
    .on("check_local_boards", () => ({ hasLocalBoards: false }))
    .on("get_sync_state", () => syncState)
    .on("sign_in", () => ({ userId: "me", expiresAt: "2031-05-04T09:08:07+00:00", email: "ada@example.com" }))
    .on("sign_out", () => null);
  await signIn("ada@example.com", "pw");
});

describe("asking before signing out", () => {
  const synced = { deviceId: "d1", pendingOperations: [], lastSyncAt: "2026-12-20T10:00:00+00:00" };
  it.each<[string, unknown, Board[], boolean, number, number]>([
    ["no sync history and only own boards", undefined, [board("own", { userId: "me", synced: false })], false, 0, 0],
    ["a last sync time in the sync state", synced, [], true, 0, 0],
    ["the sync state cannot be read", "fail", [], true, 0, 0],
    ["a shared board with unsynced changes", undefined, [board("team", { userId: "other", synced: false })], true, 1, 1],
    ["a shared board fully synced", undefined, [board("team", { userId: "other", synced: true })], false, 1, 0],
  ])("%s", async (_name, state, boards, requiresConfirmation, sharedBoards, unsyncedSharedBoards) => {
    if (state === "fail")
      bridge.on("get_sync_state", () => {
        throw "Failed to read sync state";
      });
    else if (state !== undefined) syncState = state;
    useAppStore.getState().setBoards(boards);
    expect(await requestSignOut()).toEqual({ requiresConfirmation, sharedBoards, unsyncedSharedBoards });
  });

  it("the menu asks, names the shared boards that would lose changes, and signs out only when confirmed", async () => {
    useAppStore.getState().setBoards([
      board("team-1", { userId: "other", synced: false }),
      board("team-2", { userId: "other", synced: false }),
      board("own", { userId: "me", synced: false }),
    ]);
    render(<UserMenu />);
    fireEvent.click(screen.getByTestId("user-avatar"));
    fireEvent.click(screen.getByTestId("menu-sign-out"));
    await act(() => flushPromises());
    expect(screen.getByTestId("sign-out-unsynced").textContent).toBe(
      "2 boards shared with you have changes that have not synced yet. They will be lost.",
    );
    expect(bridge.callsOf("sign_out")).toHaveLength(0);
    fireEvent.click(screen.getByText("Cancel"));
    expect(screen.queryByTestId("sign-out-confirm")).toBeNull();
    expect(bridge.callsOf("sign_out")).toHaveLength(0);

    fireEvent.click(screen.getByTestId("user-avatar"));
    fireEvent.click(screen.getByTestId("menu-sign-out"));
    await act(() => flushPromises());
    fireEvent.click(screen.getByTestId("sign-out-anyway"));
    await act(() => flushPromises());
    expect(bridge.callsOf("sign_out")).toHaveLength(1);
    expect(useAuthStore.getState().status).toBe("unauthenticated");
  });

  it.each<[string, Board[], string | null, string | null]>([
    ["an account with no boards of others says nothing about shared boards", [board("own", { userId: "me", synced: true })], null, null],
    [
      "shared boards fully synced are counted as removed, with no word of lost changes",
      [board("s1", { userId: "other", synced: true }), board("s2", { userId: "other", synced: true })],
      "2 boards shared with you are removed from this device, along with their images. They come back when you sign in again, as long as you still have access.",
      null,
    ],
    [
      "one shared board with unsynced changes is named as losing them",
      [board("s1", { userId: "other", synced: false })],
      "1 board shared with you is removed from this device, along with their images. They come back when you sign in again, as long as you still have access.",
      "1 board shared with you has changes that have not synced yet. They will be lost.",
    ],
  ])("the dialog of an account that has synced: %s", async (_name, boards, sharedText, unsyncedText) => {
    syncState = { deviceId: "d1", pendingOperations: [], lastSyncAt: "2026-12-20T10:00:00+00:00" };
    useAppStore.getState().setBoards(boards);
    render(<UserMenu />);
    fireEvent.click(screen.getByTestId("user-avatar"));
    fireEvent.click(screen.getByTestId("menu-sign-out"));
    await act(() => flushPromises());
    const dialog = screen.getByTestId("sign-out-confirm");
    expect(dialog.textContent).toContain("Boards you own stay on this device and remain available as local-only boards.");
    expect(screen.queryByTestId("sign-out-shared")?.textContent ?? null).toBe(sharedText);
    expect(screen.queryByTestId("sign-out-unsynced")?.textContent ?? null).toBe(unsyncedText);
    if (!sharedText) expect(dialog.textContent).not.toMatch(/shared with you|unsynced changes/);
  });

  it("without sync history the menu signs out at once", async () => {
    render(<UserMenu />);
    fireEvent.click(screen.getByTestId("user-avatar"));
    fireEvent.click(screen.getByTestId("menu-sign-out"));
    await act(() => flushPromises());
    expect(screen.queryByTestId("sign-out-confirm")).toBeNull();
    expect(bridge.callsOf("sign_out")).toHaveLength(1);
  });
});

describe("the native side changing the session", () => {
  it("a refused refresh signs the page out and reloads the boards the native side moved", async () => {
    useAppStore.getState().setBoards([board("own", { userId: "me" })]);
    bridge.on("list_boards", () => [board("own", {})]);
    renderHook(() => useAuthTokenChanges());
    await act(() => flushPromises());
    await act(async () => {
      bridge.emitEvent("auth-token-changed", { signed_in: false });
      await flushPromises();
    });
    expect(useAuthStore.getState().status).toBe("unauthenticated");
    expect(useAuthStore.getState().profile).toBeNull();
    expect(useAppStore.getState().boards.map((b) => b.id)).toEqual(["own"]);
    expect(bridge.callsOf("sign_out")).toHaveLength(0);
    expect(notified).toEqual(["Your session has expired. Please sign in again."]);
  });

  it("a new token ends the wait for a refresh; events without a flag change nothing", async () => {
    useSessionRefreshStore.getState().setNeedsRefresh(true);
    renderHook(() => useAuthTokenChanges());
    await act(() => flushPromises());
    await act(async () => {
      bridge.emitEvent("auth-token-changed", { signedIn: false });
      bridge.emitEvent("auth-token-changed", null);
      await flushPromises();
    });
    expect(useAuthStore.getState().status).toBe("authenticated");
    expect(useSessionRefreshStore.getState().needsRefresh).toBe(true);
    await act(async () => {
      bridge.emitEvent("auth-token-changed", { signed_in: true });
      await flushPromises();
    });
    expect(useSessionRefreshStore.getState().needsRefresh).toBe(false);
    expect(useAuthStore.getState().status).toBe("authenticated");
  });

  it("the page's own sign-out is not taken for a session the server ended", async () => {
    renderHook(() => useAuthTokenChanges());
    await act(() => flushPromises());
    bridge.on("sign_out", () => {
      bridge.emitEvent("auth-token-changed", { signed_in: false });
      return null;
    });
    const { signOut } = await import("./useDesktopAuth");
    await act(() => signOut());
    expect(useAuthStore.getState().status).toBe("unauthenticated");
    expect(notified).toEqual([]);
  });
});
