import { beforeEach, describe, expect, it, vi } from "vitest";
import { useBoardStore } from "../boards/boardStore";
import { resetStores } from "../test/resetStores";
import type { ImageBackend, SavedImage } from "./imageBackend";
import { ImageTooLargeToOpenError } from "./imageTypes";
import { createImageUploadService } from "./imageUpload";
import { batchSummary } from "./batchProgress";
import { CommandError } from "../bridge/core";
import type { FailureReason } from "./imageTypes";

const quiet = { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() };

function setup(save: (bytes: Uint8Array, mime: string) => Promise<SavedImage> = async () => ({ url: "stored.png", width: 4000, height: 3000, thumbnailUrl: "stored_thumb.webp", pendingOptimization: false })) {
  let optimized: (imageId: string, url: string) => void = () => {};
  const calls: Array<{ bytes: Uint8Array; imageId: string; mimeType: string }> = [];
  const backend: ImageBackend = {
    saveImage: async (bytes, request) => {
      calls.push({ bytes, imageId: request.imageId, mimeType: request.mimeType });
      return save(bytes, request.mimeType);
    },
    onOptimized: (listener) => {
      optimized = listener;
      return () => (optimized = () => {});
    },
  };
  const notices = { error: vi.fn() };
  let n = 0;
  const service = createImageUploadService({
    backend,
    store: useBoardStore,
    notices,
    saveHints: () => ({ imageFormat: "original" }),
    sizePreset: () => "medium",
    newId: () => `00000000-0000-4000-8000-${String(++n).padStart(12, "0")}`,
    logger: quiet,
  });
  return { service, calls, notices, optimize: (id: string, url: string) => optimized(id, url) };
}

const pngBlob = (size = 10) => new Blob([new Uint8Array(size)], { type: "image/png" });

beforeEach(() => {
  resetStores();
  useBoardStore.setState({ viewport: { zoom: 1, panX: 0, panY: 0, canvasWidth: 100_000, canvasHeight: 100_000 } });
});

describe("uploadImage", () => {
  it("stores the file and adds an image element sized by the preset, above everything else", async () => {
    const { service, calls } = setup();
    await service.uploadImage(pngBlob(), 10, 20);
    const [element] = useBoardStore.getState().elements;
    expect(element).toMatchObject({ type: "image", x: 10, y: 20, width: 923, height: 692, zIndex: 1, src: "stored.png", thumbnailSrc: "stored_thumb.webp", originalWidth: 4000, originalHeight: 3000 });
    expect(calls[0].mimeType).toBe("image/png");
    expect(useBoardStore.getState().uploadingImages.size).toBe(0);
  });

  it("shows a 200 × 200 placeholder while the upload runs, at 0 for a position that is not a number", async () => {
    let finish: (saved: SavedImage) => void = () => {};
    const { service, calls } = setup(() => new Promise((resolve) => (finish = resolve)));
    const running = service.uploadImage(pngBlob(), Number.NaN, 5);
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    expect(useBoardStore.getState().uploadingImages.size).toBe(1);
    expect([...useBoardStore.getState().uploadingImages.values()][0]).toMatchObject({ x: 0, y: 5, width: 200, height: 200 });
    finish({ url: "a.png", width: 10, height: 10, pendingOptimization: false });
    await running;
    expect(useBoardStore.getState().uploadingImages.size).toBe(0);
  });

  it.each([
    ["a BMP", new Blob([new Uint8Array(4)], { type: "image/bmp" }), "Invalid File Type", "not a supported image type"],
    ["a file one byte over 50 MiB", { size: 52_428_801, type: "image/png" } as Blob, "File Too Large", "over the 50.0 MB size limit"],
    ["an SVG nothing survives of", new Blob(["<svg><script>x()</script>"], { type: "image/svg+xml" }), "Invalid SVG", "SVGs that could not be sanitized safely"],
    ["an SVG over its ceiling", new Blob(["x".repeat(196_561)], { type: "image/svg+xml" }), "SVG too large", "SVGs over the 192.0 KB limit"],
  ])("refuses %s before storing anything, through the batch's sink", async (_name, blob, title, summary) => {
    const { service, calls, notices } = setup();
    const reasons: FailureReason[] = [];
    await expect(service.uploadImage(blob, 0, 0, (r) => reasons.push(r))).rejects.toBeDefined();
    expect(reasons).toMatchObject([{ title, summary }]);
    expect(calls).toEqual([]);
    expect(notices.error).not.toHaveBeenCalled();
    expect(useBoardStore.getState().elements).toEqual([]);
    expect(useBoardStore.getState().uploadingImages.size).toBe(0);
  });

  it("stores a sanitised SVG", async () => {
    const { service, calls } = setup();
    await service.uploadImage(new Blob(['<svg xmlns="http://www.w3.org/2000/svg" onload="x()"><rect/></svg>'], { type: "image/svg+xml" }), 0, 0);
    expect(new TextDecoder().decode(calls[0].bytes)).not.toMatch(/onload/);
    expect(calls[0].mimeType).toBe("image/svg+xml");
  });

  it.each([
    ["the decoder's pixel limit", new ImageTooLargeToOpenError(30000, 20000), "This image is too large to open (30000×20000 pixels). Try a smaller copy."],
    ["any other failure", new Error("disk full"), "Failed to upload image. Please try again."],
  ])("reports %s as an error toast without a batch", async (_name, failure, message) => {
    const { service, notices } = setup(() => Promise.reject(failure));
    await expect(service.uploadImage(pngBlob(), 0, 0)).rejects.toBe(failure);
    expect(notices.error).toHaveBeenCalledWith("Upload Failed", message);
    expect(useBoardStore.getState().uploadingImages.size).toBe(0);
  });

  it("switches the element to its WebP copy when the conversion finishes, and ignores other images", async () => {
    const { service, calls, optimize } = setup(async () => ({ url: "a.png", width: 10, height: 10, pendingOptimization: true }));
    await service.uploadImage(pngBlob(), 0, 0);
    optimize("someone-else", "x.webp");
    expect(useBoardStore.getState().elements[0]).toMatchObject({ src: "a.png", pendingOptimization: true });
    optimize(calls[0].imageId, "a.webp");
    expect(useBoardStore.getState().elements[0]).toMatchObject({ src: "a.webp", pendingOptimization: false });
  });

  it("changes nothing when the converted image's element was deleted", async () => {
    const { service, calls, optimize } = setup(async () => ({ url: "a.png", width: 10, height: 10, pendingOptimization: true }));
    await service.uploadImage(pngBlob(), 0, 0);
    useBoardStore.getState().deleteElement(useBoardStore.getState().elements[0].id);
    expect(() => optimize(calls[0].imageId, "a.webp")).not.toThrow();
    expect(useBoardStore.getState().elements).toEqual([]);
  });
});

