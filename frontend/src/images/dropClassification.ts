import { isImageName } from "./imageTypes";

/** A dropped or picked file: a path, optionally with the name the platform gave it. */
export type PickedItem = string | { path: string; name?: string | null };

const SCHEME = /^([A-Za-z][A-Za-z0-9+.-]*):/;
const URL_SCHEMES_WITH_QUERY = new Set(["http", "https", "ftp", "ftps", "file", "blob"]);
const REMOTE_SCHEMES = new Set(["http", "https", "ftp", "ftps", "data"]);

export function itemPath(item: PickedItem): string {
  return typeof item === "string" ? item : item.path;
}

/** The name an item is judged by: the platform's non-blank name, else its path without a URL's query or fragment. */
export function itemName(item: PickedItem): string {
  if (typeof item !== "string" && typeof item.name === "string" && item.name.trim().length > 0) return item.name.trim();
  const path = itemPath(item);
  const scheme = SCHEME.exec(path)?.[1]?.toLowerCase();
  if (scheme && URL_SCHEMES_WITH_QUERY.has(scheme)) {
    const cut = path.search(/[?#]/);
    if (cut >= 0) return path.slice(0, cut);
  }
  return path;
}

/** ".png" for "a.PNG"; "unknown" for a name without a dot. */
export function extensionLabel(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "unknown" : `.${name.slice(dot + 1).toLowerCase()}`;
}

export type DropPathClass = "remote" | "fileLink" | "local";

export function classifyDropPath(path: string): DropPathClass {
  const scheme = SCHEME.exec(path)?.[1]?.toLowerCase();
  if (scheme === undefined) return "local";
  if (REMOTE_SCHEMES.has(scheme)) return "remote";
  if (scheme === "file") return "fileLink";
  return "local";
}

export interface NameSplit<T extends PickedItem> {
  images: T[];
  rejectedCount: number;
  /** Distinct extension labels of the rejected items, in the order first seen. */
  rejectedExtensions: string[];
}

export function splitImagesByName<T extends PickedItem>(items: readonly T[]): NameSplit<T> {
  const images: T[] = [];
  const extensions = new Set<string>();
  let rejectedCount = 0;
  for (const item of items) {
    const name = itemName(item);
    if (isImageName(name)) images.push(item);
    else {
      rejectedCount++;
      extensions.add(extensionLabel(name));
    }
  }
  return { images, rejectedCount, rejectedExtensions: [...extensions] };
}

export interface DropClassification extends NameSplit<string> {
  pureRef: string[];
  remoteCount: number;
  fileLinkCount: number;
}

export function classifyDrop(paths: readonly string[]): DropClassification {
  const local: string[] = [];
  const pureRef: string[] = [];
  let remoteCount = 0;
  let fileLinkCount = 0;
  for (const path of paths) {
    const kind = classifyDropPath(path);
    if (kind === "remote") remoteCount++;
    else if (kind === "fileLink") fileLinkCount++;
    else if (/\.pur$/i.test(itemName(path))) pureRef.push(path);
    else local.push(path);
  }
  return { ...splitImagesByName(local), pureRef, remoteCount, fileLinkCount };
}

export interface Notice {
  title: string;
  message: string;
}

export function invalidFileTypeNotice(extensions: readonly string[], verb: "Selected" | "Dropped"): Notice {
  return {
    title: "Invalid File Type",
    message: `Only image files are supported (.jpg, .jpeg, .png, .gif, .bmp, .webp, .svg). ${verb}: ${extensions.join(", ")}`,
  };
}

/** What a drop without a single image tells the user, or null when it had images (or nothing to complain about). */
export function emptyDropNotice(drop: DropClassification): Notice | null {
  if (drop.images.length > 0) return null;
  if (drop.remoteCount > 0) {
    return {
      title: "Can't drop from a browser",
      message:
        "Images dragged directly from a browser aren't supported. Save the image to your computer first, then drag it in from your file manager or paste it with Ctrl+V.",
    };
  }
  if (drop.fileLinkCount > 0) {
    return {
      title: "Can't read that drop",
      message:
        "That arrived as a link to a file rather than as the file itself. Drag the image in from your file manager, or add it with the Add Image button.",
    };
  }
  if (drop.rejectedCount > 0) return invalidFileTypeNotice(drop.rejectedExtensions, "Dropped");
  return null;
}

export const PASTE_OFFSET = 30;

export interface DropViewport {
  zoom: number;
  panX: number;
  panY: number;
}

/** The canvas element's rectangle in page pixels (the board's window on screen). */
export interface DropCanvasRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * Top-left corner of the i-th dropped image: centred on the drop point (by
 * the size the element will have) and stepped 30 units per image; at the
 * view's centre when the drop has no position. The drop point is in page
 * pixels and goes through the canvas's own rectangle: the sidebar and the
 * header take part of the window.
 */
export function dropImagePosition(
  index: number,
  size: { width: number; height: number },
  drop: { x: number; y: number } | null,
  canvas: DropCanvasRect,
  viewport: DropViewport,
): { x: number; y: number } {
  const step = PASTE_OFFSET * index;
  if (drop === null) return { x: viewport.panX + step, y: viewport.panY + step };
  const x = (drop.x - canvas.left - canvas.width / 2) / viewport.zoom + viewport.panX;
  const y = (drop.y - canvas.top - canvas.height / 2) / viewport.zoom + viewport.panY;
  return { x: x - size.width / 2 + step, y: y - size.height / 2 + step };
}
