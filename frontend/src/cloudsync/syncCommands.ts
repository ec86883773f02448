import { invoke } from "../bridge";
import { readSyncResult, type SyncResult } from "../sync/syncResult";

// The native sync commands, their answers read and checked. A command that
// fails rejects with its message text, unchanged.

export type ResolutionStrategy = "keep_local" | "keep_remote" | "keep_both";

export async function checkCloudConfigured(): Promise<boolean> {
  const answer = await invoke<{ isConfigured?: unknown } | null>("check_cloud_config");
  return answer?.isConfigured === true;
}

export async function syncAll(): Promise<SyncResult> {
  return readSyncResult(await invoke("sync_all"), "sync_all");
}

export async function syncFromCloud(): Promise<SyncResult> {
  return readSyncResult(await invoke("sync_from_cloud"), "sync_from_cloud");
}

export async function resolveConflictCommand(boardId: string, strategy: ResolutionStrategy, conflictCopyId: string | undefined): Promise<SyncResult> {
  return readSyncResult(await invoke("resolve_conflict", { boardId, strategy, conflictCopyId: conflictCopyId ?? null }), "resolve_conflict");
}

/** Whether this account has synced on this machine before, by the sync state on disk. */
export async function hasPersistedSyncHistory(): Promise<boolean> {
  const state = await invoke<{ lastSyncAt?: unknown; lastPullWatermark?: unknown } | null>("get_sync_state");
  const filled = (v: unknown) => typeof v === "string" && v.length > 0;
  return filled(state?.lastSyncAt) || filled(state?.lastPullWatermark);
}

/** A failure's text: the command's message string, or an error's message. */
export function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error && error.message) return error.message;
  return String(error);
}
