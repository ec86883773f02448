import { describe, expect, it } from "vitest";
import { EDGE, placeToasts, TOAST_ROOM, type Rect, type ToastPlacement } from "./toastPlacement";

/** The box one toast takes at a placement. */
function toastBox(p: ToastPlacement, windowWidth: number, windowHeight: number): Rect {
  const right = windowWidth - p.offset.right;
  const top = p.position === "top-right" ? p.offset.top! : windowHeight - p.offset.bottom! - TOAST_ROOM;
  return { left: right - p.width, top, right, bottom: top + TOAST_ROOM };
}

const overlaps = (a: Rect, b: Rect) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const centred = (w: number, h: number, width: number, height: number): Rect => ({
  left: (w - width) / 2,
  top: (h - height) / 2,
  right: (w + width) / 2,
  bottom: (h + height) / 2,
});

describe("where the toasts go", () => {
  // Dialogs as the dialog frame lays them out: centred, at most the window's height less 32 px.
  it.each([
    ["the share dialog at 800 x 600", 800, 600, centred(800, 600, 560, 380)],
    ["the share dialog at 1280 x 800", 1280, 800, centred(1280, 800, 560, 520)],
    ["the sign-up dialog at 1280 x 800", 1280, 800, centred(1280, 800, 560, 640)],
    ["a small dialog at 800 x 600", 800, 600, centred(800, 600, 420, 200)],
  ])("stay clear of %s", (_name, w, h, dialog) => {
    const p = placeToasts({ windowWidth: w, windowHeight: h, headerHeight: 56, dialog, selectionBar: null });
    const toast = toastBox(p, w, h);
    expect(overlaps(toast, dialog), JSON.stringify({ toast, dialog })).toBe(false);
    expect(toast.left >= 0 && toast.top >= 0 && toast.right <= w && toast.bottom <= h).toBe(true);
  });

  it("keep off the title row and the footer of a dialog that fills a small window", () => {
    const dialog = centred(800, 600, 560, 568);
    const p = placeToasts({ windowWidth: 800, windowHeight: 600, headerHeight: 56, dialog, selectionBar: null });
    const toast = toastBox(p, 800, 600);
    const titleRow = { ...dialog, bottom: dialog.top + 49 };
    const footer = { ...dialog, top: dialog.bottom - 58 };
    expect(overlaps(toast, titleRow)).toBe(false);
    expect(overlaps(toast, footer)).toBe(false);
  });

  it.each([
    // The toolbar while elements are selected, centred below the header; "More actions" at its right end.
    ["at 800 x 600", 800, 600, { left: 130, top: 68, right: 790, bottom: 108 }],
    ["at 1280 x 800, under the toasts' column", 1280, 800, { left: 560, top: 68, right: 1000, bottom: 108 }],
  ])("go below the selection bar %s", (_name, w, h, bar) => {
    const p = placeToasts({ windowWidth: w, windowHeight: h, headerHeight: 56, dialog: null, selectionBar: bar });
    const more = { left: bar.right - 110, top: bar.top, right: bar.right, bottom: bar.bottom };
    expect(overlaps(toastBox(p, w, h), more)).toBe(false);
  });

  it("stay at the top right below the header when nothing is in the way", () => {
    const p = placeToasts({ windowWidth: 1280, windowHeight: 800, headerHeight: 56, dialog: null, selectionBar: { left: 400, top: 68, right: 800, bottom: 108 } });
    expect(p).toEqual({ position: "top-right", offset: { top: 68, right: EDGE }, width: 356 });
  });
});
