import type { SyncProgress } from "../sync/syncStore";

// The words of the sync status button and the conflict list.

export type DisplayStatus = "pending" | "conflict" | "idle" | "syncing" | "error" | "offline";

/**
 * `stale`: the device was cut off from the realtime channels and has not
 * heard from the cloud since; the pull that asks is due at once, so it shows
 * as syncing rather than as "Synced" (what else it would show stays).
 */
export function displayStatus(
  status: SyncProgress["status"],
  pendingChanges: number,
  conflicts: number,
  offline = false,
  stale = false,
): DisplayStatus {
  if (offline && status !== "syncing") return "offline";
  if (status === "idle" && conflicts > 0) return "conflict";
  if (status === "idle" && pendingChanges > 0) return "pending";
  if (status === "idle" && stale) return "syncing";
  return status;
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/** "Just now", "{m}m ago", "{h}h ago", "{d}d ago", else the local date as short month and day. */
export function relativeTime(iso: string | undefined, now: Date = new Date()): string {
  const at = iso ? Date.parse(iso) : Number.NaN;
  if (Number.isNaN(at)) return "";
  const seconds = Math.max(0, (now.getTime() - at) / 1000);
  if (seconds < 60) return "Just now";
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m ago`;
  if (seconds < 86_400) return `${Math.floor(seconds / 3600)}h ago`;
  if (seconds < 7 * 86_400) return `${Math.floor(seconds / 86_400)}d ago`;
  const d = new Date(at);
  return `${MONTHS[d.getMonth()]} ${d.getDate()}`;
}

const changes = (n: number) => `${n} pending ${n === 1 ? "change" : "changes"}`;
const conflictsText = (n: number) => `${n} ${n === 1 ? "conflict" : "conflicts"}`;

export interface StatusButtonTexts {
  text: string;
  label: string;
  tooltip: string[];
}

/** "Offline — 3 changes waiting", or "Offline" when nothing waits. */
export function offlineText(waiting: number): string {
  return waiting > 0 ? `Offline — ${waiting} ${waiting === 1 ? "change" : "changes"} waiting` : "Offline";
}

export const OFFLINE_TIP = "Your changes are kept on this device and sent when the connection returns";

export function statusButtonTexts(
  display: DisplayStatus,
  progress: SyncProgress,
  pendingChanges: number,
  conflicts: number,
  now?: Date,
  waiting = 0,
): StatusButtonTexts {
  const percent = progress.progress > 0 ? progress.progress : null;
  let text: string;
  let label: string;
  switch (display) {
    case "pending":
      text = `${pendingChanges} pending`;
      label = `${changes(pendingChanges)} - click to sync`;
      break;
    case "conflict":
      text = conflictsText(conflicts);
      label = `${conflictsText(conflicts)} - click to resolve`;
      break;
    case "idle":
      text = "Synced";
      label = "Synced - click to sync";
      break;
    case "syncing":
      text = progress.currentOperation ?? (percent !== null ? `Syncing ${percent}%` : "Syncing...");
      label = percent !== null ? `Syncing ${percent}%` : "Syncing";
      break;
    case "error":
      text = "Sync error";
      label = "Sync error - click to retry";
      break;
    case "offline":
      text = offlineText(waiting);
      label = `${text} - click to retry`;
      break;
  }
  const tooltip: string[] = [];
  if (display === "offline") tooltip.push(OFFLINE_TIP);
  if (progress.lastSyncAt) tooltip.push(`Last synced: ${relativeTime(progress.lastSyncAt, now)}`);
  if (pendingChanges > 0) tooltip.push(changes(pendingChanges));
  if (conflicts > 0) tooltip.push(`${conflictsText(conflicts)} to resolve`);
  if (display === "syncing" && progress.currentOperation) tooltip.push(progress.currentOperation);
  if (display === "error" && progress.error) tooltip.push(progress.error);
  tooltip.push(display === "conflict" ? "Click to resolve" : display === "offline" ? "Click to retry" : "Click to sync");
  return { text, label, tooltip };
}

export function conflictKindText(type: string): string {
  switch (type) {
    case "both_modified":
      return "Modified on both devices";
    case "deleted_remotely":
      return "Deleted remotely";
    case "deleted_locally":
      return "Deleted locally";
    case "version_mismatch":
      return "Version mismatch";
    default:
      return "Conflict";
  }
}

export function conflictDescription(type: string, boardName: string): string {
  const name = `"${boardName || "This board"}"`;
  switch (type) {
    case "both_modified":
      return `${name} was modified both locally and on another device.`;
    case "deleted_remotely":
      return `${name} was deleted on another device, but you have local changes.`;
    case "deleted_locally":
      return `${name} was deleted locally, but has new changes from another device.`;
    default:
      return `${name} has a sync conflict that needs resolution.`;
  }
}

export type ConflictFilter = "all" | "today" | "week" | "month";

/** The earliest detection time a filter keeps, or null for all. */
export function filterSince(filter: ConflictFilter, now: Date = new Date()): number | null {
  switch (filter) {
    case "all":
      return null;
    case "today":
      return Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate());
    case "week":
      return now.getTime() - 7 * 86_400_000;
    case "month": {
      const d = new Date(now.getTime());
      d.setUTCMonth(d.getUTCMonth() - 1);
      return d.getTime();
    }
  }
}
