import { clipboardAdapter } from "../../adapters/clipboardAdapter";
import { openUrl } from "../../adapters/openUrl";
import { loadBoardData } from "../../boards/boardOperations";
import { useBoard } from "../../host/boardHost";
import type { MenuItem } from "../../draw/menuItems";
import { registerKindMenuItems } from "../../draw/menuItems";
import { registerKindRenderer } from "../../draw/kinds";
import { loadImageSource } from "../../images/loadImageSource";
import { editing } from "../editing/editingStore";
import { findElement } from "../../model/element";
import { drawLink } from "./draw";
import { linkFormPatch, openableUrl, type LinkForm } from "./link";
import type { LinkElement } from "../../model/link";

const board = () => useBoard.getState();

/** Writes a link through the board store; an id that is no link is an error, not a silent no-op. */
export function updateLink(id: string, changes: Record<string, unknown>): void {
  const s = board();
  if (!findElement(s.elements, id, "link")) throw new Error(`Link with id ${id} not found`);
  s.updateElement(id, changes);
}

export function saveLinkForm(id: string, form: LinkForm): void {
  updateLink(id, linkFormPatch(form));
}

// Uploaded preview pictures (data URLs and asset addresses) are decoded once
// and kept by address. A picture that fails stays null, and its card keeps
// the plain placeholder circle instead of asking again on every frame.
const pictures = new Map<string, HTMLImageElement | null>();
let onPictureLoaded: (() => void) | null = null;

/** The canvas that should redraw when a preview picture arrives. */
export function setLinkPreviewListener(listener: (() => void) | null): void {
  onPictureLoaded = listener;
}

/** An "asset://" address names a file of the images folder: load it by its file name. */
export function pictureSource(src: string): string {
  if (!src.toLowerCase().startsWith("asset://")) return src;
  const name = src.slice(src.lastIndexOf("/") + 1).split(/[?#]/)[0];
  try {
    return decodeURIComponent(name);
  } catch {
    return name;
  }
}

export function linkPreviewPicture(src: string, load: (src: string) => Promise<HTMLImageElement | null> = loadImageSource): HTMLImageElement | undefined {
  if (pictures.has(src)) return pictures.get(src) ?? undefined;
  pictures.set(src, null);
  void load(pictureSource(src)).then(
    (img) => {
      if (!img) return;
      pictures.set(src, img);
      onPictureLoaded?.();
    },
    () => undefined,
  );
  return undefined;
}

export function forgetLinkPreviews(): void {
  pictures.clear();
}

/** What a double-click on a link does: go to its board, or open its address; failures are only logged. */
export async function followLink(link: LinkElement, deps = { loadBoard: loadBoardData, open: openUrl }): Promise<void> {
  if (link.linkType === "board") {
    if (!link.targetBoardId) return;
    try {
      await deps.loadBoard(link.targetBoardId);
    } catch (error) {
      console.error("Failed to load linked board:", error);
    }
    return;
  }
  if (!link.url) return;
  const url = openableUrl(link.url);
  try {
    // A stored address the checks refuse still goes to the opener's own check, which reports it.
    await deps.open(url ?? link.url);
  } catch (error) {
    console.error("Failed to open URL:", error);
  }
}

async function copy(text: string, what: string): Promise<void> {
  try {
    await clipboardAdapter.writeText(text);
  } catch (error) {
    console.error(`Failed to copy ${what.toLowerCase()}:`, error);
  }
}

export function linkMenuItems(link: LinkElement, canCopy = true): MenuItem[] {
  const items: MenuItem[] = [{ label: "Edit Link", action: () => editing.dispatch({ type: "edit-link", id: link.id }) }];
  if (link.linkType === "board" && link.targetBoardId) {
    const target = link.targetBoardId;
    items.push({ label: "Go to Board", action: () => void followLink(link) });
    if (canCopy) items.push({ label: "Copy Board ID", action: () => void copy(target, "Board ID"), separator: true });
  } else if (link.linkType === "url" && link.url) {
    const url = link.url;
    items.push({ label: "Open URL", action: () => void followLink(link) });
    if (canCopy) items.push({ label: "Copy URL", action: () => void copy(url.trim(), "URL"), separator: true });
  }
  return items;
}

let installed = false;
export function installLinkKind(): void {
  if (installed) return;
  installed = true;
  registerKindRenderer("link", (d) => {
    if (d.element.type !== "link") return;
    // Previews go through the image loader only, which refuses web addresses: a board
    // file naming a remote picture must not make the desktop fetch it.
    drawLink(d.ctx, d.element, d.zoom, d.theme, d.colors, (src) => linkPreviewPicture(src));
  });
  registerKindMenuItems("link", (el) => (el.type === "link" ? linkMenuItems(el) : []));
}
