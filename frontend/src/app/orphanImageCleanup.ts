import type { ImageStorageAdapter } from "../adapters/types";
import { createBridgedLogger, type Logger } from "../logging/logger";

export const ORPHAN_CLEANUP_DELAY_MS = 2000;

const defaultLogger = createBridgedLogger({ module: "ImageCleanup" });

/** One full clean-up of images no board refers to; every failure is ignored. */
export async function runOrphanImageCleanup(
  imageStorage: ImageStorageAdapter,
  logger: Logger = defaultLogger,
  now: () => number = Date.now,
): Promise<void> {
  try {
    logger.info("Starting full image cleanup...");
    const result = await imageStorage.cleanupOrphanImages(Math.floor(now() / 1000));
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
  setTimeout(() => void runOrphanImageCleanup(imageStorage), delayMs);
}

export function resetOrphanCleanupScheduleForTests(): void {
  scheduled = false;
}
