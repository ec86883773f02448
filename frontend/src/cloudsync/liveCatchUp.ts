import { useAuthStore } from "../auth/authStore";
import { isRealtimeCovering, useRealtimeStatusStore } from "../realtime/realtimeStatusStore";
import { onAccessChanged } from "../sync/accessChanges";
import { useRealtimeConnection } from "../sync/realtimeConnection";
import { useSyncStore } from "../sync/syncStore";
import { runPull } from "./syncRuns";

// Notices sent while a change channel was away are gone for good. So when
// the channels stop covering every change, the device is cut off: it asks
// the cloud at once (the footer must not keep saying "Synced" for what it
// cannot know), and when they cover everything again it pulls once more
// before it trusts the notices; until a pull started after that succeeds,
// the periodic pull keeps running as if realtime were down.
//
// The rows that give access to boards (shares, team membership) change
// which boards the pull brings; a notice about them pulls at once.

/**
 * How long a cut waits before it asks: a server going away drops its
 * sockets a moment before it stops answering, and a blip that mends itself
 * at once is asked about when it comes back. Meanwhile the footer shows the
 * ask as due, not "Synced".
 */
export const CUT_ASK_DELAY_MS = 2_000;

/**
 * Follows the realtime channels' coverage and the page's syncs; answers the
 * stop. Marks are a sequence, not clock times, so events within one
 * millisecond still come in order.
 */
export function startLiveCatchUp(): () => void {
  let seq = 0;
  let covering = false;
  let cutAt: number | null = null; // the channels last stopped covering
  let resumedAt: number | null = null; // they covered everything again after a cut
  let owedAt: number | null = null; // the last notice that access to boards changed
  let goodStartAt: number | null = null; // the start of the last sync that succeeded
  let runningSince: number | null = null; // the start of the sync that runs
  let signedIn = useAuthStore.getState().status === "authenticated";
  let cutTimer: ReturnType<typeof setTimeout> | undefined;

  const visible = () => document.visibilityState !== "hidden";
  const asked = (mark: number | null) => mark === null || (goodStartAt !== null && goodStartAt > mark);
  const publish = () => {
    const connection = useRealtimeConnection.getState();
    const trusted = covering && asked(resumedAt) && asked(owedAt);
    const stale = signedIn && !asked(cutAt);
    if (connection.connected !== trusted) connection.setConnected(trusted);
    if (connection.stale !== stale) connection.setStale(stale);
  };
  // Asks the cloud when what this device knows may be behind; a sync that
  // runs now started too early to count, so its end asks again.
  const marks = () => [cutAt, resumedAt, owedAt].filter((m): m is number => m !== null && !asked(m));
  const askIfBehind = () => {
    if (!signedIn || !visible() || marks().length === 0) return;
    if (useSyncStore.getState().isSyncing) return;
    void runPull({ live: true });
  };

  const followCoverage = () => {
    const now = isRealtimeCovering();
    if (now === covering) return;
    covering = now;
    if (!signedIn) return publish();
    clearTimeout(cutTimer);
    if (!now) {
      // Hidden pages close their channels on purpose; showing the page again
      // subscribes them and counts as their coming back.
      cutAt = ++seq;
      publish();
      cutTimer = setTimeout(askIfBehind, CUT_ASK_DELAY_MS);
      return;
    }
    if (cutAt !== null) resumedAt = ++seq;
    publish();
    askIfBehind();
  };

  const followSyncs = (state: ReturnType<typeof useSyncStore.getState>, previous: ReturnType<typeof useSyncStore.getState>) => {
    if (state.isSyncing && !previous.isSyncing) runningSince = ++seq;
    if (state.completedSyncCycles === previous.completedSyncCycles) return;
    const started = runningSince;
    runningSince = null;
    if (started !== null && state.progress.status === "idle") goodStartAt = started;
    publish();
    // A sync that started before the mark cannot have seen what it stands
    // for; one that started after and failed is retried by the periodic
    // pull, which runs while anything is owed.
    if (marks().some((m) => started === null || started < m)) askIfBehind();
  };

  const followAuth = () => {
    const now = useAuthStore.getState().status === "authenticated";
    if (now === signedIn) return;
    signedIn = now;
    // Every sign-in starts with its own full sync.
    cutAt = null;
    resumedAt = null;
    owedAt = null;
    publish();
  };

  const followVisibility = () => {
    if (visible()) askIfBehind();
  };

  const stops = [
    useRealtimeStatusStore.subscribe(followCoverage),
    useSyncStore.subscribe(followSyncs),
    useAuthStore.subscribe(followAuth),
    onAccessChanged(() => {
      if (!signedIn) return;
      owedAt = ++seq;
      publish();
      askIfBehind();
    }),
  ];
  document.addEventListener("visibilitychange", followVisibility);
  followCoverage();
  publish();
  return () => {
    clearTimeout(cutTimer);
    for (const stop of stops) stop();
    document.removeEventListener("visibilitychange", followVisibility);
  };
}
