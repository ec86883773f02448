import type { ImageStorageAdapter } from "../adapters/types";
import {
  boardFiles,
  boardStoreAccess,
  listImageFiles,
  renamesFromListing,
  rewriteImageReferences,
  type BoardFiles,
  type OpenBoardAccess,
} from "../images/imageConversions";
import { createBridgedLogger, type Logger } from "../logging/logger";

export const ORPHAN_CLEANUP_DELAY_MS = 2000;

const defaultLogger = createBridgedLogger({ module: "ImageCleanup" });

export interface ImageCleanupDeps {
  imageStorage: Pick<ImageStorageAdapter, "cleanupOrphanImages">;
  logger?: Logger;
  now?: () => number;
  /** The images folder's file names; boards are brought up to date with it before the clean-up. */
  listImages?: () => Promise<string[]>;
  files?: BoardFiles;
  open?: OpenBoardAccess;
}

/**
 * One full clean-up of images no board refers to; every failure is ignored.
 * First the boards learn the names of conversions that finished while no
 * page listened (a board closed early, an import, the app quit), so the
 * clean-up counts the files the boards really show.
 */
export async function runImageCleanup(deps: ImageCleanupDeps): Promise<void> {
  const logger = deps.logger ?? defaultLogger;
  try {
    const gcStartTimestamp = Math.floor((deps.now ?? Date.now)() / 1000);
    logger.info("Starting full image cleanup...");
    try {
      const names = await (deps.listImages ?? listImageFiles)();
      const report = await rewriteImageReferences(renamesFromListing(names), deps.files ?? boardFiles, deps.open ?? boardStoreAccess, logger);
      if (report.elementsChanged > 0) logger.info(`Updated ${report.elementsChanged} converted image names on ${report.boardsChanged} boards`);
    } catch (error) {
      // The native clean-up spares a converted copy whose original is gone, so it may still run.
      logger.warn("Could not bring converted image names up to date", String(error));
    }
    const result = await deps.imageStorage.cleanupOrphanImages(gcStartTimestamp);
    if (result && result.quarantined_count > 0) {
      const mb = (result.bytes_freed / 1048576).toFixed(2);
      logger.info(
        `Cleanup complete: quarantined ${result.quarantined_count} files (${mb} MB), purged ${result.expired_deleted} expired from quarantine`,
      );
    } else {
      logger.info("Cleanup complete: no orphan images found");
    }
  } catch {
    // A clean-up that fails now simply runs again at the next start.
  }
}

let scheduled = false;

/**
 * Runs the clean-up once per page, a little after start so it does not
 * compete with the first board load.
 */
export function scheduleOrphanImageCleanup(imageStorage: ImageStorageAdapter, delayMs = ORPHAN_CLEANUP_DELAY_MS): void {
  if (scheduled) return;
  scheduled = true;
  setTimeout(() => void runImageCleanup({ imageStorage }), delayMs);
}

export function resetOrphanCleanupScheduleForTests(): void {
  scheduled = false;
}
