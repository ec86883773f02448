import { afterEach, describe, expect, it, vi } from "vitest";
import type { ImageStorageAdapter } from "../adapters/types";
import { installFakeBridge } from "../test/fakeBridge";
import { imageStorageAdapter } from "../adapters/imageStorageAdapter";
import { resetOrphanCleanupScheduleForTests, runImageCleanup, scheduleOrphanImageCleanup } from "./orphanImageCleanup";

/** No boards and an empty images folder: the clean-up alone. */
const quiet = { listImages: async () => [], files: { listBoards: async () => [], getBoard: vi.fn(), saveElementsPatch: vi.fn() }, open: { openBoardId: () => null, elements: () => [], update: vi.fn() } };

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
    await runImageCleanup({ ...quiet, imageStorage: imageStorageAdapter, logger, now: () => 1_767_225_600_999 });
    expect(bridge.callsOf("cleanup_orphan_images")[0].args).toEqual({ gcStartTimestamp: 1_767_225_600 });
    expect(lines).toEqual([
      "Starting full image cleanup...",
      "Cleanup complete: quarantined 3 files (3.50 MB), purged 1 expired from quarantine",
    ]);
  });

  it("says so when nothing was orphaned, and stays quiet about failures", async () => {
    const { lines, logger } = recordingLogger();
    const storage = { cleanupOrphanImages: vi.fn().mockResolvedValueOnce({ quarantined_count: 0, bytes_freed: 0, expired_deleted: 4 }).mockRejectedValueOnce("disk gone") };
    await runImageCleanup({ ...quiet, imageStorage: storage as unknown as ImageStorageAdapter, logger });
    await expect(runImageCleanup({ ...quiet, imageStorage: storage as unknown as ImageStorageAdapter, logger })).resolves.toBeUndefined();
    expect(lines).toEqual(["Starting full image cleanup...", "Cleanup complete: no orphan images found", "Starting full image cleanup..."]);
  });

  it("runs once per page, two seconds after start", async () => {
    vi.useFakeTimers();
    vi.spyOn(console, "info").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    installFakeBridge().on("list_images", () => []).on("list_boards", () => []);
    const storage = { cleanupOrphanImages: vi.fn().mockResolvedValue({ quarantined_count: 0, bytes_freed: 0, expired_deleted: 0 }) };
    scheduleOrphanImageCleanup(storage as unknown as ImageStorageAdapter);
    scheduleOrphanImageCleanup(storage as unknown as ImageStorageAdapter);
    await vi.advanceTimersByTimeAsync(1999);
    expect(storage.cleanupOrphanImages).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(storage.cleanupOrphanImages).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(storage.cleanupOrphanImages).toHaveBeenCalledTimes(1);
  });

  it("first renames, on every board, the files whose conversion finished while no page listened", async () => {
    const files = {
      listBoards: async () => [{ id: "closed", name: "Closed" }, { id: "open", name: "Open" }] as never,
      getBoard: vi.fn(async (id: string) => ({
        board: { id, name: "Closed" },
        viewport: { zoom: 1, panX: 0, panY: 0 },
        elements: [
          { id: "i1", type: "image", src: "a.png", pendingOptimization: true },
          { id: "i2", type: "image", src: "b.jpg" },
          { id: "n", type: "note", src: "a.png" },
        ],
      })) as never,
      saveElementsPatch: vi.fn(async () => true),
    };
    const update = vi.fn();
    const open = { openBoardId: () => "open", elements: () => [{ id: "o1", type: "image", src: "c.png" }], update };
    const order: string[] = [];
    files.saveElementsPatch.mockImplementation(async () => (order.push("patch"), true));
    const storage = { cleanupOrphanImages: vi.fn(async () => (order.push("cleanup"), { quarantined_count: 0, bytes_freed: 0, expired_deleted: 0 })) };
    const { logger } = recordingLogger();
    await runImageCleanup({ imageStorage: storage, logger, files, open, listImages: async () => ["a.webp", "b.jpg", "c.webp", "c_thumb.webp"] });
    expect(files.getBoard).toHaveBeenCalledTimes(1);
    expect(files.saveElementsPatch).toHaveBeenCalledWith({ id: "closed", name: "Closed" }, [{ id: "i1", type: "image", src: "a.webp", pendingOptimization: false }], []);
    expect(update).toHaveBeenCalledWith(new Map([["o1", { src: "c.webp", pendingOptimization: false }]]));
    expect(order).toEqual(["patch", "cleanup"]);
  });

  it("still cleans up when the boards cannot be brought up to date", async () => {
    const storage = { cleanupOrphanImages: vi.fn(async () => ({ quarantined_count: 0, bytes_freed: 0, expired_deleted: 0 })) };
    const { lines, logger } = recordingLogger();
    await runImageCleanup({ ...quiet, imageStorage: storage, logger, listImages: () => Promise.reject("folder gone") });
    expect(storage.cleanupOrphanImages).toHaveBeenCalledTimes(1);
    expect(lines).toContain("Could not bring converted image names up to date");
  });
});
