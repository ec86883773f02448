import { invoke, listen, subscribeLate } from "../bridge";
import { toBytes } from "./fileAdapter";
import type { CleanupOrphanImagesResult, ImageOptimizedEvent, ImageStorageAdapter, SavedImage, SaveImageOptions } from "./types";

export const IMAGE_FORMATS = ["original", "webp"] as const;

function assertNonEmptyString(value: unknown, name: string): asserts value is string {
  if (typeof value !== "string" || value.trim().length === 0) {
    throw new Error(`${name} must be a non-empty string`);
  }
}

interface SaveImageAnswer {
  id: string;
  path: string;
  width: number;
  height: number;
  thumbnail_path?: string | null;
  pending_optimization?: boolean;
}

interface ImageOptimizedPayload {
  image_id: string;
  original_path: string;
  optimized_path: string;
}

export const imageStorageAdapter: ImageStorageAdapter = {
  async saveImage(imageId: string, bytes: Uint8Array, options: SaveImageOptions): Promise<SavedImage> {
    if (typeof imageId !== "string" || imageId.trim().length === 0) {
      throw new Error("imageId must be a non-empty string");
    }
    if (!(bytes instanceof Uint8Array) || bytes.byteLength === 0) {
      throw new Error("imageData must be a non-empty Uint8Array");
    }
    if (typeof options !== "object" || options === null || Array.isArray(options)) {
      throw new Error("options must be an object");
    }
    if (!(IMAGE_FORMATS as readonly unknown[]).includes(options.imageFormat)) {
      throw new Error(`imageFormat must be one of: ${IMAGE_FORMATS.join(", ")}`);
    }
    const answer = await invoke<SaveImageAnswer>("save_image", bytes, {
      headers: {
        "x-image-id": imageId,
        "x-image-format": options.imageFormat,
        "x-background-conversion": options.backgroundConversion === true ? "true" : "false",
      },
    });
    return {
      id: answer.id,
      path: answer.path,
      width: answer.width,
      height: answer.height,
      thumbnailPath: answer.thumbnail_path ?? null,
      pendingOptimization: answer.pending_optimization === true,
    };
  },

  async loadImage(imagePath: string): Promise<Uint8Array> {
    assertNonEmptyString(imagePath, "imagePath");
    return toBytes(await invoke("load_image", { imagePath }));
  },

  async deleteImage(imagePath: string): Promise<void> {
    assertNonEmptyString(imagePath, "imagePath");
    await invoke("delete_image", { imagePath });
  },

  async cleanupOrphanImages(gcStartTimestamp: number): Promise<CleanupOrphanImagesResult> {
    return invoke<CleanupOrphanImagesResult>("cleanup_orphan_images", { gcStartTimestamp });
  },

  onImageOptimized(callback: (event: ImageOptimizedEvent) => void): () => void {
    return subscribeLate(
      () =>
        listen<ImageOptimizedPayload>("image-optimized", (event) => {
          const payload = event.payload;
          if (typeof payload !== "object" || payload === null) return;
          callback({
            imageId: payload.image_id,
            originalPath: payload.original_path,
            optimizedPath: payload.optimized_path,
          });
        }),
      (error) => console.error("Failed to set up image-optimized listener:", error),
    );
  },
};
