import { describe, expect, it } from "vitest";
import { makePng, pureRef110, rgb8, rotateScale, translate, type Image110, type Text110 } from "../../tests/fixtures/pureref/writer";
import { PUREREF_MESSAGES } from "./errors";
import { parsePureRef } from "./parse";
import type { Affine } from "./types";

const png = makePng(4, 3);
const otherPng = makePng(2, 5, [10, 20, 30, 255], 2);

const asAffine = (m: { a: number; b: number; c: number; d: number; e: number; f: number }): Affine => ({ m11: m.a, m12: m.b, m21: m.c, m22: m.d, dx: m.e, dy: m.f });

const image = (id: number, extra: Partial<Image110> = {}): Image110 => ({ kind: "image", id, record: 0, ...extra });
const text = (id: number, value: string | null, extra: Partial<Text110> = {}): Text110 => ({ kind: "text", id, text: value, ...extra });

describe("format 1.10", () => {
  it("reads placement, pixmap transform, crop, z and the embedded PNG of an image item", async () => {
    const mat = rotateScale(170, -0.5, 0.5, 120, -40);
    const pixmap = translate(-2, -1.5);
    const crop: Array<[number, number]> = [[-1, -1], [1, -1], [0, 1]];
    const parse = await parsePureRef(
      pureRef110({ table: [{ png }], items: [image(7, { mat, pixmap, crop, z: 3.5, source: "/home/u/a.png", name: "a.png", padding: 13 })] }),
    );
    expect(parse.version).toBe("1.10");
    expect(parse.embeddedImages).toHaveLength(1);
    expect(parse.embeddedImages[0]).toMatchObject({ width: 4, height: 3 });
    expect(parse.embeddedImages[0].mimeType).toBeUndefined();
    expect([...parse.embeddedImages[0].bytes]).toEqual([...png]);
    const [item] = parse.images;
    expect(item).toMatchObject({ kind: "image", id: 7, z: 3.5, embeddedImage: 0, source: "/home/u/a.png", name: "a.png", grayscale: false, locked: false, opacity: 1 });
    expect(item.transform).toEqual(asAffine(mat));
    expect(item.pixmapTransform).toEqual(asAffine(pixmap));
    expect(item.cropPath).toEqual(crop.map(([x, y]) => ({ x, y })));
  });

  it("reads a source written in the one-string form", async () => {
    const parse = await parsePureRef(pureRef110({ table: [{ png }], items: [image(1, { source: "only-source.png" })] }));
    expect(parse.images[0]).toMatchObject({ source: "only-source.png", name: null, embeddedImage: 0 });
  });

  it("reads text items with their colours, nested texts under images and texts, and null text as empty", async () => {
    const parse = await parsePureRef(
      pureRef110({
        table: [{ png }],
        items: [
          image(1, { children: [text(2, "caption", { children: [text(3, null)] })] }),
          text(4, "Hello\nWorld ✓", { mat: translate(5, 6), color: rgb8(255, 0, 0), background: rgb8(0, 0, 255, 128), z: 2 }),
        ],
      }),
    );
    expect(parse.images[0].children.map((c) => c.text)).toEqual(["caption"]);
    expect(parse.images[0].children[0].children[0]).toMatchObject({ kind: "text", id: 3, text: "" });
    const note = parse.texts[0];
    expect(note).toMatchObject({ id: 4, text: "Hello\nWorld ✓", z: 2, transform: asAffine(translate(5, 6)) });
    expect(note.textColor).toEqual({ r: 1, g: 0, b: 0, a: 1 });
    expect(note.backgroundColor.b).toBe(1);
    expect(note.backgroundColor.a).toBeCloseTo(128 / 255, 6);
  });

  it.each([
    ["red", 0, 1, 1, [1, 0, 0]],
    ["green", 12000, 1, 1, [0, 1, 0]],
    ["no hue (grey)", 65535, 0, 0.5, [0.5, 0.5, 0.5]],
    ["magenta-ish at 300°", 30000, 1, 1, [1, 0, 1]],
  ])("converts an HSV colour: %s", async (_name, hue, s, v, expected) => {
    const color = { model: 2, alpha: 65535, c1: hue, c2: Math.round(s * 65535), c3: Math.round(v * 65535) };
    const parse = await parsePureRef(pureRef110({ table: [], items: [text(1, "x", { color })] }));
    const { r, g, b } = parse.texts[0].textColor;
    [r, g, b].forEach((c, i) => expect(c).toBeCloseTo(expected[i], 4));
  });

  describe("shared pictures", () => {
    it("lets a second item reuse the first one's picture", async () => {
      const parse = await parsePureRef(
        pureRef110({ table: [{ png }, { sameAs: 1 }], items: [image(1, { record: 0 }), image(2, { record: 1 })] }),
      );
      expect(parse.embeddedImages).toHaveLength(1);
      expect(parse.images.map((i) => i.embeddedImage)).toEqual([0, 0]);
    });

    it.each([
      ["a record that points back to its own item", [{ sameAs: 1 }], [image(1, { record: 0 })]],
      ["two records that point at each other", [{ sameAs: 2 }, { sameAs: 1 }], [image(1, { record: 0 }), image(2, { record: 1 })]],
      ["an item bound to no record", [{ png }], [image(1, { record: undefined })]],
      ["a record naming an item with no binding", [{ sameAs: 99 }], [image(1, { record: 0 })]],
    ])("leaves an image linked (no picture) for %s", async (_name, table, items) => {
      const parse = await parsePureRef(pureRef110({ table, items }));
      expect(parse.images.every((i) => i.embeddedImage === null)).toBe(true);
    });

    it("keeps each distinct picture", async () => {
      const parse = await parsePureRef(pureRef110({ table: [{ png }, { png: otherPng }], items: [image(1, { record: 1 }), image(2, { record: 0 })] }));
      expect(parse.embeddedImages.map((e) => [e.width, e.height])).toEqual([[4, 3], [2, 5]]);
      expect(parse.images.map((i) => i.embeddedImage)).toEqual([1, 0]);
    });
  });

  const nested = (depth: number): Text110 => (depth === 0 ? text(1000, "leaf") : text(1000 + depth, "n", { children: [nested(depth - 1)] }));

  it("reads items nested 32 deep", async () => {
    const parse = await parsePureRef(pureRef110({ table: [], items: [nested(32)] }));
    expect(parse.texts).toHaveLength(1);
  });

  const zeroSizePng = (() => {
    const bytes = makePng(1, 1);
    bytes.set([0, 0, 0, 0], 16);
    return bytes;
  })();

  const failures: Array<[string, () => Uint8Array, string]> = [
    ["a file cut inside the image table", () => pureRef110({ table: [{ png }], items: [image(1)] }).slice(0, 2 + 8 + 212 + 30), PUREREF_MESSAGES.truncated],
    ["a file cut inside the bindings", () => { const b = pureRef110({ table: [{ png }], items: [image(1)] }); return b.slice(0, b.length - 3); }, PUREREF_MESSAGES.truncated],
    ["an embedded PNG without a size", () => pureRef110({ table: [{ png: zeroSizePng }], items: [image(1)] }), PUREREF_MESSAGES.imageWithoutSize],
    ["an item type it does not know", () => pureRef110({ table: [], items: [text(1, "x", { typeName: "GraphicsVideoItem" })] }), 'This PureRef board contains an item Quenza does not recognise ("GraphicsVideoItem").'],
    ["an item without a type name", () => pureRef110({ table: [], items: [text(1, "x", { typeName: null })] }), PUREREF_MESSAGES.noItemType],
    ["an item type name that is not a word", () => pureRef110({ table: [], items: [text(1, "x", { typeName: "Graphics Item!" })] }), PUREREF_MESSAGES.noItemType],
    ["a record that ends before its fields do", () => pureRef110({ table: [], items: [text(1, "x", { endShift: -1 })] }), PUREREF_MESSAGES.overrun],
    ["a record end past the file", () => pureRef110({ table: [], items: [text(1, "x", { endShift: 1_000_000 })] }), PUREREF_MESSAGES.outside],
    ["an image nested in a text", () => pureRef110({ table: [{ png }], items: [image(1, { children: [image(2)] })] }), PUREREF_MESSAGES.imageNested],
    ["items nested 33 deep", () => pureRef110({ table: [], items: [nested(33)] }), PUREREF_MESSAGES.nestedTooDeeply],
    ["a text of odd byte length", () => { const b = pureRef110({ table: [], items: [text(1, "abc")] }); const at = findText(b, "abc") - 4; new DataView(b.buffer).setUint32(at, 5); return b; }, PUREREF_MESSAGES.badText],
    ["a crop point count larger than the file", () => { const b = pureRef110({ table: [], items: [image(1, { crop: [[0, 0]] })] }); const at = cropCountOffset(b); new DataView(b.buffer).setUint32(at, 0x7fffffff); return b; }, PUREREF_MESSAGES.truncated],
  ];

  it.each(failures)("refuses %s", async (_name, make, message) => {
    await expect(parsePureRef(make())).rejects.toMatchObject({ name: "PureRefParseError", message });
  });
});

