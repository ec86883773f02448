import { beforeEach, describe, expect, it } from "vitest";
import { flushPromises, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { createImageBackend, imageSaveHints } from "./imageBackend";
import { ImageTooLargeToOpenError } from "./imageTypes";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});

describe("ImageBackend", () => {
  it("sends the bytes raw with the save hints as headers and maps the answer", async () => {
    bridge.on("save_image", () => ({ id: "i1", path: "i1.png", width: 40, height: 30, thumbnail_path: "i1_thumb.webp", pending_optimization: true }));
    const saved = await createImageBackend().saveImage(new Uint8Array([1, 2]), { imageId: "i1", mimeType: "image/png", ...imageSaveHints("webp") });
    expect(saved).toEqual({ url: "i1.png", width: 40, height: 30, thumbnailUrl: "i1_thumb.webp", pendingOptimization: true });
    expect(bridge.callsOf("save_image")[0].options?.headers).toEqual({ "x-image-id": "i1", "x-image-format": "webp", "x-background-conversion": "true" });
  });

  it("stores in the original format when no format is given", async () => {
    bridge.on("save_image", () => ({ id: "i2", path: "i2.jpg", width: 1, height: 1 }));
    const saved = await createImageBackend().saveImage(new Uint8Array([1]), { imageId: "i2", mimeType: "image/jpeg" });
    expect(saved).toEqual({ url: "i2.jpg", width: 1, height: 1, pendingOptimization: false });
    expect(bridge.callsOf("save_image")[0].options?.headers).toMatchObject({ "x-image-format": "original", "x-background-conversion": "false" });
  });

  it("turns the decoder's pixel limit into ImageTooLargeToOpenError and passes other failures", async () => {
    bridge.on("save_image", () => {
      throw "This image is too large to open (30000×20000 pixels). Try a smaller copy.";
    });
    await expect(createImageBackend().saveImage(new Uint8Array([1]), { imageId: "x", mimeType: "image/png" })).rejects.toBeInstanceOf(ImageTooLargeToOpenError);
    bridge.on("save_image", () => {
      throw "Failed to write image";
    });
    await expect(createImageBackend().saveImage(new Uint8Array([1]), { imageId: "x", mimeType: "image/png" })).rejects.toBe("Failed to write image");
  });

  it("forwards image-optimized events as the image id and the converted file", async () => {
    const seen: Array<[string, string]> = [];
    const stop = createImageBackend().onOptimized((id, url) => seen.push([id, url]));
    await flushPromises(10);
    bridge.emitEvent("image-optimized", { image_id: "i1", original_path: "i1.png", optimized_path: "i1.webp" });
    expect(seen).toEqual([["i1", "i1.webp"]]);
    stop();
  });

  it.each([
    ["webp", { imageFormat: "webp", backgroundConversion: true }],
    ["original", { imageFormat: "original" }],
    [undefined, { imageFormat: "original" }],
  ])("save hints for %s", (format, hints) => {
    expect(imageSaveHints(format)).toEqual(hints);
  });
});
