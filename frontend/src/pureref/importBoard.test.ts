import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { makePng, nodeSqlJs, pureRef110, pureRef2, rgb8, type Image110, type Text110 } from "../../tests/fixtures/pureref/writer";
import { setSqlJsLoader } from "./format2";
import type { ImageBackend } from "../images/imageBackend";
import { importPureRefBoard, importReportLines, importSummary, pureRefBoardName, type ImportDeps } from "./importBoard";
import { PureRefImportIncompleteError, PureRefImportRefusedError, type ImportReport } from "./mapping";

const png = makePng(40, 30);
const image = (id: number, record = 0): Image110 => ({ kind: "image", id, record, pixmap: { a: 1, b: 0, c: 0, d: 1, e: -20, f: -15 } });
const text = (id: number, value: string): Text110 => ({ kind: "text", id, text: value, background: rgb8(255, 0, 0) });

function deps(overrides: Partial<ImportDeps<{ id: string; name: string }>> = {}) {
  let n = 0;
  const saved: Array<{ bytes: Uint8Array; mimeType: string }> = [];
  const backend: ImageBackend = {
    saveImage: vi.fn(async (bytes, request) => {
      saved.push({ bytes, mimeType: request.mimeType });
      return { url: `${request.imageId}.png`, width: 40, height: 30, thumbnailUrl: `${request.imageId}_thumb.webp`, pendingOptimization: false };
    }),
    onOptimized: () => () => {},
  };
  const board = { id: "board-1", name: "" };
  const d = {
    createBoard: vi.fn(async (name: string) => Object.assign(board, { name })),
    saveBoard: vi.fn(async () => true),
    deleteBoard: vi.fn(async () => {}),
    imageBackend: backend,
    saveHints: () => ({ imageFormat: "original" as const }),
    onProgress: vi.fn(),
    newId: () => `id${++n}`,
    logError: vi.fn(),
    ...overrides,
  };
  return { d, saved };
}

describe("importPureRefBoard", () => {
  it("stores the pictures, writes the board and names what it holds", async () => {
    const { d, saved } = deps();
    const result = await importPureRefBoard(pureRef110({ table: [{ png }], items: [image(1), text(2, "hi")] }), "/home/u/Mood <v2>.PUR", d);
    expect(d.createBoard).toHaveBeenCalledWith("Mood v2");
    expect(saved).toHaveLength(1);
    expect(saved[0].mimeType).toBe("image/png");
    expect(d.onProgress).toHaveBeenCalledWith(1, 1);
    const elements = (vi.mocked(d.saveBoard).mock.calls[0] as unknown as [unknown, Array<Record<string, unknown>>])[1];
    expect(elements.map((e) => e.type)).toEqual(["image", "note"]);
    expect(elements[0]).toMatchObject({ src: "id1.png", thumbnailSrc: "id1_thumb.webp", originalWidth: 40, originalHeight: 30, rotation: 0, zIndex: 0 });
    expect(elements[0]).not.toHaveProperty("pendingOptimization");
    expect(elements[1]).toMatchObject({ type: "note", title: "", content: "hi", colorSlotIndex: 1, zIndex: 1 });
    expect(importSummary(result)).toBe("1 image and 1 note.");
  });

  it("stores a picture shared by two items once", async () => {
    const { d, saved } = deps();
    await importPureRefBoard(pureRef110({ table: [{ png }, { sameAs: 1 }], items: [image(1, 0), image(2, 1)] }), "a.pur", d);
    expect(saved).toHaveLength(1);
    const elements = (vi.mocked(d.saveBoard).mock.calls[0] as unknown as [unknown, Array<Record<string, unknown>>])[1];
    expect(elements.map((e) => e.src)).toEqual(["id1.png", "id1.png"]);
  });

  it("creates nothing for a file it cannot read or a board it refuses", async () => {
    const { d } = deps();
    await expect(importPureRefBoard(new TextEncoder().encode("not a board"), "x.pur", d)).rejects.toMatchObject({ name: "PureRefParseError" });
    await expect(importPureRefBoard(pureRef110({ table: [], items: [] }), "x.pur", d)).rejects.toBeInstanceOf(PureRefImportRefusedError);
    expect(d.createBoard).not.toHaveBeenCalled();
  });

  it.each([
    ["a failed image save", { imageBackend: { saveImage: () => Promise.reject(new Error("disk full")), onOptimized: () => () => {} } }, "disk full"],
    ["a failed board save", { saveBoard: () => Promise.reject(new Error("write failed")) }, "write failed"],
    ["a save that did not write", { saveBoard: async () => false }, "The imported board was not written"],
  ])("removes the new board again after %s", async (_name, overrides, message) => {
    const { d } = deps(overrides as Partial<ImportDeps<{ id: string; name: string }>>);
    await expect(importPureRefBoard(pureRef110({ table: [{ png }], items: [image(1)] }), "x.pur", d)).rejects.toThrow(message);
    expect(d.deleteBoard).toHaveBeenCalledWith("board-1");
  });

  it("names the unfinished board when removing it fails too", async () => {
    const { d } = deps({ saveBoard: () => Promise.reject(new Error("write failed")), deleteBoard: () => Promise.reject(new Error("busy")) });
    const error = await importPureRefBoard(pureRef110({ table: [{ png }], items: [image(1)] }), "Trip.pur", d).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(PureRefImportIncompleteError);
    expect((error as Error).message).toBe("The import failed, and its unfinished board “Trip” could not be removed. You can delete it from your boards.");
    expect(d.logError).toHaveBeenCalledWith("[importPureRefBoard] the failed import could not be undone", expect.any(Error));
  });
});

