import { invoke } from "../bridge";
import { createBridgedLogger, type Logger } from "../logging/logger";
import { knownMimeTypeForName } from "./imageTypes";
import { classifyImageSource, describeRefusedPath, hasTraversalOrNul, localImageName, redactImageSource } from "./imageSource";

const defaultLogger = createBridgedLogger({ module: "imageLoader" });

function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function answerBytes(answer: unknown): Uint8Array {
  if (typeof answer === "string") return base64ToBytes(answer);
  if (answer instanceof Uint8Array) return answer;
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  if (ArrayBuffer.isView(answer)) return new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength);
  if (Array.isArray(answer)) return Uint8Array.from(answer as number[]);
  throw new Error("Expected image bytes from the native side");
}

/** A file of the images folder by its bare name. */
export async function readImageFile(imagePath: string): Promise<Uint8Array> {
  return answerBytes(await invoke("load_image", { imagePath }));
}

/** An image of the cloud store by its storage path. */
export async function readCloudImage(storagePath: string): Promise<Uint8Array> {
  return answerBytes(await invoke("load_cloud_image", { storagePath }));
}

export interface ImageLoadDeps {
  /**
   * The address an image element reads a file of the images folder from, or
   * null where the page cannot read files that way (outside the desktop
   * shell), and the bytes then come through `readImageFile`.
   */
  fileUrl: ((name: string) => string) | null;
  readImageFile: (name: string) => Promise<Uint8Array>;
  readCloudImage: (path: string) => Promise<Uint8Array>;
  /** Resolves once the element has decoded `url`, rejects when it cannot. */
  decode: (url: string, crossOrigin: boolean) => Promise<HTMLImageElement>;
  createObjectURL: (blob: Blob) => string;
  revokeObjectURL: (url: string) => void;
  logger: Logger;
}

function decodeWithElement(url: string, crossOrigin: boolean): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    if (crossOrigin) image.crossOrigin = "anonymous";
    image.onload = () => {
      // A decode failure after load still leaves a drawable image.
      if (typeof image.decode === "function") image.decode().then(() => resolve(image), () => resolve(image));
      else resolve(image);
    };
    image.onerror = () => reject(new Error("The image could not be decoded"));
    image.src = url;
  });
}

/** Where the desktop shell serves the pictures of the images folder (on the page's own origin). */
export function imageFileUrl(name: string): string {
  return `/images/${encodeURIComponent(name)}`;
}

// The shell serves the page, and the images folder beside it, on its own scheme.
const servedByShell = typeof location !== "undefined" && location.protocol === "quenza:";

const defaultDeps: ImageLoadDeps = {
  fileUrl: servedByShell ? imageFileUrl : null,
  readImageFile,
  readCloudImage,
  decode: decodeWithElement,
  createObjectURL: (blob) => URL.createObjectURL(blob),
  revokeObjectURL: (url) => URL.revokeObjectURL(url),
  logger: defaultLogger,
};

/** The blob each image decoded from a local file came from, for mips with the file's own orientation. */
const sourceBlobs = new WeakMap<object, Blob>();

export function sourceBlobOf(image: object): Blob | undefined {
  return sourceBlobs.get(image);
}

/**
 * The decoded image an element's `src` names, or null. Never throws: web
 * addresses are refused outright, unsafe paths never reach a native command,
 * and read or decode failures are logged.
 */
export async function loadImageSource(src: string, overrides: Partial<ImageLoadDeps> = {}): Promise<HTMLImageElement | null> {
  const deps = { ...defaultDeps, ...overrides };
  const { logger } = deps;
  try {
    const kind = classifyImageSource(src);
    if (kind === "external") {
      logger.warn("Blocked external image src (desktop loads no remote images)", { src: redactImageSource(src) });
      return null;
    }
    if (kind === "inline") {
      try {
        return await deps.decode(src, true);
      } catch {
        logger.warn("Failed to load remote image", { src: redactImageSource(src) });
        return null;
      }
    }
    if (hasTraversalOrNul(src)) {
      logger.warn("Refusing image path with traversal or null byte", { path: describeRefusedPath(src) });
      return null;
    }
    const name = localImageName(src);
    if (name === null) {
      logger.warn("Refusing unsafe local image path", { path: describeRefusedPath(src) });
      return null;
    }
    let bytes: Uint8Array | null = null;
    try {
      // In the shell the image element reads the file itself: its bytes never
      // pass through the page's script or a blob.
      if (deps.fileUrl) return await deps.decode(deps.fileUrl(name), false);
      bytes = await deps.readImageFile(name);
    } catch (error) {
      if (kind !== "cloud") {
        logger.warn("Failed to read image file", { src: redactImageSource(src), error: String(error) });
        return null;
      }
    }
    if (bytes === null) {
      try {
        bytes = await deps.readCloudImage(src);
      } catch (cloudError) {
        logger.warn("Failed to read cloud image", { src: redactImageSource(src), error: String(cloudError) });
        return null;
      }
    }
    const type = knownMimeTypeForName(name);
    const blob = new Blob([bytes as BlobPart], type ? { type } : {});
    const url = deps.createObjectURL(blob);
    try {
      const image = await deps.decode(url, false);
      sourceBlobs.set(image, blob);
      return image;
    } catch {
      logger.warn("Failed to decode image", { src: redactImageSource(src) });
      deps.revokeObjectURL(url);
      return null;
    }
  } catch (error) {
    logger.error("Image load failed", { src: redactImageSource(src), error: String(error) });
    return null;
  }
}
