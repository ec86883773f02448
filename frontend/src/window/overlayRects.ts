import type { PageRect } from "./windowCommands";

/**
 * What floats over the board and must stay visible when the window is cut
 * to the shape of its elements: notifications, tooltips and menus, the
 * context menu, dialogs.
 */
export const OVERLAY_SELECTOR = [
  "[data-sonner-toast]",
  "[data-radix-popper-content-wrapper]",
  '[role="menu"]',
  '[role="dialog"]',
  '[role="alertdialog"]',
].join(",");

/** Room around each overlay for its shadow. */
export const OVERLAY_MARGIN_PX = 8;

/** The page rectangles of the overlays on show, each grown by the margin. */
export function overlayRects(doc: Document = document): PageRect[] {
  const rects: PageRect[] = [];
  for (const el of doc.querySelectorAll<HTMLElement>(OVERLAY_SELECTOR)) {
    const box = el.getBoundingClientRect();
    if (!(box.width > 0 && box.height > 0)) continue;
    const m = OVERLAY_MARGIN_PX;
    rects.push({ x: box.x - m, y: box.y - m, width: box.width + 2 * m, height: box.height + 2 * m });
  }
  return rects;
}
