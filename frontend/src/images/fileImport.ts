import { createBridgedLogger, type Logger } from "../logging/logger";
import { startBatch as startSonnerBatch, type BatchProgress } from "./batchProgress";
import {
  classifyDrop,
  dropImagePosition,
  emptyDropNotice,
  invalidFileTypeNotice,
  itemName,
  itemPath,
  splitImagesByName,
  type DropCanvasRect,
  type DropViewport,
  type PickedItem,
} from "./dropClassification";
import { mimeTypeForName } from "./imageTypes";
import { PLACEHOLDER_SIZE, type ImageUploadService } from "./imageUpload";
import { sanitizeSvgFile } from "./svgSanitizer";

// Files named by path (native dialogs, drops from the file manager) reach the
// upload service here: split by name, read through the platform, placed,
// and reported as one batch.

export const VIEW_ONLY_NOTICE = {
  title: "View-Only Board",
  message: "You have view-only access to this shared board, so the selected images were not added. Ask the board owner for edit access.",
};

export interface FileImportNotices {
  warning(title: string, message: string): unknown;
  error(title: string, message: string): unknown;
}

export interface FileImportDeps {
  readFile(path: string): Promise<Uint8Array>;
  upload: ImageUploadService;
  isViewOnly(): boolean;
  notices: FileImportNotices;
  startBatch?: (total: number) => BatchProgress;
  /** Taken before a batch; called with the number of images added after it. */
  snapshotForBatchFit?: () => (added: number) => void;
  logger?: Logger;
}

export function blobForFile(bytes: Uint8Array, name: string): Blob {
  return new Blob([bytes as BlobPart], { type: mimeTypeForName(name) });
}

async function readAsImage(deps: FileImportDeps, item: PickedItem): Promise<Blob> {
  const name = itemName(item);
  const blob = blobForFile(await deps.readFile(itemPath(item)), name);
  return /\.svg$/i.test(name) ? sanitizeSvgFile(blob) : blob;
}

/**
 * Uploads files named by path; `position` gives each image's top-left corner
 * (or null to stop). Images not tried because of a stop count as failed.
 */
export async function uploadImageFiles(
  items: readonly PickedItem[],
  position: (index: number, item: PickedItem) => { x: number; y: number } | null,
  deps: FileImportDeps,
  options: { batchFit?: boolean } = {},
): Promise<void> {
  const logger = deps.logger ?? createBridgedLogger({ module: "imageImport" });
  if (deps.isViewOnly()) {
    deps.notices.warning(VIEW_ONLY_NOTICE.title, VIEW_ONLY_NOTICE.message);
    return;
  }
  const split = splitImagesByName(items);
  if (split.images.length === 0) return;
  if (split.rejectedCount > 0) {
    const notice = invalidFileTypeNotice(split.rejectedExtensions, "Selected");
    deps.notices.warning(notice.title, notice.message);
  }
  const batch = (deps.startBatch ?? startSonnerBatch)(split.images.length);
  const fit = options.batchFit ? deps.snapshotForBatchFit?.() : undefined;
  let added = 0;
  for (let i = 0; i < split.images.length; i++) {
    const item = split.images[i];
    const at = position(i, item);
    if (at === null) {
      for (let rest = i; rest < split.images.length; rest++) batch.failed();
      break;
    }
    try {
      await deps.upload.uploadImage(await readAsImage(deps, item), at.x, at.y, (reason) => batch.noteFailureReason(reason));
      added++;
      batch.succeeded();
    } catch (error) {
      logger.warn("Image file could not be added", String(error));
      batch.failed();
    }
  }
  batch.finish({ rejectedCount: split.rejectedCount, rejectedExtensions: split.rejectedExtensions });
  fit?.(added);
}

/**
 * Dropped images whose saves may overlap. The native side decodes and
 * encodes each on its blocking pool, so a drop of many large photos is not
 * bound to one core; the elements still land one by one in drop order.
 */
export const OVERLAPPING_DROP_UPLOADS = 4;

/** Runs `work` (which never rejects) for 0..count-1, at most `limit` at once; each gets the previous one's promise. */
async function inOrderWithOverlap(count: number, limit: number, work: (index: number, after: Promise<unknown>) => Promise<void>): Promise<void> {
  const running = new Set<Promise<void>>();
  let previous: Promise<unknown> = Promise.resolve();
  for (let i = 0; i < count; i++) {
    while (running.size >= limit) await Promise.race(running);
    const task = work(i, previous);
    // The next one waits for all before it, so a quick failure does not let
    // it overtake an earlier image still saving.
    previous = Promise.all([task, previous]);
    running.add(task);
    void task.finally(() => running.delete(task));
  }
  await previous;
}

