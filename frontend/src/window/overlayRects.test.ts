import { afterEach, describe, expect, it } from "vitest";
import { OVERLAY_MARGIN_PX, overlayRects } from "./overlayRects";

describe("the overlays kept in a see-through window's shape", () => {
  afterEach(() => document.body.replaceChildren());

  const place = (html: string, box: { x: number; y: number; width: number; height: number }) => {
    const holder = document.createElement("div");
    holder.innerHTML = html;
    const el = holder.firstElementChild as HTMLElement;
    el.getBoundingClientRect = () => ({ ...box, top: box.y, left: box.x, right: box.x + box.width, bottom: box.y + box.height, toJSON: () => box }) as DOMRect;
    document.body.append(el);
  };

  it("takes toasts, poppers, menus and dialogs, grown by the margin, and leaves out hidden ones and anything else", () => {
    const m = OVERLAY_MARGIN_PX;
    place('<li data-sonner-toast=""></li>', { x: 700, y: 500, width: 300, height: 60 });
    place("<div data-radix-popper-content-wrapper></div>", { x: 10, y: 20, width: 80, height: 24 });
    place('<div role="menu"></div>', { x: 100, y: 100, width: 200, height: 300 });
    place('<div role="dialog"></div>', { x: 0, y: 0, width: 0, height: 0 });
    place('<div class="sidebar"></div>', { x: 0, y: 0, width: 240, height: 800 });
    expect(overlayRects()).toEqual([
      { x: 700 - m, y: 500 - m, width: 300 + 2 * m, height: 60 + 2 * m },
      { x: 10 - m, y: 20 - m, width: 80 + 2 * m, height: 24 + 2 * m },
      { x: 100 - m, y: 100 - m, width: 200 + 2 * m, height: 300 + 2 * m },
    ]);
  });
});
