import { useAuthStore } from "../auth/authStore";
import { createBridgedLogger } from "../logging/logger";
import { useRealtimeStatusStore } from "../realtime/realtimeStatusStore";
import { onLocalChange, type LocalChange } from "../sync/localChanges";
import { failureResult, type SyncResult } from "../sync/syncResult";
import { useSyncStore } from "../sync/syncStore";
import { drainQueue, reviveUnreachedOperations, sendableOperations, unsentCount, type DrainOutcome } from "./drain";
import { isNetworkFailureText, resultAllSent, resultMissedCloud } from "./networkFailure";
import { useOfflineStore } from "./offlineStore";
import {
  clearQueue,
  connectivityIsOnline,
  pendingOperations,
  queueOperation,
  queueSummary,
  recordContact,
  recordNoContact,
  retryDelayMs,
} from "./queueCommands";

// How the page works while the cloud cannot be reached. Every board change
// is kept in a short in-memory list until a sync takes it to the cloud; when
// a sync finds the cloud out of reach, that list and every later change go
// into the offline queue on disk, so a restart (or a crash) loses none of
// them. When contact returns (a sync or pull that reaches the cloud, the
// realtime channel connecting again, or a failed operation's back-off
// running out) the queue is sent in its order, one pass at a time and never
// beside another sync; the full syncs wait for it, so they cannot overtake
// what was queued before them.

const logger = createBridgedLogger({ module: "OfflineQueue" });

/** How long after the cloud was found out of reach the first attempt to send the queue is made. */
export const FIRST_RETRY_MS = retryDelayMs(1);

interface Journalled {
  seq: number;
  change: LocalChange;
}

let journal: Journalled[] = [];
let nextSeq = 1;
let writes: Promise<void> = Promise.resolve();
let running: Promise<DrainOutcome | null> | null = null;
let wanted = false;
let retryTimer: ReturnType<typeof setTimeout> | undefined;
let retryDue: number | null = null;
let started = 0;
let catchUpDue = false;
let catchUp: () => void = () => {};

const signedIn = () => useAuthStore.getState().status === "authenticated";

async function refreshWaiting(): Promise<void> {
  try {
    useOfflineStore.getState().setWaiting(await unsentCount());
  } catch (error) {
    logger.warn("Could not count the offline queue", error);
  }
}

/**
 * A picture added to a board goes up with that board's next push (pictures
 * first, then the board), so it waits as the board's own entry rather than
 * as a second one beside it.
 */
function queuedAs(change: LocalChange): LocalChange {
  return change.kind === "upload_image" ? { kind: "update_board", boardId: change.boardId } : change;
}

/** Queues changes in their order, after any queued before them. */
function enqueue(changes: readonly LocalChange[]): Promise<void> {
  if (changes.length === 0) return writes;
  writes = writes.then(async () => {
    for (const change of changes.map(queuedAs)) {
      try {
        await queueOperation(change.kind, change.boardId, change.data ?? null);
      } catch (error) {
        // The board file still holds the change; the next full sync sends it.
        logger.error(`Could not queue the ${change.kind} of board ${change.boardId}`, error);
      }
    }
    await refreshWaiting();
  });
  return writes;
}

function flushJournal(): Promise<void> {
  const changes = journal.map((j) => j.change);
  journal = [];
  return enqueue(changes);
}

function onChange(change: LocalChange): void {
  if (!signedIn()) return;
  if (useOfflineStore.getState().online) {
    journal.push({ seq: nextSeq++, change });
    return;
  }
  void enqueue([change]);
  // A change made offline is worth one early try; later ones follow the back-off.
  if (retryDue === null && !running) scheduleRetry(Date.now() + FIRST_RETRY_MS);
}

function scheduleRetry(at: number): void {
  if (retryDue !== null && retryDue <= at) return;
  clearTimeout(retryTimer);
  retryDue = at;
  retryTimer = setTimeout(
    () => {
      retryTimer = undefined;
      retryDue = null;
      requestDrain("retry");
    },
    Math.max(0, at - Date.now()),
  );
}

function cancelRetry(): void {
  clearTimeout(retryTimer);
  retryTimer = undefined;
  retryDue = null;
}

