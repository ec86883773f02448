import { describe, expect, it, vi } from "vitest";
import { flushPromises } from "../test/fakeBridge";
import { MipCache, drawnWidthFor, type CreateBitmap, type MipBitmap } from "./mipCache";

const MIB = 1024 * 1024;

function bitmapMaker(honourResize = true) {
  const calls: Array<{ fromBlob: boolean; options: ImageBitmapOptions }> = [];
  const release: Array<() => void> = [];
  const closed: MipBitmap[] = [];
  let hold = false;
  const create: CreateBitmap = (source, options) => {
    calls.push({ fromBlob: source instanceof Blob, options });
    const bitmap: MipBitmap = {
      width: honourResize ? options.resizeWidth! : 4000,
      height: options.resizeHeight!,
      close: () => closed.push(bitmap),
    };
    if (!hold) return Promise.resolve(bitmap);
    return new Promise((resolve) => release.push(() => resolve(bitmap)));
  };
  return { create, calls, closed, release, holdJobs: () => (hold = true) };
}

const photo = () => ({ naturalWidth: 4000, naturalHeight: 3000 });

describe("mipFor", () => {
  it("draws a large image small from its 512-pixel mip once the job has run", async () => {
    const maker = bitmapMaker();
    const ready = vi.fn();
    const mips = new MipCache({ byteBudget: 64 * MIB, createBitmap: maker.create, onMipReady: ready });
    const image = photo();
    expect(mips.mipFor("a.jpg", image, 300)).toBe(image);
    await flushPromises();
    const mip = mips.mipFor("a.jpg", image, 300);
    expect(mip).toMatchObject({ width: 512, height: 384 });
    expect(ready).toHaveBeenCalledTimes(1);
    expect(maker.calls[0].options).toMatchObject({ resizeWidth: 512, resizeHeight: 384, resizeQuality: "high" });
  });

  it.each([
    ["drawn at 800 pixels uses the 1024 mip", 4000, 800, 1024],
    ["drawn wider than both mips uses the image", 4000, 1500, null],
    ["an image narrower than 512 is never resized", 500, 100, null],
    ["an image of 700 drawn at 100 uses the 512 mip", 700, 100, 512],
  ])("%s", async (_name, naturalWidth, drawn, width) => {
    const maker = bitmapMaker();
    const mips = new MipCache({ byteBudget: 64 * MIB, createBitmap: maker.create });
    const image = { naturalWidth, naturalHeight: 100 };
    mips.mipFor("x.png", image, drawn);
    await flushPromises();
    const result = mips.mipFor("x.png", image, drawn);
    if (width === null) expect(result).toBe(image);
    else expect(result).toMatchObject({ width });
  });

  it("makes the mip from the file's blob with its orientation, but resizes an SVG from its element", async () => {
    const maker = bitmapMaker();
    const blobs = new WeakMap<object, Blob>();
    const jpeg = photo();
    const svg = photo();
    blobs.set(jpeg, new Blob(["x"], { type: "image/jpeg" }));
    blobs.set(svg, new Blob(["<svg/>"], { type: "image/svg+xml" }));
    const mips = new MipCache({ byteBudget: 64 * MIB, createBitmap: maker.create, blobOf: (i) => blobs.get(i) });
    mips.mipFor("a.jpg", jpeg, 100);
    mips.mipFor("b.svg", svg, 100);
    await flushPromises();
    expect(maker.calls.map((c) => [c.fromBlob, c.options.imageOrientation])).toEqual([[true, "from-image"], [false, undefined]]);
  });

  it("refuses mips for a source whose resize was not honoured", async () => {
    const maker = bitmapMaker(false);
    const mips = new MipCache({ byteBudget: 64 * MIB, createBitmap: maker.create });
    const image = photo();
    mips.mipFor("a.jpg", image, 300);
    await flushPromises();
    expect(mips.mipFor("a.jpg", image, 300)).toBe(image);
    expect(mips.isRefused("a.jpg")).toBe(true);
    expect(maker.closed).toHaveLength(1);
    mips.invalidateMips("a.jpg");
    expect(mips.isRefused("a.jpg")).toBe(false);
  });

  it("runs at most four jobs at once and the rest as jobs end", async () => {
    const maker = bitmapMaker();
    maker.holdJobs();
    const mips = new MipCache({ byteBudget: 64 * MIB, createBitmap: maker.create });
    const images = Array.from({ length: 6 }, photo);
    images.forEach((image, i) => mips.mipFor(`${i}.jpg`, image, 100));
    await flushPromises();
    expect(maker.calls).toHaveLength(4);
    maker.release.shift()!();
    await flushPromises();
    expect(maker.calls).toHaveLength(5);
  });

  it("discards a mip that arrives after its source was invalidated", async () => {
    const maker = bitmapMaker();
    maker.holdJobs();
    const mips = new MipCache({ byteBudget: 64 * MIB, createBitmap: maker.create });
    const image = photo();
    mips.mipFor("a.jpg", image, 100);
    await flushPromises();
    mips.invalidateMips("a.jpg");
    maker.release.shift()!();
    await flushPromises();
    expect(mips.size).toBe(0);
    expect(maker.closed).toHaveLength(1);
  });

  it("evicts and closes the least recently used mips past the byte budget", async () => {
    const maker = bitmapMaker();
    // One 512 × 384 mip is 786,432 bytes; the budget holds two.
    const mips = new MipCache({ byteBudget: 2 * 786_432, createBitmap: maker.create });
    const images = Array.from({ length: 3 }, photo);
    for (const [i, image] of images.entries()) {
      mips.mipFor(`${i}.jpg`, image, 100);
      await flushPromises();
    }
    expect(mips.size).toBe(2);
    expect(maker.closed).toHaveLength(1);
    expect(mips.mipFor("0.jpg", images[0], 100)).toBe(images[0]);
  });

  it("uses the image when no bitmap maker is available", () => {
    const image = photo();
    expect(new MipCache({ byteBudget: MIB, createBitmap: null }).mipFor("a.jpg", image, 100)).toBe(image);
  });

  it("measures the drawn width through the crop", () => {
    expect(drawnWidthFor(200, 0.5, 2, 0.25)).toBe(800);
    expect(drawnWidthFor(200, 1, 1, 0)).toBe(200);
  });
});
