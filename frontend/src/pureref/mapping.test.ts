import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { makePng, nodeSqlJs, pureRef110, pureRef2, rgb8, rotateScale, strokesCell, transformCell, translate, type Image110, type Text110 } from "../../tests/fixtures/pureref/writer";
import { setSqlJsLoader } from "./format2";
import { decomposeTransform, fnv1a, mapPureRefBoard, PureRefImportRefusedError, type MappedImage, type MappedNote } from "./mapping";
import { parsePureRef } from "./parse";
import type { PureRefParse } from "./types";

beforeAll(() => setSqlJsLoader(nodeSqlJs));
afterAll(() => setSqlJsLoader(null));

const png = makePng(40, 30);
// The usual PureRef layout: the picture centred on its item's origin.
const centred = translate(-20, -15);
const image = (id: number, extra: Partial<Image110> = {}): Image110 => ({ kind: "image", id, record: 0, pixmap: centred, ...extra });
const text = (id: number, value: string, extra: Partial<Text110> = {}): Text110 => ({ kind: "text", id, text: value, ...extra });

async function map110(items: Array<Image110 | Text110>, table: Array<{ png: Uint8Array } | { sameAs: number }> = [{ png }]) {
  return mapPureRefBoard(await parsePureRef(pureRef110({ table, items })));
}

const onlyImage = (m: ReturnType<typeof mapPureRefBoard>) => m.elements[0] as MappedImage;

describe("decomposeTransform", () => {
  it.each([
    ["identity", [1, 0, 0, 1], { mirrored: false, scaleX: 1, scaleY: 1, rotation: 0, sheared: false }],
    ["a quarter turn", [0, 1, -1, 0], { mirrored: false, rotation: 90 }],
    ["a mirror", [-1, 0, 0, 1], { mirrored: true, rotation: 0 }],
    ["a shear", [1, 0, 0.5, 1], { sheared: true }],
    ["nothing at all", [0, 0, 0, 0], { scaleX: 0, scaleY: 0, rotation: 0 }],
    ["minus a tiny turn stays below 360", [1, -1e-12, 1e-12, 1], { rotation: 0 }],
  ])("%s", (_name, [m11, m12, m21, m22], expected) => {
    expect(decomposeTransform({ m11, m12, m21, m22 })).toMatchObject(expected);
  });
});

