import { clampText, TITLE_LIMIT } from "../../model/text";
import { isAllowedLinkUrl, type LinkElement } from "../../model/link";

// Link records: creation, the editor's checks and the one write it makes,
// and the address a link may hand to the desktop's opener.

export const NEW_LINK_LABEL = "New Link";
export const EXAMPLE_URL = "https://example.com";
export const INVALID_URL_MESSAGE = `Please enter a valid URL (e.g., ${EXAMPLE_URL})`;
export const PREVIEW_MAX_BYTES = 512_000;
export const PREVIEW_MIME_TYPES = ["image/png", "image/jpeg", "image/jpg", "image/gif", "image/webp", "image/svg+xml"] as const;

/** The record the Link tool adds: a board link labelled "New Link" without a target. */
export function newLinkRecord(common: { id: string; x: number; y: number; zIndex: number }, size = { width: 300, height: 100 }) {
  return { ...common, rotation: 0, type: "link" as const, ...size, linkType: "board" as const, label: NEW_LINK_LABEL };
}

export interface LinkForm {
  linkType: "board" | "url";
  label: string;
  url: string;
  targetBoardId: string;
  /** "icon:" + id, a picture's data URL, or "" for none. */
  preview: string;
}

export type LinkFormErrors = Partial<Record<"label" | "url" | "targetBoardId", string>>;

export function checkLinkForm(f: LinkForm): LinkFormErrors {
  const errors: LinkFormErrors = {};
  if (f.label.trim() === "") errors.label = "Label is required";
  if (f.linkType === "url") {
    if (f.url.trim() === "") errors.url = "URL is required";
    else if (!isAllowedLinkUrl(f.url)) errors.url = INVALID_URL_MESSAGE;
  } else if (f.targetBoardId === "") errors.targetBoardId = "Please select a target board";
  return errors;
}

/**
 * The one update a saved form makes. Fields the other link type uses are
 * removed (undefined), so a board link turned web link loses its target.
 */
export function linkFormPatch(f: LinkForm): Record<string, unknown> {
  return {
    linkType: f.linkType,
    label: clampText(f.label.trim(), TITLE_LIMIT),
    url: f.linkType === "url" ? f.url.trim() : undefined,
    targetBoardId: f.linkType === "board" ? f.targetBoardId : undefined,
    previewImageSrc: f.preview === "" ? undefined : f.preview,
  };
}

export function linkFormOf(link: LinkElement): LinkForm {
  return {
    linkType: link.linkType,
    label: link.label,
    url: link.url ?? "",
    targetBoardId: link.targetBoardId ?? "",
    preview: link.previewImageSrc ?? "",
  };
}

/**
 * The address to hand to the opener, or null. The check runs on the parsed
 * address and the parsed form is what leaves: the URL parser drops control
 * characters, blanks and tabs that a raw string would carry on to the
 * desktop's opener, which reads them its own way.
 */
export function openableUrl(raw: string | undefined): string | null {
  if (typeof raw !== "string") return null;
  const trimmed = raw.trim();
  if (!isAllowedLinkUrl(trimmed)) return null;
  try {
    return new URL(trimmed).href;
  } catch {
    return null;
  }
}

/** The second line of a web link: host and the start of the path, or the start of an unparsable address. */
export function linkHostLine(url: string): string {
  try {
    const u = new URL(url.trim());
    if (u.host === "") throw new Error("no host");
    return u.pathname.length > 1 ? u.host + u.pathname.slice(0, 20) : u.host;
  } catch {
    return url.slice(0, 30);
  }
}

export type UploadCheck = { ok: true } | { ok: false; title: string; message: string };

/** The editor's checks on a chosen picture, before and after it is read. */
export function checkPreviewFileSize(size: number): UploadCheck {
  if (size > PREVIEW_MAX_BYTES) {
    return { ok: false, title: "Image too large", message: `File is ${Math.round(size / 1024)}KB. Maximum allowed size is ${Math.round(PREVIEW_MAX_BYTES / 1024)}KB.` };
  }
  return { ok: true };
}

export function checkPreviewDataUrl(dataUrl: string): UploadCheck {
  const m = /^data:([^;,]+);base64,/i.exec(dataUrl);
  if (!m || !(PREVIEW_MIME_TYPES as readonly string[]).includes(m[1].toLowerCase())) {
    return { ok: false, title: "Invalid image format", message: "Supported formats: PNG, JPEG, GIF, WebP, SVG." };
  }
  return { ok: true };
}

export const PREVIEW_ICONS: readonly { id: string; name: string }[] = [
  ["paintBrush", "Paint Brush"],
  ["palette", "Palette"],
  ["pencil", "Pencil"],
  ["ruler", "Ruler"],
  ["swatchbook", "Swatchbook"],
  ["camera", "Camera"],
  ["image", "Image"],
  ["images", "Images"],
  ["film", "Film"],
  ["video", "Video"],
  ["tree", "Tree"],
  ["mountain", "Mountain"],
  ["cloud", "Cloud"],
  ["sun", "Sun"],
  ["moon", "Moon"],
  ["water", "Water"],
  ["leaf", "Leaf"],
  ["user", "User"],
  ["users", "Users"],
  ["heart", "Heart"],
  ["star", "Star"],
  ["home", "Home"],
  ["book", "Book"],
  ["music", "Music"],
  ["coffee", "Coffee"],
  ["lightbulb", "Lightbulb"],
  ["gem", "Gem"],
  ["gift", "Gift"],
  ["clock", "Clock"],
  ["calendar", "Calendar"],
  ["map", "Map"],
  ["globe", "Globe"],
  ["bolt", "Bolt"],
  ["fire", "Fire"],
  ["magic", "Magic"],
  ["infinity", "Infinity"],
  ["compass", "Compass"],
  ["search", "Search"],
  ["tag", "Tag"],
  ["folder", "Folder"],
  ["bookmark", "Bookmark"],
  ["link", "Link"],
  ["paperclip", "Paperclip"],
].map(([id, name]) => ({ id, name }));

export type PreviewKind = { kind: "none" } | { kind: "icon"; id: string | null } | { kind: "picture"; src: string };

/** What a stored preview is; an "icon:" of an unknown id is an icon choice with none chosen. */
export function previewKind(src: string | undefined): PreviewKind {
  if (!src) return { kind: "none" };
  if (src.startsWith("icon:")) {
    const id = src.slice(5);
    return { kind: "icon", id: PREVIEW_ICONS.some((i) => i.id === id) ? id : null };
  }
  return { kind: "picture", src };
}

/** Boards a board link may target: all but the current one, by name, narrowed by the filter. */
export function targetBoards<T extends { id: string; name: string }>(boards: readonly T[], currentId: string | null, filter: string): { all: T[]; shown: T[] } {
  const all = boards.filter((b) => b.id !== currentId).sort((a, b) => a.name.localeCompare(b.name));
  const f = filter.trim().toLowerCase();
  return { all, shown: f === "" ? all : all.filter((b) => b.name.toLowerCase().includes(f)) };
}

export function boardChoicePlaceholder(all: number, shown: number, filter: string): string {
  if (all === 0) return "No other boards available";
  if (filter.trim() !== "" && shown === 0) return "No boards match filter";
  return `Select a board... (${shown} available)`;
}
