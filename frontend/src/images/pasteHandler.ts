import type { ClipboardImage } from "../adapters/types";
import { ElementValidationError } from "../model/element";
import { createBridgedLogger, type Logger } from "../logging/logger";
import { startBatch as startSonnerBatch, type BatchProgress } from "./batchProgress";
import { PASTE_OFFSET } from "./dropClassification";
import { VIEW_ONLY_NOTICE } from "./fileImport";
import type { ImageUploadService } from "./imageUpload";
import { firstHtmlImageSource, planPaste, readPasteData, WEB_IMAGE_PASTE_MESSAGE, type PasteData } from "./pastePlan";
import { describeSvgTooLarge, sanitizeSvgFile, SvgTooLargeToSanitizeError } from "./svgSanitizer";

const PASTE_FAILED = "Paste Failed";
const IMAGE_PASTE_FAILED = "Failed to paste image from clipboard. Please try again.";

export interface PasteHandlerDeps {
  upload: ImageUploadService;
  isViewOnly(): boolean;
  isModalOpen(): boolean;
  readPlatformImage(): Promise<ClipboardImage | null>;
  /** Draws RGBA pixels into a canvas and encodes them as PNG. */
  encodeRgbaAsPng(image: ClipboardImage): Promise<Blob>;
  /** The element clipboard's text-to-element operation. */
  pasteText(text: string, at: { x: number; y: number }): Promise<unknown> | unknown;
  pan(): { x: number; y: number };
  viewportCentre(): { x: number; y: number };
  notices: { warning(title: string, message: string): unknown; error(title: string, message: string): unknown };
  startBatch?: (total: number) => BatchProgress;
  logger?: Logger;
}

export interface PasteEventLike {
  clipboardData: Parameters<typeof readPasteData>[0];
  preventDefault(): void;
}

/** True when any element with a dialog role (or a modal dialog element) is open. */
export function isModalDialogOpen(doc: Document = document): boolean {
  return doc.querySelector('[role="dialog"], [role="alertdialog"], dialog[open][aria-modal="true"], dialog[open]:modal') !== null;
}

// The page's default paste must be stopped before the first await, so the
// decision is made from what the event carries; a bitmap found later only
// changes what is added, not whether the board takes the paste.
function takesPaste(data: PasteData): boolean {
  if (data.files.length > 0) return true;
  const src = data.html === null ? null : firstHtmlImageSource(data.html);
  if (src !== null && /^https?:\/\//i.test(src)) return true;
  return (data.text?.trim().length ?? 0) > 0;
}

export async function handlePaste(event: PasteEventLike, deps: PasteHandlerDeps): Promise<void> {
  const logger = deps.logger ?? createBridgedLogger({ module: "imagePaste" });
  if (deps.isModalOpen()) return;
  const data = readPasteData(event.clipboardData);
  if (takesPaste(data)) event.preventDefault();

  if (data.files.length > 0) {
    if (deps.isViewOnly()) {
      deps.notices.warning(VIEW_ONLY_NOTICE.title, VIEW_ONLY_NOTICE.message);
      return;
    }
    const images: Blob[] = [];
    const failures: string[] = [];
    for (const file of data.files) {
      if (file.type !== "image/svg+xml") {
        images.push(file);
        continue;
      }
      try {
        images.push(await sanitizeSvgFile(file));
      } catch (error) {
        failures.push(error instanceof SvgTooLargeToSanitizeError ? describeSvgTooLarge(error).message : "This SVG could not be sanitized safely and was not pasted.");
      }
    }
    const batch = (deps.startBatch ?? startSonnerBatch)(images.length);
    for (const message of failures) deps.notices.error(PASTE_FAILED, message);
    const pan = deps.pan();
    for (let i = 0; i < images.length; i++) {
      try {
        await deps.upload.uploadImage(images[i], pan.x + PASTE_OFFSET * i, pan.y + PASTE_OFFSET * i);
        batch.succeeded();
      } catch (error) {
        logger.warn("Pasted image could not be added", String(error));
        deps.notices.error(PASTE_FAILED, IMAGE_PASTE_FAILED);
        batch.failed();
      }
    }
    batch.dismiss();
    return;
  }

  const plan = await planPaste(data, { readPlatformImage: deps.readPlatformImage, logError: (message, error) => logger.warn(message, String(error)) });
  const outcome = plan.outcome;
  const isImage = outcome.kind === "inlineImage" || outcome.kind === "platformImage";
  if (isImage && deps.isViewOnly()) {
    deps.notices.warning(VIEW_ONLY_NOTICE.title, VIEW_ONLY_NOTICE.message);
    return;
  }
  try {
    if (outcome.kind === "inlineImage") {
      const at = deps.viewportCentre();
      await deps.upload.uploadImage(outcome.blob, at.x, at.y);
    } else if (outcome.kind === "platformImage") {
      const at = deps.viewportCentre();
      await deps.upload.uploadImage(await deps.encodeRgbaAsPng(outcome.image), at.x, at.y);
    } else if (outcome.kind === "webImage") {
      deps.notices.error(PASTE_FAILED, WEB_IMAGE_PASTE_MESSAGE);
    } else if (outcome.kind === "text") {
      try {
        await deps.pasteText(outcome.text, deps.viewportCentre());
      } catch (error) {
        deps.notices.error(
          PASTE_FAILED,
          error instanceof ElementValidationError ? "This content is not something the board can store, so it was not added." : "Failed to paste text from clipboard. Please try again.",
        );
      }
    }
  } catch (error) {
    logger.warn("Pasted image could not be added", String(error));
    deps.notices.error(PASTE_FAILED, IMAGE_PASTE_FAILED);
  }
}

/** RGBA pixels from the platform clipboard as a PNG blob. */
export async function encodeRgbaAsPng(image: ClipboardImage): Promise<Blob> {
  const canvas = document.createElement("canvas");
  canvas.width = image.width;
  canvas.height = image.height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("No 2D canvas");
  const pixels = new Uint8ClampedArray(image.rgbaData.buffer as ArrayBuffer, image.rgbaData.byteOffset, image.rgbaData.byteLength);
  context.putImageData(new ImageData(pixels, image.width, image.height), 0, 0);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
  if (!blob) throw new Error("The clipboard image could not be encoded");
  return blob;
}