describe("mapPureRefBoard: images", () => {
  it("places a picture where PureRef had it, turned and scaled", async () => {
    const mapping = await map110([image(1, { mat: rotateScale(30, 2, 2, 100, 50) })]);
    const el = onlyImage(mapping);
    expect(el.rotation).toBeCloseTo(30, 9);
    expect(el.width).toBeCloseTo(80, 9);
    expect(el.height).toBeCloseTo(60, 9);
    expect(el.crop).toBeUndefined();
    expect(el.x + el.width / 2).toBeCloseTo(0, 9);
    expect(mapping.images).toHaveLength(1);
    expect(mapping.images[0]).toMatchObject({ width: 40, height: 30, mimeType: "image/png" });
    expect(mapping.report.straightened).toBe(0);
  });

  it("turns a mirrored picture rotated by 170° into mirroredY at 350°", async () => {
    const el = onlyImage(await map110([image(1, { mat: rotateScale(170, -1, 1) })]));
    expect(el.mirroredY).toBe(true);
    expect(el.mirroredX).toBeUndefined();
    expect(el.rotation).toBeCloseTo(350, 9);
  });

  it("keeps a plain mirror as mirroredX", async () => {
    const el = onlyImage(await map110([image(1, { mat: rotateScale(20, -1, 1) })]));
    expect(el).toMatchObject({ mirroredX: true });
    expect(el.rotation).toBeCloseTo(20, 9);
  });

  it("carries a rectangular crop as fractions of the picture", async () => {
    const el = onlyImage(await map110([image(1, { crop: [[-10, -15], [20, -15], [20, 15], [-10, 15]] })]));
    expect(el.crop).toEqual({ x: 0.25, y: 0, width: 0.75, height: 1 });
    expect(el.width).toBeCloseTo(30, 9);
  });

  it("makes a triangular crop its bounding rectangle and says so", async () => {
    const mapping = await map110([image(1, { crop: [[-20, -15], [20, -15], [0, 15]] })]);
    expect(mapping.report.boundedCrops).toBe(1);
    expect(onlyImage(mapping).crop).toBeUndefined();
  });

  it("widens a crop thinner than 1 % of the picture", async () => {
    const el = onlyImage(await map110([image(1, { crop: [[0, -15], [0.1, -15], [0.1, 15], [0, 15]] })]));
    expect(el.crop!.width).toBeCloseTo(0.01, 9);
  });

  it("straightens a sheared picture and counts it", async () => {
    const mapping = await map110([image(1, { mat: { a: 1, b: 0, c: 0.5, d: 1, e: 0, f: 0 } })]);
    expect(mapping.report.straightened).toBe(1);
  });

  it("stores a picture two items share once, and identical copies once", async () => {
    const shared = await map110([image(1, { record: 0 }), image(2, { record: 1, mat: translate(100, 0) })], [{ png }, { sameAs: 1 }]);
    expect(shared.images).toHaveLength(1);
    expect(shared.elements.map((e) => (e as MappedImage).image)).toEqual([0, 0]);
    const copies = await map110([image(1, { record: 0 }), image(2, { record: 1 })], [{ png }, { png: png.slice() }]);
    expect(copies.images).toHaveLength(1);
  });

  it("leaves out pictures it cannot place and counts linked ones", async () => {
    const mapping = await map110([image(1, { record: undefined }), image(2, { pixmap: { a: 0, b: 0, c: 0, d: 0, e: 0, f: 0 } }), text(3, "kept")]);
    expect(mapping.report.linkedImagesSkipped).toBe(1);
    expect(mapping.elements.map((e) => e.kind)).toEqual(["note"]);
    expect(mapping.images).toEqual([]);
  });

  it("orders elements by their stacks and numbers them from 0", async () => {
    const mapping = await map110([image(1, { z: 5 }), text(2, "below", { z: -3 }), image(3, { z: 1, children: [text(4, "caption", { z: 9 })] })]);
    expect(mapping.elements.map((e) => [e.kind, e.zIndex, e.kind === "note" ? e.content : null])).toEqual([
      ["note", 0, "below"],
      ["image", 1, null],
      ["note", 2, "caption"],
      ["image", 3, null],
    ]);
  });

  it("scales a board 1,000,000 units wide to 40 %", async () => {
    const mapping = await map110([image(1, { mat: translate(-499_980, 0) }), image(2, { mat: translate(499_980, 0) })]);
    expect(mapping.report.scale).toBeCloseTo(0.4, 12);
    const [a, b] = mapping.elements;
    expect(a.x).toBeCloseTo(-200_000, 6);
    expect(b.x + b.width).toBeCloseTo(200_000, 6);
    expect(a.width).toBeCloseTo(16, 9);
  });
});

describe("mapPureRefBoard: notes", () => {
  it("sizes a note from its text and picks the nearest note colour", async () => {
    const mapping = await map110([text(1, "Hello", { background: rgb8(255, 0, 0) })], []);
    const note = mapping.elements[0] as MappedNote;
    expect(note).toMatchObject({ kind: "note", content: "Hello", width: 120, height: 52, colorSlotIndex: 1, color: "#FFD0A8" });
  });

  it("uses the text colour when the background is see-through", async () => {
    const note = (await map110([text(1, "x", { color: rgb8(0, 124, 187), background: rgb8(255, 0, 0, 10) })], [])).elements[0] as MappedNote;
    expect(note.colorSlotIndex).toBe(5);
  });

  it("replaces angle brackets and shortens long texts, counting both", async () => {
    const mapping = await map110([text(1, "<b>bold</b>"), text(2, "x".repeat(10_001))], []);
    const [angles, long] = mapping.elements as MappedNote[];
    expect(angles.content).toBe("‹b›bold‹/b›");
    expect(long.content).toHaveLength(10_000);
    expect(long).toMatchObject({ width: 480, height: 52 });
    expect(mapping.report).toMatchObject({ anglesReplacedNotes: 1, truncatedNotes: 1 });
  });

  it("places nested texts with their parents' transforms", async () => {
    const mapping = await map110([text(1, "outer", { mat: translate(1000, 0), children: [text(2, "inner", { mat: translate(0, 500) })] })], []);
    const [outer, inner] = mapping.elements;
    expect(inner.y - outer.y).toBeCloseTo(500, 9);
    expect(inner.x - outer.x).toBeCloseTo(0, 9);
  });
});