describe("BMP pictures", () => {
  beforeAll(() => setSqlJsLoader(nodeSqlJs));
  afterAll(() => setSqlJsLoader(null));
  const bmpBoard = () =>
    pureRef2({ items: [{ id: 1 }], images: [{ id: 5, width: 2, height: 2, data: new Uint8Array([66, 77, 1, 2, 3]) }], imageItems: [{ id: 1, image: 5 }] });

  it("stores a BMP as the PNG it was re-encoded to", async () => {
    const { d, saved } = deps({ reencodeAsPng: async () => png });
    await importPureRefBoard(await bmpBoard(), "b.pur", d);
    expect(saved).toEqual([{ bytes: png, mimeType: "image/png" }]);
  });

  it.each([
    ["cannot be decoded", () => Promise.reject(new Error("bad")), "An image in this board could not be read. Nothing was imported."],
    ["grows past 50 MiB as PNG", async () => new Uint8Array(52_428_801), "This board contains an image of 50.0 MB once converted for storage, over the 50.0 MB limit for one image. Nothing was imported."],
  ])("refuses a BMP that %s, before creating a board", async (_name, reencodeAsPng, message) => {
    const { d } = deps({ reencodeAsPng });
    await expect(importPureRefBoard(await bmpBoard(), "b.pur", d)).rejects.toEqual(new PureRefImportRefusedError(message));
    expect(d.createBoard).not.toHaveBeenCalled();
  });
});

describe("pureRefBoardName", () => {
  it.each([
    ["/home/u/boards/Refs.pur", "Refs"],
    ["C:\\Users\\u\\Refs.PUR", "Refs"],
    ["  <b>.pur", "b"],
    ["\u200b\u00ad.pur", "PureRef board"],
    [".pur", "PureRef board"],
    [`${"é".repeat(120)}.pur`, "é".repeat(100)],
  ])("%j → %j", (file, name) => {
    expect(pureRefBoardName(file)).toBe(name);
  });
});

describe("import report lines", () => {
  const report = (extra: Partial<ImportReport>): ImportReport => ({
    straightened: 0, boundedCrops: 0, linkedImagesSkipped: 0, truncatedNotes: 0, anglesReplacedNotes: 0, unsupportedImagesSkipped: 0,
    grayscaleShownInColor: 0, drawingsSkipped: 0, drawingStrokesDropped: 0, commentsSkipped: 0, scale: 1, ...extra,
  });

  it("says what changed, in order, with the scale after the linked images", () => {
    expect(importReportLines(report({ boundedCrops: 1, linkedImagesSkipped: 2, scale: 0.4, drawingsSkipped: 2, commentsSkipped: 1 }))).toEqual([
      "1 crop was not rectangular, so each became the smallest rectangle around it.",
      "2 images were linked to a file on disk rather than saved inside the board, and could not be imported.",
      "The board was larger than a Quenza board can be, so it was scaled to 40% of its size to fit.",
      "2 drawings were left out: Quenza could not read or place them.",
      "1 comment was left out.",
    ]);
  });

  it("writes a tiny scale as <1 %", () => {
    expect(importReportLines(report({ scale: 0.004 }))).toEqual(["The board was larger than a Quenza board can be, so it was scaled to <1% of its size to fit."]);
  });

  it("counts images, notes and drawings in one sentence", () => {
    expect(importSummary({ images: 2, notes: 1, drawings: 3, report: report({}) })).toBe("2 images, 1 note and 3 drawings.");
    expect(importSummary({ images: 0, notes: 4, drawings: 0, report: report({ drawingsSkipped: 1 }) })).toBe("4 notes. 1 drawing was left out: Quenza could not read or place it.");
  });
});