export interface DropDeps extends FileImportDeps {
  viewport(): DropViewport;
  /** The board canvas's rectangle in page pixels, which drop points are measured against. */
  canvasRect(): DropCanvasRect;
  /** The natural size of a decoded image, for centring it on the drop point. */
  naturalSize(blob: Blob): Promise<{ width: number; height: number }>;
  /**
   * The size the element takes for a picture of that natural size (the
   * initial-size rule), so that the picture lands centred under the pointer;
   * the natural size when not given.
   */
  placedSize?(natural: { width: number; height: number }): { width: number; height: number };
  importPureRef(bytes: Uint8Array, name: string): Promise<boolean>;
}

export interface DropHandler {
  drop(paths: readonly string[], position: { x: number; y: number } | null): Promise<void>;
  readonly busy: boolean;
}

export function createDropHandler(deps: DropDeps): DropHandler {
  const logger = deps.logger ?? createBridgedLogger({ module: "imageDrop" });
  let busy = false;

  const importPureRefFiles = async (paths: readonly string[]) => {
    for (const path of paths) {
      let bytes: Uint8Array;
      try {
        bytes = await deps.readFile(path);
      } catch {
        deps.notices.error("Couldn't import PureRef board", "The file could not be read.");
        continue;
      }
      try {
        await deps.importPureRef(bytes, path);
      } catch (error) {
        logger.error("PureRef import failed unexpectedly", String(error));
        deps.notices.error("Couldn't import PureRef board", "The board could not be saved, so nothing was kept. Please try again.");
      }
    }
  };

  return {
    get busy() {
      return busy;
    },
    async drop(paths, position) {
      if (busy || paths.length === 0) return;
      busy = true;
      try {
        const drop = classifyDrop(paths);
        const notice = emptyDropNotice(drop);
        if (drop.images.length === 0) {
          if (notice) deps.notices.warning(notice.title, notice.message);
          await importPureRefFiles(drop.pureRef);
          return;
        }
        if (deps.isViewOnly()) {
          deps.notices.warning(VIEW_ONLY_NOTICE.title, VIEW_ONLY_NOTICE.message);
          await importPureRefFiles(drop.pureRef);
          return;
        }
        const batch = (deps.startBatch ?? startSonnerBatch)(drop.images.length);
        const fit = deps.snapshotForBatchFit?.();
        // Every dropped image shows its placeholder at once; each moves to
        // its own place when its picture's size is known.
        const placeholderSize = { width: PLACEHOLDER_SIZE, height: PLACEHOLDER_SIZE };
        const reserved = drop.images.map((_, i) => {
          const p = dropImagePosition(i, placeholderSize, position, deps.canvasRect(), deps.viewport());
          return deps.upload.reservePlaceholder(p.x, p.y);
        });
        let added = 0;
        await inOrderWithOverlap(drop.images.length, OVERLAPPING_DROP_UPLOADS, async (i, after) => {
          let handedOver = false;
          try {
            const blob = await readAsImage(deps, drop.images[i]);
            const natural = await deps.naturalSize(blob);
            const at = dropImagePosition(i, deps.placedSize?.(natural) ?? natural, position, deps.canvasRect(), deps.viewport());
            handedOver = true;
            await deps.upload.uploadImage(blob, at.x, at.y, (reason) => batch.noteFailureReason(reason), { placeholderId: reserved[i], after });
            added++;
            batch.succeeded();
          } catch (error) {
            if (!handedOver) deps.upload.releasePlaceholder(reserved[i]);
            logger.warn("Dropped image could not be added", String(error));
            batch.failed();
          }
        });
        batch.finish({
          rejectedCount: drop.rejectedCount,
          rejectedExtensions: drop.rejectedExtensions,
          remoteCount: drop.remoteCount,
          fileLinkCount: drop.fileLinkCount,
        });
        fit?.(added);
        await importPureRefFiles(drop.pureRef);
      } finally {
        busy = false;
      }
    },
  };
}

/** The natural size of an image blob, decoded once. */
export async function decodeNaturalSize(blob: Blob): Promise<{ width: number; height: number }> {
  const url = URL.createObjectURL(blob);
  try {
    return await new Promise((resolve, reject) => {
      const image = new Image();
      image.onload = () => resolve({ width: image.naturalWidth, height: image.naturalHeight });
      image.onerror = () => reject(new Error("The image could not be decoded"));
      image.src = url;
    });
  } finally {
    URL.revokeObjectURL(url);
  }
}
