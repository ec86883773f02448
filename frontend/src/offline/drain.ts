import { invoke } from "../bridge";
import { createBridgedLogger } from "../logging/logger";
import { StorageService } from "../storage/StorageService";
import { runBeforeFullSync } from "../sync/beforeFullSync";
import { readSyncResult, type SyncConflict, type SyncResult } from "../sync/syncResult";
import { isBusyText, isNetworkFailureText, resultAllSent, resultMissedCloud } from "./networkFailure";
import {
  pendingOperations,
  queueSummary,
  removeOperation,
  retryDelayMs,
  retryReadyOperations,
  setOperationStatus,
  type QueuedOperation,
} from "./queueCommands";

// One pass over the offline queue: the operations that may be sent now, in
// the order they were queued, each marked as being sent, then removed once
// the cloud holds it, or marked failed (and so retried after its back-off).
// A failure to reach the cloud ends the pass: what follows stays queued.
// Each operation goes through the push the sync uses: a board's file is
// sent whole by the single-board push (its new images first), a deletion
// goes with the pending deletes of the full sync.

const logger = createBridgedLogger({ module: "OfflineQueue" });

export type DrainEnd = "done" | "offline" | "busy";

export interface DrainOutcome {
  end: DrainEnd;
  sent: number;
  /** Operations left queued after the pass. */
  left: number;
  /** When a failed operation may be tried again (epoch ms), the earliest; null when none failed. */
  retryAt: number | null;
  result: SyncResult;
}

export interface DrainProgress {
  (done: number, total: number): void;
}

type Sent =
  | { kind: "sent"; result?: SyncResult }
  | { kind: "moot" }
  | { kind: "busy" }
  | { kind: "failed"; error: string; network: boolean; result?: SyncResult };

function textOf(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error && error.message) return error.message;
  return String(error);
}

function commandFailure(error: unknown): Sent {
  const text = textOf(error);
  if (isBusyText(text)) return { kind: "busy" };
  return { kind: "failed", error: text, network: isNetworkFailureText(text) };
}

function resultFailure(result: SyncResult, fallback: string): Sent {
  const first = result.error ?? result.errors[0]?.message ?? fallback;
  return { kind: "failed", error: first, network: resultMissedCloud(result), result };
}

async function pushBoard(boardId: string, listed: ReadonlySet<string>): Promise<Sent> {
  // A board deleted after the change was queued has nothing left to send.
  if (!listed.has(boardId)) return { kind: "moot" };
  let result: SyncResult;
  // The realtime notices this upload causes are this page's own.
  runBeforeFullSync();
  try {
    result = readSyncResult(await invoke("sync_to_cloud", { boardId }), "sync_to_cloud");
  } catch (error) {
    return commandFailure(error);
  }
  // A conflict is settled by the user: the board's version is kept (as a
  // conflict copy when both changed), so the queue has done its part.
  if (resultAllSent(result) || (result.success && result.conflicts.length > 0 && !resultMissedCloud(result))) return { kind: "sent", result };
  return resultFailure(result, "The board could not be sent");
}

async function deletionPending(targets: readonly string[]): Promise<boolean> {
  const state = await invoke<{ pendingOperations?: Array<{ operationType?: unknown; targetType?: unknown; targetId?: unknown }> } | null>("get_sync_state");
  return (state?.pendingOperations ?? []).some(
    (op) => op.operationType === "delete" && op.targetType === "board" && typeof op.targetId === "string" && targets.includes(op.targetId),
  );
}

async function sendDeletion(op: QueuedOperation): Promise<Sent> {
  const cloudId = (op.data as { cloudId?: unknown } | null)?.cloudId;
  const targets = typeof cloudId === "string" && cloudId ? [op.boardId, cloudId] : [op.boardId];
  try {
    // The board never reached the cloud, or its deletion went already.
    if (!(await deletionPending(targets))) return { kind: "moot" };
    runBeforeFullSync();
    const result = readSyncResult(await invoke("sync_all"), "sync_all");
    if (!(await deletionPending(targets))) return { kind: "sent", result };
    return resultFailure(result, "The cloud did not take the board's deletion");
  } catch (error) {
    return commandFailure(error);
  }
}

