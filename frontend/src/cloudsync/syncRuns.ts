import { refreshBoardList } from "../boards/boardOperations";
import { createBridgedLogger } from "../logging/logger";
import { isBusyText } from "../offline/networkFailure";
import { markChangesForSync, reportSyncOutcome, sendQueuedFirst } from "../offline/offlineQueue";
import { runBeforeFullSync } from "../sync/beforeFullSync";
import { isRealtimeConnected } from "../sync/realtimeConnection";
import { failureResult, type SyncResult } from "../sync/syncResult";
import { useSyncStore } from "../sync/syncStore";
import { adoptSyncedImageSources, restoreOpenBoard } from "./openBoardFollowUp";
import { checkCloudConfigured, failureText, hasPersistedSyncHistory, syncAll, syncFromCloud } from "./syncCommands";
import { ALL_NOTICES, LIVE_PULL_NOTICES, PULL_NOTICES, showSyncNotices, SIGN_IN_NOTICES } from "./syncNotices";

// One run of each kind of sync the page starts. Each asks whether the cloud
// is configured first, runs only when no sync of the page's runs, and never
// lets a failure escape: the store completes with it, so the status button
// shows it.

const logger = createBridgedLogger({ module: "CloudSync" });

async function cloudConfigured(context: string): Promise<boolean> {
  try {
    return await checkCloudConfigured();
  } catch (error) {
    logger.warn(`[${context}] Config check failed:`, error);
    return false;
  }
}

// The native side refuses a sync while another holds its guard (a single
// board's upload, a realtime change being applied): that one will finish in
// a moment, so the refused run waits and asks again rather than showing an
// error for work that is simply in hand.
export const BUSY_RETRY_MS = 500;
export const BUSY_ATTEMPTS = 20;

async function whenNotBusy<T>(run: () => Promise<T>): Promise<T> {
  for (let attempt = 1; ; attempt++) {
    try {
      return await run();
    } catch (error) {
      if (attempt >= BUSY_ATTEMPTS || !isBusyText(failureText(error))) throw error;
      await new Promise((resolve) => setTimeout(resolve, BUSY_RETRY_MS));
    }
  }
}

async function fullSync(context: string): Promise<SyncResult | null> {
  runBeforeFullSync();
  const mark = markChangesForSync();
  try {
    const result = await whenNotBusy(syncAll);
    useSyncStore.getState().completeSync(result);
    await reportSyncOutcome("push", { result }, mark);
    return result;
  } catch (error) {
    useSyncStore.getState().completeSync(failureResult(failureText(error)));
    logger.error(context === "useAutoSyncDesktop" ? "Auto-sync failed" : `[${context}] sync_all failed:`, error);
    await reportSyncOutcome("push", { error }, mark);
    return null;
  }
}

/** A full sync by the automatic timer or by hand: every notice, the board list, adopted image sources. */
export async function runFullSync(context: "useAutoSyncDesktop" | "useFooterSync"): Promise<void> {
  if (useSyncStore.getState().isSyncing) return;
  if (!(await cloudConfigured(context))) return;
  // What waits in the offline queue goes first, in its order; when the
  // cloud cannot be reached, neither can the full sync.
  if (!(await sendQueuedFirst())) return;
  if (useSyncStore.getState().isSyncing) return;
  useSyncStore.getState().startSync();
  if (context === "useAutoSyncDesktop") logger.info("Auto-sync triggered");
  const result = await fullSync(context);
  if (!result) return;
  showSyncNotices(result, ALL_NOTICES);
  await refreshBoardList(context);
  await adoptSyncedImageSources(context);
}

/**
 * The periodic pull: skipped while a sync runs or while the realtime channel
 * brings changes itself. `live` pulls whatever the channel says, for what it
 * cannot bring: what changed while it was away, after a long absence, or a
 * change of the boards the user may read.
 */
export async function runPull(options: { live?: boolean } = {}): Promise<void> {
  const context = "usePeriodicCloudPullDesktop";
  const quiet = () => useSyncStore.getState().isSyncing || (!options.live && isRealtimeConnected());
  if (quiet()) return;
  if (!(await cloudConfigured(context))) return;
  if (quiet()) return;
  useSyncStore.getState().startSync();
  let result: SyncResult;
  try {
    result = await whenNotBusy(syncFromCloud);
  } catch (error) {
    useSyncStore.getState().completeSync(failureResult(failureText(error)), { consumesPendingChanges: false });
    logger.debug("Periodic pull error", error);
    await reportSyncOutcome("pull", { error });
    return;
  }
  useSyncStore.getState().completeSync(result, { consumesPendingChanges: false });
  await reportSyncOutcome("pull", { result });
  showSyncNotices(result, options.live ? LIVE_PULL_NOTICES : PULL_NOTICES);
  if (result.itemsSynced > 0 || result.revokedBoards.length > 0) await refreshBoardList(context);
}

/** The first sync after a sign-in or a recovered session; then the open board is read again from disk. */
export async function runSignInSync(): Promise<void> {
  const context = "useSyncAfterLogin";
  let configured: boolean;
  try {
    configured = await checkCloudConfigured();
  } catch (error) {
    logger.warn("[useSyncAfterLogin] Config check failed:", error);
    return;
  }
  if (!configured) {
    logger.info("[useSyncAfterLogin] Cloud sync not configured, skipping sync");
    return;
  }
  let synced = false;
  try {
    synced = await hasPersistedSyncHistory();
  } catch (error) {
    logger.warn("[useSyncAfterLogin] Could not read persisted sync state:", error);
  }
  useSyncStore.getState().setHasSyncedBefore(synced);
  await sendQueuedFirst();
  const store = useSyncStore.getState();
  if (store.isSyncing) return;
  store.startSync({ isInitialSync: true });
  const result = await fullSync(context);
  if (!result) return;
  showSyncNotices(result, SIGN_IN_NOTICES);
  await refreshBoardList(context);
  await restoreOpenBoard(context);
}
