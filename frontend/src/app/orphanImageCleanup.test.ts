import { afterEach, describe, expect, it, vi } from "vitest";
import type { ImageStorageAdapter } from "../adapters/types";
import { installFakeBridge } from "../test/fakeBridge";
import { imageStorageAdapter } from "../adapters/imageStorageAdapter";
import { resetOrphanCleanupScheduleForTests, runOrphanImageCleanup, scheduleOrphanImageCleanup } from "./orphanImageCleanup";

function recordingLogger() {
  const lines: string[] = [];
  const push = (m: string) => void lines.push(m);
  return { lines, logger: { debug: push, info: push, warn: push, error: push } };
}

afterEach(() => {
  resetOrphanCleanupScheduleForTests();
  vi.useRealTimers();
});

describe("orphan image clean-up", () => {
  it("sends the start time in whole seconds and reports what it quarantined", async () => {
    const bridge = installFakeBridge().on("cleanup_orphan_images", () => ({
      quarantined_count: 3,
      bytes_freed: 3 * 1048576 + 524288,
      expired_deleted: 1,
    }));
    const { lines, logger } = recordingLogger();
    await runOrphanImageCleanup(imageStorageAdapter, logger, () => 1_767_225_600_999);
    expect(bridge.callsOf("cleanup_orphan_images")[0].args).toEqual({ gcStartTimestamp: 1_767_225_600 });
    expect(lines).toEqual([
      "Starting full image cleanup...",
      "Cleanup complete: quarantined 3 files (3.50 MB), purged 1 expired from quarantine",
    ]);
  });

  it("says so when nothing was orphaned, and stays quiet about failures", async () => {
    const { lines, logger } = recordingLogger();
    const storage = { cleanupOrphanImages: vi.fn().mockResolvedValueOnce({ quarantined_count: 0, bytes_freed: 0, expired_deleted: 4 }).mockRejectedValueOnce("disk gone") };
    await runOrphanImageCleanup(storage as unknown as ImageStorageAdapter, logger);
    await expect(runOrphanImageCleanup(storage as unknown as ImageStorageAdapter, logger)).resolves.toBeUndefined();
    expect(lines).toEqual(["Starting full image cleanup...", "Cleanup complete: no orphan images found", "Starting full image cleanup..."]);
  });

  it("runs once per page, two seconds after start", async () => {
    vi.useFakeTimers();
    vi.spyOn(console, "info").mockImplementation(() => {});
    const storage = { cleanupOrphanImages: vi.fn().mockResolvedValue({ quarantined_count: 0, bytes_freed: 0, expired_deleted: 0 }) };
    scheduleOrphanImageCleanup(storage as unknown as ImageStorageAdapter);
    scheduleOrphanImageCleanup(storage as unknown as ImageStorageAdapter);
    vi.advanceTimersByTime(1999);
    expect(storage.cleanupOrphanImages).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(storage.cleanupOrphanImages).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(10_000);
    expect(storage.cleanupOrphanImages).toHaveBeenCalledTimes(1);
  });
});
