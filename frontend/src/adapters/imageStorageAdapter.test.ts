import { beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { imageStorageAdapter } from "./imageStorageAdapter";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});

const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47]);

describe("imageStorageAdapter.saveImage", () => {
  it.each<[string, () => Promise<unknown>, string]>([
    ["a blank id", () => imageStorageAdapter.saveImage("  ", bytes, { imageFormat: "original" }), "imageId must be a non-empty string"],
    ["no bytes", () => imageStorageAdapter.saveImage("img", new Uint8Array(), { imageFormat: "original" }), "imageData must be a non-empty Uint8Array"],
    ["a plain array", () => imageStorageAdapter.saveImage("img", [1, 2] as unknown as Uint8Array, { imageFormat: "original" }), "imageData must be a non-empty Uint8Array"],
    ["no options", () => imageStorageAdapter.saveImage("img", bytes, null as never), "options must be an object"],
    ["the format png", () => imageStorageAdapter.saveImage("img", bytes, { imageFormat: "png" as never }), "imageFormat must be one of: original, webp"],
  ])("refuses %s before any command runs", async (_label, call, message) => {
    await expect(call()).rejects.toThrow(message);
    expect(bridge.calls).toEqual([]);
  });

  it("sends the bytes as a raw body with the three headers and reads the snake_case answer", async () => {
    bridge.on("save_image", () => ({
      id: "img",
      path: "images/img.png",
      width: 640,
      height: 480,
      thumbnail_path: "images/img_thumb.webp",
      pending_optimization: true,
    }));
    const saved = await imageStorageAdapter.saveImage("img", bytes, { imageFormat: "webp", backgroundConversion: true });
    expect(saved).toEqual({
      id: "img",
      path: "images/img.png",
      width: 640,
      height: 480,
      thumbnailPath: "images/img_thumb.webp",
      pendingOptimization: true,
    });
    const [call] = bridge.calls;
    expect(call.args).toBe(bytes);
    expect(call.options?.headers).toEqual({ "x-image-id": "img", "x-image-format": "webp", "x-background-conversion": "true" });
  });

  it("sends background conversion as false unless asked for", async () => {
    bridge.on("save_image", () => ({ id: "i", path: "p", width: 1, height: 1, thumbnail_path: null, pending_optimization: false }));
    await imageStorageAdapter.saveImage("i", bytes, { imageFormat: "original" });
    expect(bridge.calls[0].options?.headers?.["x-background-conversion"]).toBe("false");
  });
});

describe("imageStorageAdapter paths and events", () => {
  it.each(["", "   "])("refuses the image path %j", async (path) => {
    await expect(imageStorageAdapter.loadImage(path)).rejects.toThrow("imagePath must be a non-empty string");
    await expect(imageStorageAdapter.deleteImage(path)).rejects.toThrow("imagePath must be a non-empty string");
    expect(bridge.calls).toEqual([]);
  });

  it("loads an image as bytes", async () => {
    bridge.on("load_image", () => new Uint8Array([1, 2, 3]).buffer);
    await expect(imageStorageAdapter.loadImage("images/a.png")).resolves.toEqual(new Uint8Array([1, 2, 3]));
    expect(bridge.calls[0].args).toEqual({ imagePath: "images/a.png" });
  });

  it("renames the image-optimized payload keys", async () => {
    const seen: unknown[] = [];
    const stop = imageStorageAdapter.onImageOptimized((e) => seen.push(e));
    await flushPromises(10);
    bridge.emitEvent("image-optimized", { image_id: "i", original_path: "images/i.png", optimized_path: "images/i.webp" });
    expect(seen).toEqual([{ imageId: "i", originalPath: "images/i.png", optimizedPath: "images/i.webp" }]);
    stop();
    await flushPromises(10);
    expect(bridge.listenerCount("image-optimized")).toBe(0);
  });

  it("logs a failed image-optimized subscription", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.on("plugin:event|listen", () => {
      throw "denied";
    });
    imageStorageAdapter.onImageOptimized(() => {});
    await flushPromises(10);
    expect(error).toHaveBeenCalledWith("Failed to set up image-optimized listener:", "denied");
  });
});
