// The image side of the front end: sources and loading, caches and mips,
// SVG sanitising, uploads, drops and pastes.
export { ACCEPTED_IMAGE_TYPES, MAX_IMAGE_FILE_BYTES, FileTooLargeError, InvalidMimeTypeError, ImageTooLargeToOpenError, isImageName, mimeTypeForName, validateImageBlob, describeValidationFailure, type FailureReason } from "./imageTypes";
export { computeInitialImageSize, normaliseSizePreset, type InitialImageSizePreset } from "./initialSize";
export { sanitizeSvgText, sanitizeSvgFile, sanitizeSvgDataUrl, sanitizeElementImageFields, describeSvgTooLarge, SanitizeBudget, SvgTooLargeToSanitizeError } from "./svgSanitizer";
export { installSvgDataSourcePolicy } from "./dataSourcePolicy";
export { classifyImageSource, localImageName, redactImageSource } from "./imageSource";
export { loadImageSource, readImageFile, readCloudImage } from "./loadImageSource";
export { LruImageCache, computeImageBudgets } from "./lruImageCache";
export { MipCache, drawnWidthFor } from "./mipCache";
export { ProgressiveImageLoader } from "./progressiveLoader";
export { useImageLoader, type ImageLoaderApi } from "./useImageLoader";
export { reloadImageElement } from "./reloadImage";
export { createImageBackend, imageSaveHints, type ImageBackend, type ImageSaveHints, type SavedImage } from "./imageBackend";
export { createImageUploadService, type ImageUploadService } from "./imageUpload";
export { startBatch, NO_BATCH, type BatchProgress } from "./batchProgress";
export { snapshotForBatchFit } from "./batchFit";
export { classifyDrop, splitImagesByName, emptyDropNotice, dropImagePosition, PASTE_OFFSET } from "./dropClassification";
export { uploadImageFiles, createDropHandler, decodeNaturalSize, VIEW_ONLY_NOTICE } from "./fileImport";
export { handlePaste, isModalDialogOpen, encodeRgbaAsPng } from "./pasteHandler";
