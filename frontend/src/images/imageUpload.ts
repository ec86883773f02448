import { errorCode } from "../errors/errorMessage";
import { runSilentChange } from "../model/lineage";
import { createBridgedLogger, type Logger } from "../logging/logger";
import { recordLocalChange } from "../sync/localChanges";
import type { ImageBackend, ImageSaveHints } from "./imageBackend";
import {
  FileTooLargeError,
  ImageTooLargeToOpenError,
  InvalidMimeTypeError,
  describeValidationFailure,
  validateImageBlob,
  type FailureReason,
} from "./imageTypes";
import { clampCoordinate, fitWithinMaxSize } from "../model/limits";
import { computeInitialImageSize, type SizingViewport } from "./initialSize";
import { describeSvgTooLarge, sanitizeSvgFile, SvgTooLargeToSanitizeError } from "./svgSanitizer";

// One path for every image that enters a board from outside: checked,
// shown as a placeholder while it uploads, sanitised when SVG, stored by the
// native side under a fresh id, then sized and placed. A background WebP
// conversion swaps the element's file when it finishes.

export const PLACEHOLDER_SIZE = 200;

const fileNameOf = (blob: Blob): string | undefined => (typeof File !== "undefined" && blob instanceof File && blob.name ? blob.name : undefined);

/** Why a picture that passed the checks was not stored, as the user is told. */
export function describeStoreFailure(error: unknown, blob: Blob): FailureReason {
  const fileName = fileNameOf(blob);
  if (errorCode(error) === "DISK_FULL") {
    return {
      title: "Disk Full",
      message: `${fileName ? `“${fileName}”` : "The picture"} was not added: the disk is full. Free some space and add it again.`,
      summary: "the disk is full",
      ...(fileName ? { fileName } : {}),
    };
  }
  const ownMessage = error instanceof ImageTooLargeToOpenError || error instanceof SvgTooLargeToSanitizeError;
  return {
    title: "Upload Failed",
    message: ownMessage ? (error as Error).message : UPLOAD_FAILED,
    summary: error instanceof ImageTooLargeToOpenError ? "too large to open" : "the upload failed",
    ...(fileName ? { fileName } : {}),
  };
}

/** The parts of the board store the upload needs. */
export interface UploadBoardStore {
  getState(): {
    elements: ReadonlyArray<{ id: string; zIndex: number }>;
    /** The board the image lands on; its file must reach the cloud with the image. */
    currentBoard?: { id: string } | null;
    viewport: SizingViewport;
    addElement(element: unknown): void;
    updateElement(id: string, changes: Record<string, unknown>): void;
    addUploadingImage(placeholder: { id: string; x: number; y: number; width: number; height: number }): void;
    removeUploadingImage(id: string): void;
  };
}

export interface UploadNotices {
  error(title: string, message?: string): unknown;
}

export interface ImageUploadDeps {
  backend: ImageBackend;
  store: UploadBoardStore;
  notices: UploadNotices;
  saveHints: () => ImageSaveHints;
  sizePreset: () => unknown;
  newId?: () => string;
  logger?: Logger;
}

export type ReasonSink = (reason: FailureReason) => void;

export interface UploadOptions {
  /** A placeholder shown since the batch began (`reservePlaceholder`): it moves to (x, y) and goes when the upload ends. */
  placeholderId?: string;
  /**
   * Settles when the images before this one are on the board. The element
   * waits for it, so images whose saves overlap still land in their order.
   */
  after?: Promise<unknown>;
}

export interface ImageUploadService {
  uploadImage(blob: Blob, x: number, y: number, reasonSink?: ReasonSink, options?: UploadOptions): Promise<void>;
  /** Shows an upload placeholder now, for an image whose upload starts later. */
  reservePlaceholder(x: number, y: number): string;
  releasePlaceholder(id: string): void;
  dispose(): void;
}

const UPLOAD_FAILED = "Failed to upload image. Please try again.";

async function blobBytes(blob: Blob): Promise<Uint8Array> {
  if (typeof blob.arrayBuffer === "function") return new Uint8Array(await blob.arrayBuffer());
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error ?? new Error("The file could not be read"));
    reader.readAsArrayBuffer(blob);
  });
}