describe("a batch dropped onto a full disk", () => {
  it("names every picture that was not stored and says the disk is full", async () => {
    let stored = 0;
    // Room for two pictures, then the native write fails for want of space.
    const { service } = setup(async () => {
      if (stored++ < 2) return { url: `p${stored}.png`, width: 40, height: 30, pendingOptimization: false };
      throw new CommandError("Failed to write image file: Failed to write to temp file: No space left on device (os error 28)", "DISK_FULL");
    });
    const reasons: FailureReason[] = [];
    let failed = 0;
    const files = Array.from({ length: 5 }, (_, i) => new File([new Uint8Array(10)], `photo-${i + 1}.png`, { type: "image/png" }));
    for (const file of files) {
      await service.uploadImage(file, 0, 0, (r) => reasons.push(r)).catch(() => failed++);
    }
    expect(useBoardStore.getState().elements).toHaveLength(2);
    expect(failed).toBe(3);
    const summary = batchSummary(files.length, 2, failed, reasons);
    expect(summary?.type).toBe("warning");
    expect(summary?.message).toContain("3 failed: the disk is full");
    expect(summary?.message).toContain("Not added: photo-3.png, photo-4.png, photo-5.png.");
  });

  it("says so for a single picture too, naming it", async () => {
    const { service, notices } = setup(async () => {
      throw new CommandError("Failed to write image file: No space left on device (os error 28)", "DISK_FULL");
    });
    await expect(service.uploadImage(new File([new Uint8Array(4)], "cat.webp", { type: "image/webp" }), 0, 0)).rejects.toBeTruthy();
    expect(notices.error).toHaveBeenCalledWith("Disk Full", "“cat.webp” was not added: the disk is full. Free some space and add it again.");
  });

  it("keeps the plain failure text for a failure of another cause", async () => {
    const { service, notices } = setup(async () => {
      throw "Failed to write image file: Permission denied (os error 13)";
    });
    await expect(service.uploadImage(pngBlob(), 0, 0)).rejects.toBeTruthy();
    expect(notices.error).toHaveBeenCalledWith("Upload Failed", "Failed to upload image. Please try again.");
  });
});