/** The kinds this page queues; any other operation in the queue is left as it is. */
const SENT_KINDS = new Set(["create_board", "update_board", "upload_image", "delete_board"]);

function send(op: QueuedOperation, listed: ReadonlySet<string>): Promise<Sent> {
  return op.operationType === "delete_board" ? sendDeletion(op) : pushBoard(op.boardId, listed);
}

function addConflicts(into: SyncConflict[], from: readonly SyncConflict[]): void {
  for (const conflict of from) {
    const at = into.findIndex((c) => c.boardId === conflict.boardId);
    if (at >= 0) into[at] = conflict;
    else into.push(conflict);
  }
}

/** The operations that may go now: failed ones whose wait is over, then the waiting ones, in queue order. */
export async function sendableOperations(): Promise<QueuedOperation[]> {
  const [ready, pending] = await Promise.all([retryReadyOperations(), pendingOperations()]);
  const seen = new Set<string>();
  const out: QueuedOperation[] = [];
  for (const op of [...ready, ...pending]) {
    if (seen.has(op.id) || !SENT_KINDS.has(op.operationType)) continue;
    seen.add(op.id);
    out.push(op);
  }
  return out;
}

/**
 * Operations whose last failure was a failure to reach the cloud go back to
 * waiting, so that once the cloud answers again they go at once rather than
 * after their back-off. Answers how many.
 */
export async function reviveUnreachedOperations(): Promise<number> {
  const summary = await queueSummary();
  let revived = 0;
  for (const line of summary.errors) {
    const match = /^\[([^\]]+)\] ([\s\S]*)$/.exec(line);
    if (!match || !isNetworkFailureText(match[2])) continue;
    try {
      await setOperationStatus(match[1], "pending");
      revived += 1;
    } catch (error) {
      logger.warn("Could not put a failed offline operation back in line", error);
    }
  }
  return revived;
}

/** Operations not yet sent: waiting, being sent, and failed ones that wait for a retry. */
export async function unsentCount(): Promise<number> {
  const summary = await queueSummary();
  return summary.remainingCount + summary.failureCount;
}

export async function drainQueue(conflicts: readonly SyncConflict[], progress?: DrainProgress, now: () => number = Date.now): Promise<DrainOutcome> {
  const ops = await sendableOperations();
  const all: SyncConflict[] = [...conflicts];
  const errors: SyncResult["errors"] = [];
  let sent = 0;
  let itemsSynced = 0;
  let end: DrainEnd = "done";
  let retryAt: number | null = null;
  let failedCount = 0;
  const listed = ops.length > 0 ? new Set((await StorageService.listBoards()).map((b) => b.id)) : new Set<string>();

  for (const [index, op] of ops.entries()) {
    progress?.(index, ops.length);
    await setOperationStatus(op.id, "processing");
    const outcome = await send(op, listed);
    if (outcome.kind === "sent" || outcome.kind === "moot") {
      if (outcome.kind === "sent" && outcome.result) {
        addConflicts(all, outcome.result.conflicts);
        itemsSynced += outcome.result.itemsSynced;
      }
      await removeOperation(op.id);
      sent += 1;
      continue;
    }
    if (outcome.kind === "busy") {
      // Another sync holds the board: the operation waits its turn, untouched.
      await setOperationStatus(op.id, "pending");
      end = "busy";
      break;
    }
    await setOperationStatus(op.id, "failed", outcome.error);
    failedCount += 1;
    const at = now() + retryDelayMs(op.retryCount + 1);
    retryAt = retryAt === null ? at : Math.min(retryAt, at);
    errors.push({ message: outcome.error, code: outcome.network ? "NETWORK_TIMEOUT" : undefined, itemId: op.boardId });
    if (outcome.result) addConflicts(all, outcome.result.conflicts);
    logger.warn(`Offline operation ${op.id} (${op.operationType} of ${op.boardId}) failed: ${outcome.error}`);
    if (outcome.network) {
      end = "offline";
      break;
    }
  }
  progress?.(ops.length, ops.length);

  const left = await unsentCount();
  const result = readSyncResult({
    success: end === "done" && failedCount === 0,
    itemsSynced,
    conflicts: all,
    errors,
    ...(end === "offline" ? { error: errors[errors.length - 1]?.message } : {}),
  });
  return { end, sent, left, retryAt, result };
}
