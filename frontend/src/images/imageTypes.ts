import { formatFileSize } from "./byteSize";

/** The types an image blob may have to be uploaded. */
export const ACCEPTED_IMAGE_TYPES = ["image/jpeg", "image/png", "image/gif", "image/webp", "image/svg+xml"] as const;

/** One image file at most 50 MiB. */
export const MAX_IMAGE_FILE_BYTES = 52_428_800;

// BMP is named here but not accepted above: a BMP passes the name test and
// is then refused by the type check, so the user hears why.
const MIME_BY_EXTENSION: Record<string, string> = {
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  png: "image/png",
  gif: "image/gif",
  bmp: "image/bmp",
  webp: "image/webp",
  svg: "image/svg+xml",
};

export const IMAGE_NAME_EXTENSIONS = Object.keys(MIME_BY_EXTENSION);

function extensionOf(name: string): string | null {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? null : name.slice(dot + 1).toLowerCase();
}

export function isImageName(name: string): boolean {
  const extension = extensionOf(name);
  return extension !== null && extension in MIME_BY_EXTENSION;
}

/** The MIME type a file name implies; "image/png" when the name says nothing. */
export function mimeTypeForName(name: string): string {
  return MIME_BY_EXTENSION[extensionOf(name) ?? ""] ?? "image/png";
}

/** The MIME type a name's extension gives, or null for an extension not in the table. */
export function knownMimeTypeForName(name: string): string | null {
  return MIME_BY_EXTENSION[extensionOf(name) ?? ""] ?? null;
}

export class FileTooLargeError extends Error {
  readonly fileSize: number;
  readonly maxSize: number;

  constructor(fileSize: number, maxSize: number = MAX_IMAGE_FILE_BYTES) {
    super(`File size (${formatFileSize(fileSize)}) exceeds maximum allowed size (${formatFileSize(maxSize)})`);
    this.name = "FileTooLargeError";
    this.fileSize = fileSize;
    this.maxSize = maxSize;
  }
}

export class InvalidMimeTypeError extends Error {
  readonly mimeType: string;
  readonly allowedTypes: readonly string[];

  constructor(mimeType: string, allowedTypes: readonly string[] = ACCEPTED_IMAGE_TYPES) {
    super(`Invalid file type "${mimeType}". Allowed types: ${allowedTypes.join(", ")}`);
    this.name = "InvalidMimeTypeError";
    this.mimeType = mimeType;
    this.allowedTypes = allowedTypes;
  }
}

export class ImageTooLargeToOpenError extends Error {
  readonly width: number;
  readonly height: number;

  constructor(width: number, height: number) {
    super(`This image is too large to open (${width}×${height} pixels). Try a smaller copy.`);
    this.name = "ImageTooLargeToOpenError";
    this.width = width;
    this.height = height;
  }
}

const TOO_LARGE_TO_OPEN = /^This image is too large to open \((\d+)×(\d+) pixels\)/;

/** The native decoder's pixel-limit failure as its error class; anything else comes back as it was. */
export function recogniseTooLargeToOpen(error: unknown): unknown {
  const text = typeof error === "string" ? error : error instanceof Error ? error.message : null;
  const match = text === null ? null : TOO_LARGE_TO_OPEN.exec(text);
  return match ? new ImageTooLargeToOpenError(Number(match[1]), Number(match[2])) : error;
}

/** Type first, then size, so a huge file of the wrong kind is told about its kind. */
export function validateImageBlob(blob: Blob): void {
  if (!(ACCEPTED_IMAGE_TYPES as readonly string[]).includes(blob.type)) throw new InvalidMimeTypeError(blob.type);
  if (blob.size > MAX_IMAGE_FILE_BYTES) throw new FileTooLargeError(blob.size);
}

export interface FailureReason {
  title: string;
  message: string;
  summary: string;
  /** The file that was not added, when it has a name. */
  fileName?: string;
}

/** What the user is told when a file fails the checks before upload. */
export function describeValidationFailure(error: FileTooLargeError | InvalidMimeTypeError): FailureReason {
  if (error instanceof FileTooLargeError) {
    const max = formatFileSize(error.maxSize);
    return {
      title: "File Too Large",
      message: `Maximum file size is ${max}. Your file is ${formatFileSize(error.fileSize)}.`,
      summary: `over the ${max} size limit`,
    };
  }
  return { title: "Invalid File Type", message: error.message, summary: "not a supported image type" };
}
