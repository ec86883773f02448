import { describe, expect, it, vi } from "vitest";
import type { ImageBackend } from "./imageBackend";
import { createSampleBoard, layoutSampleGrid, readSampleAsset, SampleBoardError, sampleLayoutSize, type SampleBoardDeps } from "./sampleBoard";

const PIXELS: Array<[string, number, number]> = [
  ["dusk-field", 1200, 800],
  ["sand-texture", 900, 1200],
  ["clay-palette", 1000, 420],
  ["soft-circles", 1000, 1000],
  ["horizon-bands", 1200, 600],
  ["ink-wash", 800, 1000],
  ["grid-study", 1000, 1000],
  ["arc-study", 1200, 800],
];
const assets = PIXELS.map(([id]) => ({ id, url: `data:image/webp;base64,${btoa(id)}`, mimeType: "image/webp" }));

function setup(extra: Partial<SampleBoardDeps<{ id: string }>> = {}) {
  const sizes = new Map(PIXELS.map(([id, w, h]) => [id, [w, h] as const]));
  const backend: ImageBackend = {
    saveImage: vi.fn(async (bytes: Uint8Array, request) => {
      const id = new TextDecoder().decode(bytes);
      if (id === "ink-wash" && extra.sampleBoardId === "fail-one") throw new Error("disk full");
      const [width, height] = sizes.get(id)!;
      return { url: `${request.imageId}.webp`, width, height, pendingOptimization: false };
    }),
    onOptimized: () => () => {},
  };
  let n = 0;
  const deps: SampleBoardDeps<{ id: string }> = {
    createBoard: vi.fn(async () => ({ id: "sample" })),
    saveBoard: vi.fn(async () => true),
    imageBackend: backend,
    listBoards: async () => [],
    countElements: async () => 0,
    sampleBoardId: null,
    loadAssets: async () => assets,
    newId: () => `id${++n}`,
    logger: { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() },
    ...extra,
  };
  return { deps, backend };
}

describe("the sample pictures", () => {
  it("are eight WebP files of the documented sizes, in order", async () => {
    const { SAMPLE_IMAGE_ASSETS } = await import("./sampleAssets/assets");
    expect(SAMPLE_IMAGE_ASSETS.map((a) => a.id)).toEqual(PIXELS.map(([id]) => id));
    for (const [i, asset] of SAMPLE_IMAGE_ASSETS.entries()) {
      const bytes = await readSampleAsset(asset);
      expect(String.fromCharCode(...bytes.subarray(0, 4)), asset.id).toBe("RIFF");
      expect(String.fromCharCode(...bytes.subarray(8, 12))).toBe("WEBP");
      expect(bytes.length).toBeLessThan(33 * 1024);
      // The extended header carries the canvas size, less one, in 24-bit fields.
      const width = 1 + (bytes[24] | (bytes[25] << 8) | (bytes[26] << 16));
      const height = 1 + (bytes[27] | (bytes[28] << 8) | (bytes[29] << 16));
      expect([width, height]).toEqual([PIXELS[i][1], PIXELS[i][2]]);
    }
  });
});

describe("sample board layout", () => {
  it("lays the eight pictures out in rows of 3, 3 and 2, centred on the origin", () => {
    const boxes = layoutSampleGrid(PIXELS.map(([, w, h]) => sampleLayoutSize(w, h)));
    expect(boxes.slice(0, 3).map((b) => [b.width, b.height])).toEqual([[360, 240], [270, 360], [360, 151]]);
    expect(boxes[0]).toMatchObject({ x: -528, y: -564 });
    const right = Math.max(...boxes.map((b) => b.x + b.width));
    const bottom = Math.max(...boxes.map((b) => b.y + b.height));
    expect([right, bottom]).toEqual([1056 - 528, 1128 - 564]);
    expect(boxes[6].y).toBe(boxes[3].y + Math.max(...boxes.slice(3, 6).map((b) => b.height)) + 24);
  });

  it("gives a picture without a size a square", () => {
    expect(sampleLayoutSize(0, 0)).toEqual({ width: 360, height: 360 });
    expect(sampleLayoutSize(100, 50)).toEqual({ width: 100, height: 50 });
  });
});

describe("createSampleBoard", () => {
  it("stores every picture in its own format and saves the board", async () => {
    const { deps, backend } = setup();
    const result = await createSampleBoard(deps);
    expect(result).toMatchObject({ created: true, placed: 8, failed: 0 });
    expect(vi.mocked(backend.saveImage).mock.calls.every(([, request]) => request.imageFormat === undefined && request.mimeType === "image/webp")).toBe(true);
    const elements = vi.mocked(deps.saveBoard).mock.calls[0][1];
    expect(elements.map((e) => e.zIndex)).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    expect(elements[0]).not.toHaveProperty("pendingOptimization");
  });

  it("reuses a sample board that still has its pictures", async () => {
    const { deps, backend } = setup({ sampleBoardId: "s1", listBoards: async () => [{ id: "s1" }], countElements: async () => 8 });
    expect(await createSampleBoard(deps)).toMatchObject({ created: false, board: { id: "s1" } });
    expect(backend.saveImage).not.toHaveBeenCalled();
  });

  it("fills a recorded sample board that was left empty", async () => {
    const { deps } = setup({ sampleBoardId: "s1", listBoards: async () => [{ id: "s1" }] });
    expect(await createSampleBoard(deps)).toMatchObject({ created: true, board: { id: "s1" } });
    expect(deps.createBoard).not.toHaveBeenCalled();
  });

  it("places the rest when one picture fails", async () => {
    const { deps } = setup({ sampleBoardId: "fail-one" });
    expect(await createSampleBoard(deps)).toMatchObject({ placed: 7, failed: 1 });
  });

  it.each([
    ["no picture could be stored", { imageBackend: { saveImage: () => Promise.reject(new Error("x")), onOptimized: () => () => {} } }, "Not one of the 8 sample images could be saved"],
    ["the pictures cannot be loaded", { loadAssets: () => Promise.reject(new Error("chunk")) }, "Could not load the sample images"],
    ["the board cannot be created", { createBoard: () => Promise.reject(new Error("x")) }, "Could not create the sample board"],
    ["the save does not write", { saveBoard: async () => false }, "The sample board was not written"],
  ])("fails with a SampleBoardError when %s", async (_name, extra, message) => {
    const { deps } = setup(extra as Partial<SampleBoardDeps<{ id: string }>>);
    await expect(createSampleBoard(deps)).rejects.toEqual(new SampleBoardError(message));
  });

  it("refuses an asset data URL that is not Base64", async () => {
    await expect(readSampleAsset({ id: "x", url: "data:image/webp,abc", mimeType: "image/webp" })).rejects.toThrow("Sample image x is not a base64 data URL");
  });
});
