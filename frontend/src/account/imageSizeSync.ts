import { useEffect, useRef } from "react";
import { useAuthStore } from "../auth/authStore";
import { invoke } from "../bridge";
import { createBridgedLogger } from "../logging/logger";
import { useSettingsStore, type InitialImageSize } from "../settings/settingsStore";

// The initial size of imported images is one of the account's preferences,
// the same on every machine the user signs in on: the newer side wins, and a
// tie with different values goes to the cloud.

export const SIZES: readonly InitialImageSize[] = ["small", "medium", "large", "fit"];

export interface SizeEntry {
  value: InitialImageSize;
  updatedAt: number;
}

export interface PreferencesAdapter {
  fetchPreferences(userId: string): Promise<unknown>;
  savePreferences(userId: string, preferences: Record<string, unknown>): Promise<void>;
}

export const nativePreferences: PreferencesAdapter = {
  fetchPreferences: (userId) => invoke("get_account_preferences", { userId }),
  savePreferences: async (userId, preferences) => {
    await invoke("set_account_preferences", { userId, preferences });
  },
};

/** The preference's entry in the account's preferences, or null when absent or malformed. */
export function remoteEntry(preferences: unknown): SizeEntry | null {
  if (typeof preferences !== "object" || preferences === null || Array.isArray(preferences)) return null;
  const entry = (preferences as Record<string, unknown>).initialImageSize as { value?: unknown; updatedAt?: unknown } | undefined;
  if (typeof entry !== "object" || entry === null) return null;
  const { value, updatedAt } = entry;
  if (!SIZES.includes(value as InitialImageSize) || typeof updatedAt !== "number" || !Number.isFinite(updatedAt) || updatedAt < 0) return null;
  return { value: value as InitialImageSize, updatedAt };
}

export type SizeDecision = { kind: "adopt"; entry: SizeEntry } | { kind: "push" } | { kind: "none" };

export function decide(local: SizeEntry, remote: SizeEntry | null): SizeDecision {
  if (!remote) return local.updatedAt > 0 ? { kind: "push" } : { kind: "none" };
  if (remote.updatedAt > local.updatedAt) return { kind: "adopt", entry: remote };
  if (local.updatedAt > remote.updatedAt) return { kind: "push" };
  return remote.value === local.value ? { kind: "none" } : { kind: "adopt", entry: remote };
}

export interface LocalSize {
  value: InitialImageSize;
  updatedAt: number;
  ownerId: string | null;
}

export interface LocalSizeAccess {
  read(): LocalSize;
  write(next: LocalSize): void;
}

/** A local value owned by someone else never reaches this user's account. */
export function claimLocal(local: LocalSize, userId: string): LocalSize | null {
  if (local.ownerId === userId) return null;
  if (local.ownerId === null) return { ...local, ownerId: userId };
  return { value: "medium", updatedAt: 0, ownerId: userId };
}

/** One sync of the preference for the signed-in user. */
export async function syncInitialImageSize(userId: string, local: LocalSizeAccess, prefs: PreferencesAdapter, stillCurrent: () => boolean): Promise<void> {
  const claimed = claimLocal(local.read(), userId);
  if (claimed) local.write(claimed);
  const fetched = await prefs.fetchPreferences(userId);
  if (!stillCurrent()) return;
  const mine = local.read();
  const decision = decide({ value: mine.value, updatedAt: mine.updatedAt }, remoteEntry(fetched));
  if (decision.kind === "adopt") local.write({ value: decision.entry.value, updatedAt: decision.entry.updatedAt, ownerId: userId });
  else if (decision.kind === "push") {
    const base = typeof fetched === "object" && fetched !== null && !Array.isArray(fetched) ? (fetched as Record<string, unknown>) : {};
    await prefs.savePreferences(userId, { ...base, initialImageSize: { value: mine.value, updatedAt: mine.updatedAt } });
  }
}

const logger = createBridgedLogger({ module: "AccountPreferences" });

const storeAccess: LocalSizeAccess = {
  read: () => {
    const s = useSettingsStore.getState().settings;
    return { value: s.initialImageSize, updatedAt: s.initialImageSizeUpdatedAt, ownerId: s.initialImageSizeOwnerId };
  },
  write: (next) => {
    const store = useSettingsStore.getState();
    if (next.ownerId === null) store.setInitialImageSizeOwner(null);
    else store.applySyncedInitialImageSize(next.value, next.updatedAt, next.ownerId);
  },
};

/** Keeps the initial image size the same across the signed-in user's machines. */
export function useInitialImageSizeSync(prefs: PreferencesAdapter = nativePreferences, local: LocalSizeAccess = storeAccess): void {
  const userId = useAuthStore((s) => (s.status === "authenticated" ? (s.session?.userId ?? null) : null));
  const value = useSettingsStore((s) => s.settings.initialImageSize);
  const updatedAt = useSettingsStore((s) => s.settings.initialImageSizeUpdatedAt);
  const seenTime = useRef(updatedAt);
  const done = useRef<string | null>(null);
  const runs = useRef(0);
  useEffect(() => {
    if (!userId) {
      // Signed out: a run still under way is void, and the next sign-in
      // syncs again even when nothing changed here meanwhile.
      runs.current++;
      done.current = null;
      return;
    }
    if (updatedAt !== seenTime.current) {
      // The user changed it here: the value is now this user's.
      seenTime.current = updatedAt;
      const now = local.read();
      if (now.ownerId !== userId) local.write({ ...now, ownerId: userId });
    }
    const key = JSON.stringify([userId, value, updatedAt]);
    if (done.current === key) return;
    done.current = key;
    const mine = ++runs.current;
    syncInitialImageSize(userId, local, prefs, () => mine === runs.current).catch(() => {
      logger.warn("Initial image size sync failed; will retry on the next change.");
      if (done.current === key) done.current = null;
    });
  }, [userId, value, updatedAt, prefs, local]);
}