/** The cloud cannot be reached: what is not sent yet goes to the queue, and sending it is tried after the back-off. */
export async function cloudUnreachable(): Promise<void> {
  const store = useOfflineStore.getState();
  if (store.online) {
    store.setOnline(false);
    logger.info("The cloud cannot be reached: changes wait in the offline queue");
    recordNoContact().catch(() => undefined);
    scheduleRetry(Date.now() + FIRST_RETRY_MS);
  }
  await flushJournal();
}

/**
 * The cloud answered: the page is online again, and what waits in the queue
 * goes. Unless a full sync was what answered, one follows the queue, for the
 * changes the cloud made meanwhile and any board change the queue missed.
 */
export function cloudReached(byFullSync = false): void {
  const store = useOfflineStore.getState();
  if (!store.online) {
    store.setOnline(true);
    logger.info("The cloud answers again: sending the offline queue");
    recordContact().catch(() => undefined);
    if (!byFullSync) catchUpDue = true;
  }
  void requestDrain("contact");
}

function catchUpIfDue(): void {
  if (!catchUpDue || !useOfflineStore.getState().online) return;
  catchUpDue = false;
  catchUp();
}

/** A mark to hand back with the outcome of a sync that pushes: the changes it will carry. */
export function markChangesForSync(): number {
  return nextSeq - 1;
}

export type SyncKind = "push" | "pull";

/**
 * What a sync of the page's found out about the cloud. A push that reached
 * it carried every change up to `mark`; one that could not reach it sends
 * those changes to the queue.
 */
export async function reportSyncOutcome(kind: SyncKind, outcome: { result: SyncResult } | { error: unknown }, mark = 0): Promise<void> {
  const missed =
    "result" in outcome
      ? resultMissedCloud(outcome.result)
      : isNetworkFailureText(typeof outcome.error === "string" ? outcome.error : outcome.error instanceof Error ? outcome.error.message : "");
  if (missed) {
    await cloudUnreachable();
    return;
  }
  if (!("result" in outcome)) return;
  if (kind === "push") journal = journal.filter((j) => j.seq > mark);
  if (kind === "push" && resultAllSent(outcome.result)) await dropStaleOperations();
  cloudReached(kind === "push");
}

/**
 * An operation stays marked as being sent when the app ended in the middle
 * of sending it (a crash, a kill), and nothing can name it again. Once a full
 * sync has sent everything, such operations have nothing left to carry:
 * when they are all the queue holds, the queue is emptied.
 */
async function dropStaleOperations(): Promise<void> {
  if (running) return;
  try {
    await writes;
    const summary = await queueSummary();
    if (summary.failureCount > 0 || summary.conflictCount > 0 || summary.remainingCount === 0) return;
    if ((await pendingOperations()).length > 0 || running) return;
    await clearQueue();
    logger.info(`Dropped ${summary.remainingCount} offline operation(s) left half-sent by an earlier run`);
    await refreshWaiting();
  } catch (error) {
    logger.warn("Could not tidy the offline queue", error);
  }
}

type DrainReason = "contact" | "retry" | "sync";

async function runDrain(reason: DrainReason): Promise<DrainOutcome | null> {
  if (!signedIn()) return null;
  if (useSyncStore.getState().isSyncing) {
    wanted = true;
    return null;
  }
  try {
    await writes;
    // With the cloud back, what failed for want of it need not wait out its back-off.
    if (reason !== "retry" && useOfflineStore.getState().online) await reviveUnreachedOperations();
    if ((await sendableOperations()).length === 0) {
      await refreshWaiting();
      catchUpIfDue();
      return null;
    }
  } catch (error) {
    logger.warn("Could not read the offline queue", error);
    return null;
  }
  // A full sync may have started while the queue was read.
  const sync = useSyncStore.getState();
  if (sync.isSyncing) {
    wanted = true;
    return null;
  }
  useOfflineStore.getState().setDraining(true);
  sync.startSync();
  let outcome: DrainOutcome | null = null;
  try {
    outcome = await drainQueue(sync.conflicts, (done, total) => {
      useSyncStore.getState().updateSyncProgress("upload", done, total, null);
    });
    if (outcome.sent > 0) logger.info(`Sent ${outcome.sent} offline operation(s); ${outcome.left} left`);
  } catch (error) {
    logger.error("Sending the offline queue failed", error);
  } finally {
    const store = useSyncStore.getState();
    if (outcome) store.completeSync(outcome.result, { consumesPendingChanges: outcome.end === "done" && outcome.left === 0 });
    else store.completeSync({ ...failureResult("Sending the offline queue failed"), conflicts: store.conflicts }, { consumesPendingChanges: false });
    useOfflineStore.getState().setDraining(false);
    if (outcome) useOfflineStore.getState().setWaiting(outcome.left);
    else await refreshWaiting();
  }
  if (outcome) {
    if (outcome.end === "offline") await cloudUnreachable();
    else if (outcome.sent > 0 && !useOfflineStore.getState().online) {
      useOfflineStore.getState().setOnline(true);
      recordContact().catch(() => undefined);
      catchUpDue = true;
    }
    if (outcome.end === "done") catchUpIfDue();
    if (outcome.retryAt !== null) scheduleRetry(outcome.retryAt);
    if (outcome.end === "busy") scheduleRetry(Date.now() + FIRST_RETRY_MS);
  }
  return outcome;
}