describe("the version string", () => {
  const q = (s: string) => pureRef110({ version: s, table: [], items: [] });

  it("names a version it cannot read", async () => {
    await expect(parsePureRef(q("3.0"))).rejects.toMatchObject({
      name: "UnsupportedPureRefVersionError",
      version: "3.0",
      message: 'This board was saved by a PureRef version Quenza cannot read yet (file format "3.0"). Boards saved by PureRef 1.10, 1.11 and 2.1 can be imported.',
    });
    await expect(parsePureRef(q("1.9"))).rejects.toMatchObject({ version: "1.9" });
  });

  it.each([
    ["letters", q("abc")],
    ["more than 16 characters", q("1.10.10.10.10.101")],
    ["an empty string", q("")],
    ["an empty file", new Uint8Array(0)],
    ["a PNG file", makePng(1, 1)],
    ["a length past the end", new Uint8Array([0, 0, 1, 0, 0, 49])],
  ])("is not a PureRef board with %s", async (_name, bytes) => {
    await expect(parsePureRef(bytes)).rejects.toMatchObject({ message: PUREREF_MESSAGES.notPureRef });
  });

  it("accepts an empty 1.10 board", async () => {
    const parse = await parsePureRef(q("1.10"));
    expect(parse).toMatchObject({ images: [], texts: [], embeddedImages: [], drawings: [], unsupported: { drawings: 0, comments: 0 } });
  });
});

function findText(bytes: Uint8Array, value: string): number {
  const units = [...value].flatMap((c) => [0, c.charCodeAt(0)]);
  for (let i = 0; i + units.length <= bytes.length; i++) if (units.every((u, j) => bytes[i + j] === u)) return i;
  throw new Error("not found");
}

/** The crop count of the only image item: after header, type, source, 8 bytes, transform, id, z, pixmap. */
function cropCountOffset(bytes: Uint8Array): number {
  const typeAt = findText(bytes, "GraphicsImageItem") + "GraphicsImageItem".length * 2;
  const sourceLength = new DataView(bytes.buffer).getUint32(typeAt + 4);
  return typeAt + 4 + 4 + sourceLength + 8 + 72 + 4 + 8 + 72;
}