export function createImageUploadService(deps: ImageUploadDeps): ImageUploadService {
  const newId = deps.newId ?? (() => crypto.randomUUID());
  const logger = deps.logger ?? createBridgedLogger({ module: "imageUpload" });
  /** Image id → the element showing it, while its background conversion runs. */
  const pendingOptimizations = new Map<string, string>();

  const unsubscribe = deps.backend.onOptimized((imageId, url) => {
    const elementId = pendingOptimizations.get(imageId);
    if (elementId === undefined) return;
    pendingOptimizations.delete(imageId);
    const state = deps.store.getState();
    // The board may have been closed or the element deleted meanwhile.
    if (!state.elements.some((e) => e.id === elementId)) return;
    runSilentChange(() => state.updateElement(elementId, { src: url, pendingOptimization: false }));
  });

  const report = (reason: FailureReason, sink?: ReasonSink) => {
    if (sink) sink(reason);
    else deps.notices.error(reason.title, reason.message);
  };

  return {
    async uploadImage(blob, x, y, reasonSink, options = {}) {
      const store = deps.store;
      try {
        validateImageBlob(blob);
      } catch (error) {
        if (options.placeholderId !== undefined) store.getState().removeUploadingImage(options.placeholderId);
        if (error instanceof FileTooLargeError || error instanceof InvalidMimeTypeError) report(describeValidationFailure(error), reasonSink);
        throw error;
      }
      // Clamped into the board's bounds: a save refuses an element outside them.
      const left = clampCoordinate(x);
      const top = clampCoordinate(y);
      const placeholderId = options.placeholderId ?? newId();
      store.getState().addUploadingImage({ id: placeholderId, x: left, y: top, width: PLACEHOLDER_SIZE, height: PLACEHOLDER_SIZE });

      let file = blob;
      if (blob.type === "image/svg+xml") {
        try {
          file = await sanitizeSvgFile(blob);
        } catch (error) {
          store.getState().removeUploadingImage(placeholderId);
          report(
            error instanceof SvgTooLargeToSanitizeError
              ? describeSvgTooLarge(error)
              : { title: "Invalid SVG", message: "This SVG could not be sanitized safely and was not uploaded.", summary: "SVGs that could not be sanitized safely" },
            reasonSink,
          );
          throw error;
        }
      }

      try {
        const bytes = await blobBytes(file);
        const imageId = newId();
        const saved = await deps.backend.saveImage(bytes, { imageId, mimeType: blob.type, ...deps.saveHints() });
        if (options.after) await options.after.catch(() => undefined);
        const state = store.getState();
        // A picture may declare any size (an SVG says what it likes): the element never exceeds what a save takes.
        const initial = computeInitialImageSize(saved.width, saved.height, deps.sizePreset() ?? "medium", state.viewport);
        const size = fitWithinMaxSize(initial.width, initial.height);
        let highest = 0;
        for (const e of state.elements) if (Number.isFinite(e.zIndex) && e.zIndex > highest) highest = e.zIndex;
        const zIndex = 1 + highest;
        const element: Record<string, unknown> = {
          id: newId(),
          type: "image",
          x: left,
          y: top,
          width: size.width,
          height: size.height,
          rotation: 0,
          zIndex,
          src: saved.url,
          originalWidth: saved.width,
          originalHeight: saved.height,
          pendingOptimization: saved.pendingOptimization,
        };
        if (saved.thumbnailUrl) element.thumbnailSrc = saved.thumbnailUrl;
        if (saved.pendingOptimization) pendingOptimizations.set(imageId, element.id as string);
        state.removeUploadingImage(placeholderId);
        state.addElement(element);
        const boardId = state.currentBoard?.id;
        if (boardId) recordLocalChange({ kind: "upload_image", boardId, data: { imagePath: saved.url, elementId: element.id } });
      } catch (error) {
        store.getState().removeUploadingImage(placeholderId);
        report(describeStoreFailure(error, blob), reasonSink);
        logger.error("Image upload failed", error instanceof Error ? error.message : String(error));
        throw error;
      }
    },
    reservePlaceholder(x, y) {
      const id = newId();
      deps.store.getState().addUploadingImage({ id, x: clampCoordinate(x), y: clampCoordinate(y), width: PLACEHOLDER_SIZE, height: PLACEHOLDER_SIZE });
      return id;
    },
    releasePlaceholder(id) {
      deps.store.getState().removeUploadingImage(id);
    },
    dispose() {
      unsubscribe();
      pendingOptimizations.clear();
    },
  };
}