describe("mapPureRefBoard: drawings (format 2)", () => {
  it("keeps a drawing's strokes relative to its bounds and counts what it left out", async () => {
    const parse = await parsePureRef(
      await pureRef2({
        items: [{ id: 1, transform: transformCell(translate(10, 10)) }, { id: 2 }, { id: 3, comment: "note to self" }],
        drawings: [
          { id: 1, strokes: strokesCell([{ color: rgb8(255, 0, 0, 128), width: 2, ops: [[0, 0, 0], [1, 30, 0]] }]) },
          { id: 2, strokes: strokesCell([{ color: rgb8(0, 0, 0), width: 1, ops: [[0, 0, 0]], marker: 1 }]) },
        ],
      }),
    );
    const mapping = mapPureRefBoard(parse);
    expect(mapping.elements).toHaveLength(1);
    const drawing = mapping.elements[0];
    expect(drawing).toMatchObject({ kind: "drawing", width: 32, height: 2, viewWidth: 32, viewHeight: 2 });
    if (drawing.kind !== "drawing") throw new Error("not a drawing");
    expect(drawing.strokes).toEqual([{ color: "#ff0000", alpha: 0.502, width: 2, points: [1, 1, 11, 1, 21, 1, 31, 1] }]);
    expect(mapping.report).toMatchObject({ drawingsSkipped: 1, commentsSkipped: 1 });
  });
});

describe("mapPureRefBoard: refusals", () => {
  it.each([
    ["every picture only linked", [image(1, { record: undefined })], "Every image in this board is linked to a file on disk rather than saved inside the board, so there is nothing to import. Nothing was imported."],
    ["nothing at all", [], "This board has nothing Quenza can import. Nothing was imported."],
  ])("refuses a board with %s", async (_name, items, message) => {
    await expect(map110(items)).rejects.toEqual(new PureRefImportRefusedError(message));
  });

  it("refuses more than 10,000 items", async () => {
    const items = Array.from({ length: 10_001 }, (_, i) => text(i + 1, "n"));
    await expect(map110(items, [])).rejects.toThrow("This board has 10,001 items, and a Quenza board holds at most 10,000. Nothing was imported.");
  });

  it("refuses a picture over 50 MiB before anything else", () => {
    const parse: PureRefParse = {
      version: "2.1",
      images: [],
      texts: [],
      drawings: [],
      embeddedImages: [{ bytes: new Uint8Array(52_428_801), width: 1, height: 1, mimeType: "image/jpeg" }],
      unsupported: { drawings: 0, comments: 0 },
    };
    expect(() => mapPureRefBoard(parse)).toThrow("This board contains an image of 50.0 MB, over the 50.0 MB limit for one image. Nothing was imported.");
  });

  it("refuses an item with no usable size", async () => {
    await expect(map110([text(1, "x", { mat: { a: Number.NaN, b: 0, c: 0, d: 1, e: 0, f: 0 } })], [])).rejects.toThrow(
      "This PureRef file is damaged: an item has no usable position or size. Nothing was imported.",
    );
  });
});

it("hashes with 32-bit FNV-1a", () => {
  expect(fnv1a(new Uint8Array(0))).toBe(2166136261);
  expect(fnv1a(new TextEncoder().encode("a"))).toBe(0xe40c292c);
});
