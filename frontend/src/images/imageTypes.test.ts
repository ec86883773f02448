import { describe, expect, it } from "vitest";
import {
  FileTooLargeError,
  ImageTooLargeToOpenError,
  InvalidMimeTypeError,
  describeValidationFailure,
  isImageName,
  mimeTypeForName,
  recogniseTooLargeToOpen,
  validateImageBlob,
} from "./imageTypes";
import { computeInitialImageSize } from "./initialSize";

const blobOf = (size: number, type: string) => ({ size, type }) as Blob;

describe("image file checks", () => {
  it("accepts a file of exactly 50 MiB", () => {
    expect(() => validateImageBlob(blobOf(52_428_800, "image/png"))).not.toThrow();
  });

  it("refuses one byte more, with both sizes reading 50.0 MB", () => {
    let error: unknown;
    try {
      validateImageBlob(blobOf(52_428_801, "image/png"));
    } catch (e) {
      error = e;
    }
    expect(error).toBeInstanceOf(FileTooLargeError);
    expect((error as Error).message).toBe("File size (50.0 MB) exceeds maximum allowed size (50.0 MB)");
    expect(describeValidationFailure(error as FileTooLargeError)).toEqual({
      title: "File Too Large",
      message: "Maximum file size is 50.0 MB. Your file is 50.0 MB.",
      summary: "over the 50.0 MB size limit",
    });
  });

  it("refuses a BMP by its type, listing the five accepted types", () => {
    expect(isImageName("scan.BMP")).toBe(true);
    let error: unknown;
    try {
      validateImageBlob(blobOf(10, mimeTypeForName("scan.BMP")));
    } catch (e) {
      error = e;
    }
    expect(error).toBeInstanceOf(InvalidMimeTypeError);
    expect(describeValidationFailure(error as InvalidMimeTypeError)).toEqual({
      title: "Invalid File Type",
      message: 'Invalid file type "image/bmp". Allowed types: image/jpeg, image/png, image/gif, image/webp, image/svg+xml',
      summary: "not a supported image type",
    });
  });

  it("checks the type before the size", () => {
    expect(() => validateImageBlob(blobOf(60_000_000, "application/pdf"))).toThrow(InvalidMimeTypeError);
  });

  it.each([
    ["photo.JPG", true, "image/jpeg"],
    ["a.jpeg", true, "image/jpeg"],
    ["icon.svg", true, "image/svg+xml"],
    ["anim.gif", true, "image/gif"],
    ["x.webp", true, "image/webp"],
    ["doc.pdf", false, "image/png"],
    ["no-extension", false, "image/png"],
    ["archive.png.zip", false, "image/png"],
  ])("%s: image name %s, type %s", (name, image, type) => {
    expect(isImageName(name)).toBe(image);
    expect(mimeTypeForName(name)).toBe(type);
  });

  it.each([
    ["This image is too large to open (40000×30000 pixels). Try a smaller copy.", [40000, 30000]],
    [new Error("This image is too large to open (1×2 pixels). Try a smaller copy."), [1, 2]],
  ])("turns the native pixel-limit failure into its error class", (failure, [w, h]) => {
    const error = recogniseTooLargeToOpen(failure);
    expect(error).toBeInstanceOf(ImageTooLargeToOpenError);
    expect(error).toMatchObject({ width: w, height: h, message: `This image is too large to open (${w}×${h} pixels). Try a smaller copy.` });
  });

  it("passes other failures through", () => {
    const other = new Error("Failed to load image: bad header");
    expect(recogniseTooLargeToOpen(other)).toBe(other);
  });
});

describe("computeInitialImageSize", () => {
  const bigView = { zoom: 1, canvasWidth: 100_000, canvasHeight: 100_000 };
  it.each([
    ["medium caps the area and rounds down", 4000, 3000, "medium", bigView, { width: 923, height: 692 }],
    ["fit follows the view less its margins", 4000, 3000, "fit", { zoom: 1, canvasWidth: 1000, canvasHeight: 800 }, { width: 800, height: 600 }],
    ["zoom widens the view in canvas units", 4000, 3000, "fit", { zoom: 0.5, canvasWidth: 1000, canvasHeight: 800 }, { width: 1600, height: 1200 }],
    ["small", 4000, 4000, "small", null, { width: 400, height: 400 }],
    ["large", 4000, 4000, "large", null, { width: 1600, height: 1600 }],
    ["an unknown preset counts as medium", 4000, 3000, "huge", null, { width: 923, height: 692 }],
    ["a small image is never enlarged", 300, 200, "fit", { zoom: 4, canvasWidth: 2000, canvasHeight: 2000 }, { width: 300, height: 200 }],
    ["an unusable viewport is ignored", 4000, 3000, "fit", { zoom: 0, canvasWidth: 1000, canvasHeight: 800 }, { width: 4000, height: 3000 }],
    ["a sliver keeps at least one pixel and its area", 1_000_000, 1, "small", null, { width: 160_000, height: 1 }],
    ["an image with no size is returned unchanged", 0, 50, "medium", null, { width: 0, height: 50 }],
    ["a non-finite size is returned unchanged", Number.NaN, 50, "medium", null, { width: Number.NaN, height: 50 }],
  ])("%s", (_name, w, h, preset, viewport, expected) => {
    expect(computeInitialImageSize(w, h, preset, viewport)).toEqual(expected);
  });
});
