import { z } from "zod";
import { invoke } from "../bridge";
import type { LocalChangeKind } from "../sync/localChanges";

// The native offline queue's commands, their answers read and checked. The
// queue lives in the signed-in user's data folder and survives restarts; it
// merges a change into a waiting operation of the same kind and board.

const operationSchema = z.looseObject({
  id: z.string().min(1),
  operationType: z.string(),
  boardId: z.string(),
  elementId: z.string().nullish(),
  data: z.unknown(),
  createdAt: z.string(),
  retryCount: z.number().int().catch(0),
  status: z.string(),
  lastError: z.string().optional(),
  nextRetryAt: z.string().optional(),
});
export type QueuedOperation = z.output<typeof operationSchema>;

const summarySchema = z.looseObject({
  successCount: z.number(),
  failureCount: z.number(),
  conflictCount: z.number(),
  remainingCount: z.number(),
  /** "[{id}] {last error}" for each failed operation that has one. */
  errors: z.array(z.string()).catch([]),
});
export type QueueSummary = z.output<typeof summarySchema>;

/** Seconds a failed operation waits, by its failure count after the failure; later counts wait an hour. */
export const RETRY_DELAYS_S = [5, 5, 30, 120, 600] as const;
export const LONGEST_RETRY_DELAY_S = 3600;
/** A failed operation is offered again only while it has failed fewer times than this. */
export const MAX_RETRY_COUNT = 10;

export function retryDelayMs(failuresAfter: number): number {
  const seconds = failuresAfter >= 0 && failuresAfter < RETRY_DELAYS_S.length ? RETRY_DELAYS_S[failuresAfter] : LONGEST_RETRY_DELAY_S;
  return seconds * 1000;
}

function operations(answer: unknown, what: string): QueuedOperation[] {
  const parsed = z.array(operationSchema).safeParse(answer);
  if (!parsed.success) throw new Error(`The ${what} answer could not be read`);
  return parsed.data;
}

export async function queueOperation(operationType: LocalChangeKind, boardId: string, data: unknown): Promise<void> {
  await invoke("offline_queue_operation", { operationType, boardId, elementId: null, data: data ?? null });
}

export async function pendingOperations(): Promise<QueuedOperation[]> {
  return operations(await invoke("offline_get_pending_operations"), "offline_get_pending_operations");
}

export async function retryReadyOperations(): Promise<QueuedOperation[]> {
  return operations(await invoke("offline_get_retry_ready_operations"), "offline_get_retry_ready_operations");
}

export async function queueSummary(): Promise<QueueSummary> {
  const parsed = summarySchema.safeParse(await invoke("offline_get_queue_summary"));
  if (!parsed.success) throw new Error("The offline_get_queue_summary answer could not be read");
  return parsed.data;
}

export type OperationStatus = "pending" | "processing" | "failed";

export async function setOperationStatus(operationId: string, status: OperationStatus, error?: string): Promise<void> {
  await invoke("offline_update_operation_status", { operationId, status, error: error ?? null });
}

export async function removeOperation(operationId: string): Promise<void> {
  await invoke("offline_remove_operation", { operationId });
}

export async function clearQueue(): Promise<void> {
  await invoke("offline_clear_queue");
}

export async function recordContact(): Promise<void> {
  await invoke("offline_record_success");
}

/** Answers whether the failures in a row have reached the threshold. */
export async function recordNoContact(): Promise<boolean> {
  return (await invoke<boolean>("offline_record_failure")) === true;
}

export async function connectivityIsOnline(): Promise<boolean> {
  const status = await invoke<{ isOnline?: unknown } | null>("offline_get_connectivity_status");
  return status?.isOnline !== false;
}
