import { imageStorageAdapter } from "../adapters/imageStorageAdapter";
import type { ImageStorageAdapter } from "../adapters/types";
import { recogniseTooLargeToOpen } from "./imageTypes";

export interface ImageSaveHints {
  imageFormat: "original" | "webp";
  /** Present (and true) exactly when the format is "webp": the native side converts after answering. */
  backgroundConversion?: true;
}

export function imageSaveHints(format: unknown): ImageSaveHints {
  return format === "webp" ? { imageFormat: "webp", backgroundConversion: true } : { imageFormat: "original" };
}

export interface SaveImageRequest {
  imageId: string;
  mimeType: string;
  imageFormat?: "original" | "webp";
  backgroundConversion?: boolean;
}

/** A stored image as elements refer to it. */
export interface SavedImage {
  /** The stored file name, used as the element's `src`. */
  url: string;
  width: number;
  height: number;
  thumbnailUrl?: string;
  pendingOptimization: boolean;
}

export interface ImageBackend {
  saveImage(bytes: Uint8Array, request: SaveImageRequest): Promise<SavedImage>;
  /** Each finished background conversion, as the image id and the converted file's name. */
  onOptimized(listener: (imageId: string, url: string) => void): () => void;
}

export function createImageBackend(adapter: ImageStorageAdapter = imageStorageAdapter): ImageBackend {
  return {
    async saveImage(bytes, request) {
      try {
        const saved = await adapter.saveImage(request.imageId, bytes, {
          imageFormat: request.imageFormat ?? "original",
          backgroundConversion: request.backgroundConversion,
        });
        return {
          url: saved.path,
          width: saved.width,
          height: saved.height,
          ...(saved.thumbnailPath ? { thumbnailUrl: saved.thumbnailPath } : {}),
          pendingOptimization: saved.pendingOptimization,
        };
      } catch (error) {
        throw recogniseTooLargeToOpen(error);
      }
    },
    onOptimized(listener) {
      return adapter.onImageOptimized((event) => listener(event.imageId, event.optimizedPath));
    },
  };
}
