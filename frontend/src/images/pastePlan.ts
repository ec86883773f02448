import type { ClipboardImage } from "../adapters/types";

// What a paste puts on the board, decided in a fixed order: image files on
// the clipboard, then an inline image in copied HTML, then the platform
// clipboard's bitmap, then (only if none of those) the notice about web
// images, and last the clipboard's text.

export interface PasteData {
  /** Clipboard items whose type starts with "image/", as files. */
  files: File[];
  html: string | null;
  text: string | null;
}

export type PasteOutcome =
  | { kind: "images"; files: File[] }
  | { kind: "inlineImage"; blob: Blob }
  | { kind: "platformImage"; image: ClipboardImage }
  | { kind: "webImage" }
  | { kind: "text"; text: string }
  | { kind: "nothing" };

export interface PastePlan {
  outcome: PasteOutcome;
  /** Whether the page's own paste must be stopped (images, text and web images are the board's). */
  preventDefault: boolean;
}

export interface PasteDeps {
  readPlatformImage: () => Promise<ClipboardImage | null>;
  logError: (message: string, error: unknown) => void;
}

interface ClipboardItemLike {
  kind: string;
  type: string;
  getAsFile(): File | null;
}

interface ClipboardDataLike {
  items?: ArrayLike<ClipboardItemLike> | null;
  getData(type: string): string;
}

export function readPasteData(data: ClipboardDataLike | null | undefined): PasteData {
  const files: File[] = [];
  const items = data?.items;
  if (items) {
    for (let i = 0; i < items.length; i++) {
      const item = items[i];
      if (!item.type.startsWith("image/")) continue;
      const file = item.getAsFile();
      if (file) files.push(file);
    }
  }
  const read = (type: string) => {
    try {
      const value = data?.getData(type) ?? "";
      return value.length > 0 ? value : null;
    } catch {
      return null;
    }
  };
  return { files, html: read("text/html"), text: read("text/plain") };
}

const NO_IMAGE = ["no image", "clipboard is empty", "not available", "format not available"];

function isNoImageError(error: unknown): boolean {
  const text = (typeof error === "string" ? error : error instanceof Error ? error.message : String(error)).toLowerCase();
  return NO_IMAGE.some((phrase) => text.includes(phrase));
}

/** The first `img` source of copied HTML, or null (also when the HTML does not parse). */
export function firstHtmlImageSource(html: string): string | null {
  try {
    const doc = new DOMParser().parseFromString(html, "text/html");
    return doc.querySelector("img")?.getAttribute("src") ?? null;
  } catch {
    return null;
  }
}

const DATA_IMAGE = /^data:(image\/[A-Za-z0-9.+-]+);base64,([A-Za-z0-9+/=\s]*)$/;

export function decodeDataImage(src: string): Blob | null {
  const match = DATA_IMAGE.exec(src);
  if (!match) return null;
  try {
    const binary = atob(match[2].replace(/\s+/g, ""));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return new Blob([bytes], { type: match[1] });
  } catch {
    return null;
  }
}

export async function planPaste(data: PasteData, deps: PasteDeps): Promise<PastePlan> {
  if (data.files.length > 0) return { outcome: { kind: "images", files: data.files }, preventDefault: true };

  let webImage = false;
  if (data.html !== null) {
    const src = firstHtmlImageSource(data.html);
    if (src !== null && src.startsWith("data:image")) {
      const blob = decodeDataImage(src);
      if (blob) return { outcome: { kind: "inlineImage", blob }, preventDefault: false };
    } else if (src !== null && /^https?:\/\//i.test(src)) {
      // Never fetched: the page would reveal the user to that server.
      webImage = true;
    }
  }

  try {
    const image = await deps.readPlatformImage();
    if (image && image.width > 0 && image.height > 0 && image.rgbaData.byteLength > 0) {
      return { outcome: { kind: "platformImage", image }, preventDefault: webImage };
    }
  } catch (error) {
    if (!isNoImageError(error)) deps.logError("Clipboard image read failed", error);
  }

  if (webImage) return { outcome: { kind: "webImage" }, preventDefault: true };
  const text = data.text?.trim() ?? "";
  if (text.length > 0) return { outcome: { kind: "text", text }, preventDefault: true };
  return { outcome: { kind: "nothing" }, preventDefault: false };
}

export const WEB_IMAGE_PASTE_MESSAGE =
  "Images can't be downloaded from a web page here. Copy the image itself, or save it and drop the file onto the board.";
