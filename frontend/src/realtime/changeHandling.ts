import type { RealtimeChange } from "../adapters/types";
import { useAppStore } from "../boards/appStore";
import { useBoardStore } from "../boards/boardStore";
import { createBridgedLogger } from "../logging/logger";
import { announceAccessChanged } from "../sync/accessChanges";
import { isRecentWrite, RECENT_WRITE_WINDOW_MS, stampElementWrites } from "./recentWrites";
import type { RemoteApplyScheduler } from "./remoteApply";

const log = createBridgedLogger({ module: "Realtime" });

const text = (v: unknown) => (typeof v === "string" ? v : "");

function openBoardCloudId(): string {
  const open = useBoardStore.getState().currentBoard;
  return open ? (open.cloudId ?? open.id) : "";
}

/** An UPDATE no newer than the board this machine already holds. */
export function isStaleBoardNotice(change: RealtimeChange): boolean {
  if (change.type !== "UPDATE") return false;
  const remote = change.new?.sync_version;
  if (typeof remote !== "number" || !Number.isFinite(remote)) return false;
  const id = text(change.new?.id);
  const local = useAppStore.getState().boards.find((b) => b.cloudId === id);
  const version = local?.syncVersion;
  return typeof version === "number" && Number.isFinite(version) && remote <= version;
}

/** A board row deleted, or moved to the cloud's trash: the board left the cloud. */
export function isBoardGoneNotice(change: RealtimeChange): boolean {
  if (change.type === "DELETE") return true;
  const deletedAt = change.new?.deleted_at;
  return deletedAt !== undefined && deletedAt !== null && deletedAt !== "";
}

export function handleBoardChange(change: RealtimeChange, scheduler: RemoteApplyScheduler): void {
  // Pulling that one board would find nothing to write; the pull over all
  // boards is what tells a board that left the cloud, with its notice.
  if (isBoardGoneNotice(change)) {
    announceAccessChanged("board-gone");
    return;
  }
  if (isStaleBoardNotice(change)) return;
  const id = text(change.new?.id) || text(change.old?.id);
  const open = useBoardStore.getState().currentBoard;
  scheduler
    .schedule(id, "realtime:boards", open !== null && id === open.id)
    .catch((e) => log.warn("[App] apply_remote_change(boards) failed:", e));
}

export function handleElementChange(change: RealtimeChange, scheduler: RemoteApplyScheduler): void {
  const elementId = text(change.new?.id) || text(change.old?.id);
  if (elementId && isRecentWrite(elementId, RECENT_WRITE_WINDOW_MS)) return;
  const boardId = text(change.new?.board_id) || text(change.old?.board_id) || openBoardCloudId();
  scheduler.schedule(boardId, "realtime:elements", true).catch((e) => log.warn("[App] apply_remote_change(elements) failed:", e));
}

/**
 * Marks the open board's elements as written from here, right before a full
 * sync uploads them, so the notices of that upload are not applied back.
 */
export function stampOpenBoardElements(): void {
  stampElementWrites(useBoardStore.getState().elements.map((e) => e.id));
}
