// Where the toasts go. Their area is the window's top right, below the
// header; toasts lie above every other layer, so that area moves aside for
// what a person is using: below the selection bar when it reaches into the
// toasts' column, and off an open dialog, beside it, below it or above it,
// whichever has room.

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface ToastPlacement {
  position: "top-right" | "bottom-right";
  offset: { top?: number; bottom?: number; right: number };
  /** The toasts' width in pixels. */
  width: number;
}

export const TOAST_WIDTH = 356;
/** Narrower than this, a toast's text wraps too much to read. */
export const MIN_TOAST_WIDTH = 240;
/** The height a toast with a title and one line of text takes, with its gaps. */
export const TOAST_ROOM = 80;
export const EDGE = 16;
const GAP = 12;

export function placeToasts(opts: { windowWidth: number; windowHeight: number; headerHeight: number; dialog: Rect | null; selectionBar: Rect | null }): ToastPlacement {
  const { windowWidth, windowHeight, headerHeight, dialog, selectionBar } = opts;
  const width = Math.min(TOAST_WIDTH, windowWidth - 2 * EDGE);
  const belowHeader = headerHeight + GAP;
  if (dialog) {
    const beside = windowWidth - dialog.right - 2 * EDGE;
    if (beside >= MIN_TOAST_WIDTH) return { position: "top-right", offset: { top: belowHeader, right: EDGE }, width: Math.min(TOAST_WIDTH, beside) };
    if (windowHeight - dialog.bottom - 2 * GAP >= TOAST_ROOM) return { position: "bottom-right", offset: { bottom: GAP, right: EDGE }, width };
    if (dialog.top - 2 * GAP >= TOAST_ROOM) return { position: "top-right", offset: { top: GAP, right: EDGE }, width };
    // No room anywhere around it (a tall dialog in a small window): below its
    // title row, so that its close button and its footer's action stay clear.
    return { position: "top-right", offset: { top: dialog.top + 56, right: EDGE }, width };
  }
  const column = windowWidth - EDGE - width;
  if (selectionBar && selectionBar.right > column && selectionBar.bottom + GAP > belowHeader) {
    return { position: "top-right", offset: { top: selectionBar.bottom + GAP, right: EDGE }, width };
  }
  return { position: "top-right", offset: { top: belowHeader, right: EDGE }, width };
}
