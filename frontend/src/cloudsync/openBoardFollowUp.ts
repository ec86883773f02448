import { useAppStore } from "../boards/appStore";
import { LoadedSyncVersions, resetSaveBaseline, SaveBaselines } from "../boards/boardSave";
import { reloadOpenBoard, useBoardStore } from "../boards/boardStore";
import { createBridgedLogger } from "../logging/logger";
import type { Element, ElementPatch } from "../model";
import { runSilentChange } from "../model/lineage";
import { StorageService } from "../storage/StorageService";

// What a sync means for the board on screen: image sources the sync
// rewrote on disk are taken over where the user has not touched them, and
// after the sign-in sync the open board is read again from disk.

const logger = createBridgedLogger({ module: "CloudSync" });

const URL_SCHEME = /^[a-zA-Z][a-zA-Z0-9+.-]*:/;
const DRIVE = /^[a-zA-Z]:/;

/** A path on this machine: absolute, Windows-style, a file address, or a bare file name. */
export function isLocalFileReference(src: string): boolean {
  if (!src) return false;
  if (src.startsWith("/") || src.includes("\\") || src.startsWith("file:") || DRIVE.test(src)) return true;
  return !src.includes("/") && !URL_SCHEME.test(src);
}

/** A path in the cloud store: "{user}/{board cloud id}/...". */
export function isCloudStoragePath(src: string): boolean {
  if (!src || src.startsWith("/") || src.includes("://") || src.startsWith("data:") || src.startsWith("file:") || DRIVE.test(src)) return false;
  return src.includes("/") && !URL_SCHEME.test(src);
}

function needsAdoption(src: unknown, cloudId: string | null | undefined): boolean {
  if (typeof src !== "string" || !src) return false;
  if (isLocalFileReference(src)) return true;
  return isCloudStoragePath(src) && src.split("/")[1] !== cloudId;
}

const SOURCE_FIELDS = ["src", "thumbnailSrc"] as const;

/** Takes over image sources a sync rewrote on disk, where memory still holds what was last saved. */
export async function adoptSyncedImageSources(context: string): Promise<void> {
  try {
    const { currentBoard, elements } = useBoardStore.getState();
    if (!currentBoard) return;
    const images = elements.filter((e) => e.type === "image");
    if (!images.some((e) => SOURCE_FIELDS.some((f) => needsAdoption((e as Record<string, unknown>)[f], currentBoard.cloudId)))) return;
    const boardId = currentBoard.id;
    const disk = await StorageService.getBoard(boardId);
    if (!disk || useBoardStore.getState().currentBoard?.id !== boardId) return;
    const baseline = SaveBaselines.get(boardId);
    if (!baseline) return;
    const onDisk = new Map(disk.elements.map((e) => [e.id, e as Record<string, unknown>]));
    const changes = new Map<string, ElementPatch>();
    const now = useBoardStore.getState().elements;
    const untouchedSinceSave = new Set<string>();
    for (const element of now) {
      if (element.type !== "image") continue;
      const stored = onDisk.get(element.id);
      const saved = baseline.get(element.id) as Record<string, unknown> | undefined;
      if (!stored || !saved) continue;
      const mine = element as unknown as Record<string, unknown>;
      const patch: Record<string, unknown> = {};
      for (const field of SOURCE_FIELDS) {
        const value = stored[field];
        if (typeof value === "string" && value && value !== mine[field] && mine[field] === saved[field]) patch[field] = value;
      }
      if (Object.keys(patch).length) {
        changes.set(element.id, patch as ElementPatch);
        if (baseline.get(element.id) === (element as unknown as Element)) untouchedSinceSave.add(element.id);
      }
    }
    if (!changes.size) return;
    runSilentChange(() => useBoardStore.getState().updateElements(changes));
    // Disk already holds these sources: what is shown now is what is saved.
    const after = useBoardStore.getState().elements;
    for (const element of after) {
      if (untouchedSinceSave.has(element.id)) baseline.set(element.id, element);
    }
    logger.info("Adopted image srcs a sync rewrote on disk", { boardId, count: changes.size });
  } catch (error) {
    logger.warn(`[${context}] Failed to adopt synced image srcs`, error);
  }
}

/** Reads the open (or last active) board again from disk, unless another board was opened meanwhile. */
export async function restoreOpenBoard(context: string): Promise<void> {
  try {
    const openId = useBoardStore.getState().currentBoard?.id ?? useAppStore.getState().lastActiveBoardId;
    if (!openId || !useAppStore.getState().boards.some((b) => b.id === openId)) return;
    const data = await StorageService.getBoard(openId);
    const nowOpen = useBoardStore.getState().currentBoard?.id;
    if (nowOpen !== undefined && nowOpen !== openId) return;
    reloadOpenBoard(data);
    if (typeof data.board.syncVersion === "number") LoadedSyncVersions.set(openId, data.board.syncVersion);
    resetSaveBaseline(openId, useBoardStore.getState().elements);
  } catch (error) {
    logger.warn(`[${context}] Failed to restore active board after sync:`, error);
  }
}
