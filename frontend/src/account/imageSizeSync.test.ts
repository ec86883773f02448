import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { makeSession, useAuthStore } from "../auth/authStore";
import { signIn as signInThroughNative, signOut } from "../auth/useDesktopAuth";
import { useSettingsStore } from "../settings/settingsStore";
import { flushPromises, installFakeBridge } from "../test/fakeBridge";
import { resetStores } from "../test/resetStores";
import { decide, syncInitialImageSize, useInitialImageSizeSync, type LocalSize, type LocalSizeAccess, type PreferencesAdapter } from "./imageSizeSync";

// One account's preferences in the cloud, seen by several machines.
function cloud(initial: Record<string, unknown> = {}) {
  const stored: Record<string, Record<string, unknown>> = { u1: initial };
  const adapter: PreferencesAdapter = {
    fetchPreferences: async (userId) => structuredClone(stored[userId] ?? {}),
    savePreferences: async (userId, preferences) => {
      stored[userId] = structuredClone(preferences);
    },
  };
  return { stored, adapter };
}

function machine(local: LocalSize): LocalSizeAccess & { state: LocalSize } {
  const m = {
    state: local,
    read: () => m.state,
    write: (next: LocalSize) => {
      m.state = next;
    },
  };
  return m;
}

const always = () => true;

describe("initial image size across machines", () => {
  it.each([
    ["remote newer", { value: "large", updatedAt: 5 }, { value: "small", updatedAt: 7 }, "adopt"],
    ["local newer", { value: "large", updatedAt: 7 }, { value: "small", updatedAt: 5 }, "push"],
    ["same time, other value", { value: "large", updatedAt: 5 }, { value: "small", updatedAt: 5 }, "adopt"],
    ["same time, same value", { value: "small", updatedAt: 5 }, { value: "small", updatedAt: 5 }, "none"],
    ["no remote, changed here", { value: "large", updatedAt: 5 }, null, "push"],
    ["no remote, never changed", { value: "medium", updatedAt: 0 }, null, "none"],
  ] as const)("%s: %s", (_, local, remote, kind) => {
    expect(decide(local, remote).kind).toBe(kind);
  });

  it("adopts a newer cloud value and pushes a newer local one, keeping other preferences", async () => {
    const c = cloud({ initialImageSize: { value: "small", updatedAt: 7 }, theme: "dark" });
    const a = machine({ value: "large", updatedAt: 5, ownerId: "u1" });
    await syncInitialImageSize("u1", a, c.adapter, always);
    expect(a.state).toEqual({ value: "small", updatedAt: 7, ownerId: "u1" });

    const b = machine({ value: "fit", updatedAt: 9, ownerId: "u1" });
    await syncInitialImageSize("u1", b, c.adapter, always);
    expect(c.stored.u1).toEqual({ initialImageSize: { value: "fit", updatedAt: 9 }, theme: "dark" });
  });

  it("lets a second machine see a change made on the first", async () => {
    const c = cloud();
    const first = machine({ value: "medium", updatedAt: 0, ownerId: "u1" });
    const second = machine({ value: "medium", updatedAt: 0, ownerId: "u1" });
    first.state = { value: "large", updatedAt: 1000, ownerId: "u1" };
    await syncInitialImageSize("u1", first, c.adapter, always);
    await syncInitialImageSize("u1", second, c.adapter, always);
    expect(second.state).toEqual({ value: "large", updatedAt: 1000, ownerId: "u1" });
  });

  it("never hands another user's local value to this account", async () => {
    const c = cloud();
    const m = machine({ value: "large", updatedAt: 50, ownerId: "someone-else" });
    await syncInitialImageSize("u1", m, c.adapter, always);
    expect(m.state).toEqual({ value: "medium", updatedAt: 0, ownerId: "u1" });
    expect(c.stored.u1).toEqual({});
  });

  it("leaves the result of a run overtaken by a newer one", async () => {
    const c = cloud({ initialImageSize: { value: "small", updatedAt: 7 } });
    const m = machine({ value: "large", updatedAt: 5, ownerId: "u1" });
    await syncInitialImageSize("u1", m, c.adapter, () => false);
    expect(m.state.value).toBe("large");
  });
});

describe("the initial image size while signing in and out", () => {
  beforeEach(() => {
    localStorage.clear();
    resetStores();
    useAuthStore.getState().clearAuth();
  });

  const signIn = (userId: string) => act(() => useAuthStore.getState().setSession(makeSession(userId, "")));
  const settle = () => act(async () => flushPromises());
  const localSize = () => useSettingsStore.getState().settings.initialImageSize;

  it("takes the value another machine chose when the user signs in again", async () => {
    const c = cloud();
    renderHook(() => useInitialImageSizeSync(c.adapter));
    signIn("u1");
    await settle();
    act(() => useSettingsStore.getState().setInitialImageSize("large"));
    await settle();
    expect(c.stored.u1).toEqual({ initialImageSize: { value: "large", updatedAt: expect.any(Number) } });

    // Meanwhile the user picks another size on a second machine.
    const pushedAt = (c.stored.u1.initialImageSize as { updatedAt: number }).updatedAt;
    c.stored.u1 = { initialImageSize: { value: "small", updatedAt: pushedAt + 1000 } };
    act(() => useAuthStore.getState().clearAuth());
    await settle();
    signIn("u1");
    await settle();
    expect(localSize()).toBe("small");
  });

  it("sends a choice made while signed out at the next sign-in when it is the newer one", async () => {
    const c = cloud({ initialImageSize: { value: "small", updatedAt: 1 }, theme: "dark" });
    renderHook(() => useInitialImageSizeSync(c.adapter));
    signIn("u1");
    await settle();
    expect(localSize()).toBe("small");
    act(() => useAuthStore.getState().clearAuth());
    act(() => useSettingsStore.getState().setInitialImageSize("fit"));
    await settle();
    expect(c.stored.u1.initialImageSize).toEqual({ value: "small", updatedAt: 1 });
    signIn("u1");
    await settle();
    expect(c.stored.u1).toEqual({ initialImageSize: { value: "fit", updatedAt: expect.any(Number) }, theme: "dark" });
  });
});

describe("the initial image size over a real sign-out", () => {
  beforeEach(() => {
    localStorage.clear();
    resetStores();
    useAuthStore.getState().clearAuth();
    installFakeBridge()
      .on("list_boards", () => [])
      .on("check_local_boards", () => ({ hasLocalBoards: false, hasPendingSyncOperations: false }))
      .on("get_sync_state", () => ({ lastSyncAt: "" }))
      .on("sign_in", () => ({ userId: "u1", expiresAt: "2031-05-04T09:08:07+00:00", email: "ada@example.com" }))
      .on("sign_out", () => null);
  });

  it("keeps the account's size when the user signs out and in again", async () => {
    const c = cloud({ initialImageSize: { value: "large", updatedAt: 1000 }, theme: "dark" });
    renderHook(() => useInitialImageSizeSync(c.adapter));
    await act(async () => void (await signInThroughNative("ada@example.com", "pw")));
    await act(async () => flushPromises());
    expect(useSettingsStore.getState().settings.initialImageSize).toBe("large");

    await act(async () => signOut());
    await act(async () => void (await signInThroughNative("ada@example.com", "pw")));
    await act(async () => flushPromises());
    expect(c.stored.u1).toEqual({ initialImageSize: { value: "large", updatedAt: 1000 }, theme: "dark" });
    expect(useSettingsStore.getState().settings.initialImageSize).toBe("large");
  });
});