/** Starts a pass over the queue unless one runs; a pass asked for while another sync runs starts when it ends. */
export function requestDrain(reason: DrainReason = "contact"): Promise<DrainOutcome | null> {
  if (running) {
    wanted = true;
    return running;
  }
  const generation = started;
  running = runDrain(reason).finally(() => {
    running = null;
    if (wanted && generation === started) {
      wanted = false;
      if (!useSyncStore.getState().isSyncing) void requestDrain(reason === "retry" ? "retry" : "contact");
    }
  });
  return running;
}

/**
 * Before a full sync: the queue goes first, in its order, so the full sync
 * cannot send later changes ahead of it. Answers false when the cloud could
 * not be reached, and the full sync need not run.
 */
export async function sendQueuedFirst(): Promise<boolean> {
  if (running) await running;
  let queued: boolean;
  try {
    await writes;
    queued = (await sendableOperations()).length > 0;
  } catch (error) {
    logger.warn("Could not read the offline queue", error);
    return true;
  }
  if (!queued) return true;
  const outcome = await requestDrain(useOfflineStore.getState().online ? "contact" : "retry");
  return outcome === null || outcome.end !== "offline";
}

export interface OfflineQueueOptions {
  /** Runs a full sync; called once the queue is sent after the cloud came back. */
  catchUp?: () => void;
}

/** Listens to board changes, the realtime channel and the sign-in state for as long as the page runs. Answers the stop. */
export function startOfflineQueue(options: OfflineQueueOptions = {}): () => void {
  started += 1;
  catchUp = options.catchUp ?? (() => {});
  catchUpDue = false;
  const stopChanges = onLocalChange(onChange);

  let wasSignedIn = signedIn();
  if (wasSignedIn) void refreshWaiting();
  const stopAuth = useAuthStore.subscribe(() => {
    const now = signedIn();
    if (now === wasSignedIn) return;
    wasSignedIn = now;
    journal = [];
    cancelRetry();
    catchUpDue = false;
    useOfflineStore.getState().reset();
    if (now) void refreshWaiting();
  });

  let live = useRealtimeStatusStore.getState().status;
  const stopRealtime = useRealtimeStatusStore.subscribe((s) => {
    const previous = live;
    live = s.status;
    if (previous === live || !signedIn()) return;
    // The channel's first connection only counts as contact when the cloud was taken to be gone.
    if (live === "connected" && (previous !== "unknown" || !useOfflineStore.getState().online)) {
      cloudReached();
    } else if (live === "disconnected" || live === "error") {
      connectivityIsOnline()
        .then((online) => {
          if (!online) return cloudUnreachable();
        })
        .catch(() => undefined);
    }
  });

  const stopSync = useSyncStore.subscribe((s, before) => {
    if (before.isSyncing && !s.isSyncing && wanted && !running) {
      wanted = false;
      void requestDrain("contact");
    }
  });

  return () => {
    stopChanges();
    stopAuth();
    stopRealtime();
    stopSync();
    cancelRetry();
    journal = [];
    wanted = false;
    catchUpDue = false;
    catchUp = () => {};
  };
}
