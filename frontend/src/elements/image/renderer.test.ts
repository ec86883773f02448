import { describe, expect, it } from "vitest";
import { drawKind } from "../../canvas/render/kinds";
import { CANVAS_THEMES } from "../../draw/theme";
import { validateElement } from "../../model/element";
import { releasePicture } from "../../images/lruImageCache";
import type { ImageElement } from "../../model";
import { installImageRenderer, shownPicture } from "./renderer";

installImageRenderer();

function draw(extra: Record<string, unknown>, loaded = true) {
  const calls: unknown[][] = [];
  const ctx = new Proxy(
    {},
    {
      get: (_t, key) => (key === "drawImage" || key === "fillRect" ? (...args: unknown[]) => void calls.push([key, ...args.slice(1)]) : key === "strokeRect" || key === "setLineDash" ? (...args: unknown[]) => void calls.push([key, ...args]) : () => {}),
      set: () => true,
    },
  ) as unknown as CanvasRenderingContext2D;
  const element = validateElement({ id: "i", type: "image", x: 10, y: 20, width: 250, height: 250, rotation: 0, zIndex: 1, src: "a.png", originalWidth: 1000, originalHeight: 500, ...extra });
  const picture = { naturalWidth: 1000, naturalHeight: 500 } as unknown as CanvasImageSource;
  drawKind({ ctx, element, selected: false, zoom: 1, pixelRatio: 1, theme: "light", colors: CANVAS_THEMES.light, lookup: () => undefined, images: { get: () => (loaded ? picture : undefined) } });
  return calls;
}

describe("image drawing", () => {
  it.each([
    ["the cropped part of the picture, framed", { crop: { x: 0.5, y: 0, width: 0.5, height: 1 } }, true, [["drawImage", 500, 0, 500, 500, 10, 20, 250, 250], ["strokeRect", 10, 20, 250, 250]]],
    ["the whole picture without a crop, framed", {}, true, [["drawImage", 10, 20, 250, 250], ["strokeRect", 10, 20, 250, 250]]],
    ["a dark box while the picture loads, framed", {}, false, [["fillRect", 20, 250, 250], ["strokeRect", 10, 20, 250, 250]]],
    [
      "a placeholder: the dashed box and a 48-unit icon centred, no picture and no frame",
      { isPlaceholder: true, src: "" },
      true,
      [["fillRect", 20, 250, 250], ["setLineDash", [6, 4]], ["strokeRect", 10, 20, 250, 250], ["setLineDash", []], ["strokeRect", 111 + 0.04 * 48, 121 + 0.12 * 48, 0.92 * 48, 0.76 * 48]],
    ],
  ])("%s", (_name, extra, loaded, calls) => {
    expect(draw(extra, loaded)).toEqual(calls);
  });
});

describe("the picture an image is drawn from", () => {
  const thumb = { naturalWidth: 200, naturalHeight: 100 } as unknown as CanvasImageSource;
  const full = { naturalWidth: 1000, naturalHeight: 500 } as unknown as CanvasImageSource;
  const gone = { naturalWidth: 1000, naturalHeight: 500 } as unknown as CanvasImageSource;
  releasePicture(gone);
  const element = validateElement({ id: "i", type: "image", x: 0, y: 0, width: 100, height: 50, rotation: 0, zIndex: 1, src: "a.png", thumbnailSrc: "a_thumb.webp", originalWidth: 1000, originalHeight: 500 });
  it.each([
    ["the thumbnail where it is at hand", { "a_thumb.webp": thumb, "a.png": full }, thumb],
    ["the full file when the thumbnail was let go of", { "a_thumb.webp": gone, "a.png": full }, full],
    ["the thumbnail when the full file was let go of", { "a_thumb.webp": thumb, "a.png": gone }, thumb],
    ["nothing when every copy was let go of", { "a_thumb.webp": gone, "a.png": gone }, undefined],
  ])("is %s", (_name, held: Record<string, CanvasImageSource>, expected) => {
    expect(shownPicture(element as ImageElement, { get: (src) => held[src] })).toBe(expected);
  });
});
