import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  asLatin1Text,
  makePng,
  nodeSqlJs,
  pathCell,
  polygonPath,
  pureRef2,
  pureRef2Database,
  rgb8,
  rotateScale,
  strokesCell,
  transformCell,
  translate,
  wrapPureRef2,
  type Board2,
} from "../../tests/fixtures/pureref/writer";
import { PUREREF_MESSAGES } from "./errors";
import { setSqlJsLoader } from "./format2";
import { parsePureRef } from "./parse";

beforeAll(() => setSqlJsLoader(nodeSqlJs));
afterAll(() => setSqlJsLoader(null));

const png = makePng(40, 30);
const jpeg = new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 0, 16, 74, 70, 73, 70]);
const svg = new TextEncoder().encode('  <?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg"/>');
const bmp = new Uint8Array([66, 77, 0, 0, 0, 0]);
const webp = new Uint8Array([82, 73, 70, 70, 0, 0, 0, 0, 87, 69, 66, 80]);

const board: Board2 = {
  items: [
    { id: 1, z: 5, transform: transformCell(translate(100, 50)), opacity: 0.5, locked: 1 },
    { id: 2, parent: 1, z: 2, transform: transformCell(rotateScale(90, -2, 2, 10, 0)), opacity: 0.5 },
    { id: 3, z: -1, transform: transformCell(translate(-5, -5)), comment: "<html><body><p>look here</p></body></html>" },
    { id: 4, z: 1, comment: "<html><body><p> </p></body></html>" },
    { id: 5, z: 9, transform: transformCell(translate(7, 8)) },
    { id: 6, z: 0 },
    { id: 7, z: 0 },
  ],
  groups: [1],
  images: [
    { id: 10, width: 40, height: 30, data: png },
    { id: 11, width: 1, height: 1, data: jpeg },
    { id: 12, width: 1, height: 1, data: svg },
    { id: 13, width: 1, height: 1, data: new Uint8Array(0) },
    { id: 14, width: 1, height: 1, data: bmp },
    { id: 15, width: 1, height: 1, data: webp },
  ],
  imageItems: [
    { id: 2, image: 10, transform: transformCell(translate(-20, -15)), bounds: pathCell(polygonPath([[-20, -15], [0, -15], [0, 15], [-20, 15]])), flags: 2 },
    { id: 6, image: 13 },
    { id: 7, image: 11 },
  ],
  notes: [
    { id: 3, text: '<html><body style="color:#80ff0000"><p>Tom &amp; Jerry<br />next</p></body></html>', textColor: "#00ff00", backgroundColor: "#ff0000ff" },
    { id: 4, text: "plain note", textColor: "#123456" },
  ],
  drawings: [
    {
      id: 5,
      strokes: strokesCell([
        { color: rgb8(255, 0, 0), width: 3, ops: [[0, 0, 0], [1, 30, 0], [2, 40, 10], [3, 50, 10], [3, 60, 0], [0, 100, 100], [1, 100, 130]] },
        { color: rgb8(0, 0, 255, 128), width: 1.5, ops: [[0, 1, 1], [1, 2, 2]] },
      ]),
    },
  ],
};

describe("format 2.x", () => {
  it("composes placements through the item tree and reads image items", async () => {
    const parse = await parsePureRef(await pureRef2(board));
    expect(parse.version).toBe("2.1");
    const child = parse.images.find((i) => i.id === 2)!;
    // Rotated 90° and mirrored by its own map, then moved by the group's.
    expect(child.transform.m11).toBeCloseTo(0, 9);
    expect(child.transform.m12).toBeCloseTo(-2, 9);
    expect(child.transform.m21).toBeCloseTo(-2, 9);
    expect(child.transform.m22).toBeCloseTo(0, 9);
    expect(child.transform.dx).toBeCloseTo(110, 9);
    expect(child.transform.dy).toBeCloseTo(50, 9);
    expect(child).toMatchObject({ z: 2, stack: [5, 2], opacity: 0.25, locked: true, grayscale: true });
    expect(child.pixmapTransform).toMatchObject({ m11: 1, m22: 1, dx: -20, dy: -15 });
    expect(child.cropPath).toEqual([{ x: -20, y: -15 }, { x: 0, y: -15 }, { x: 0, y: 15 }, { x: -20, y: 15 }]);
    expect(parse.embeddedImages[child.embeddedImage!]).toMatchObject({ width: 40, height: 30, mimeType: "image/png" });
    expect([...parse.embeddedImages[child.embeddedImage!].bytes]).toEqual([...png]);
  });

  it("sniffs picture types, skips empty pictures and counts real comments", async () => {
    const parse = await parsePureRef(await pureRef2(board));
    expect(parse.embeddedImages.map((e) => e.mimeType)).toEqual(["image/png", "image/jpeg", null, "image/bmp", "image/webp"]);
    expect(parse.images.find((i) => i.id === 6)!.embeddedImage).toBeNull();
    expect(parse.embeddedImages[parse.images.find((i) => i.id === 7)!.embeddedImage!].mimeType).toBe("image/jpeg");
    expect(parse.images.find((i) => i.id === 7)!.cropPath).toEqual([]);
    expect(parse.unsupported).toEqual({ drawings: 0, comments: 1 });
  });

  it("reads notes as plain text with the markup's colour first", async () => {
    const parse = await parsePureRef(await pureRef2(board));
    const [rich, plain] = parse.texts;
    expect(rich).toMatchObject({ id: 3, text: "Tom & Jerry\nnext", stack: [-1] });
    expect(rich.textColor).toEqual({ r: 1, g: 0, b: 0, a: 128 / 255 });
    expect(rich.backgroundColor).toEqual({ r: 0, g: 0, b: 1, a: 1 });
    expect(plain).toMatchObject({ text: "plain note", backgroundColor: { r: 0, g: 0, b: 0, a: 0 } });
    expect(plain.textColor).toEqual({ r: 0x12 / 255, g: 0x34 / 255, b: 0x56 / 255, a: 1 });
  });

  it("turns drawing paths into cubic polylines, one per subpath", async () => {
    const parse = await parsePureRef(await pureRef2(board));
    const [drawing] = parse.drawings;
    expect(drawing).toMatchObject({ id: 5, stack: [9], transform: { dx: 7, dy: 8 } });
    expect(drawing.strokes.map((s) => s.width)).toEqual([3, 3, 1.5]);
    expect(drawing.strokes[0].points).toEqual([
      { x: 0, y: 0 }, { x: 10, y: 0 }, { x: 20, y: 0 }, { x: 30, y: 0 },
      { x: 40, y: 10 }, { x: 50, y: 10 }, { x: 60, y: 0 },
    ]);
    expect(drawing.strokes[1].points).toEqual([{ x: 100, y: 100 }, { x: 100, y: 110 }, { x: 100, y: 120 }, { x: 100, y: 130 }]);
    expect(drawing.strokes[2].color.b).toBe(1);
  });

  it("reads serialised cells stored as text, one byte per character", async () => {
    const parse = await parsePureRef(
      await pureRef2({ items: [{ id: 1, transform: asLatin1Text(transformCell(translate(3, 4))) }], notes: [{ id: 1, text: "x" }] }),
    );
    expect(parse.texts[0].transform).toMatchObject({ dx: 3, dy: 4 });
  });

  describe("drawings it cannot read are counted and left out", () => {
    const red = rgb8(255, 0, 0);
    it.each([
      ["a stroke with another marker", strokesCell([{ color: red, width: 1, ops: [[0, 0, 0]], marker: 99 }])],
      ["a stroke trailer that is not zero", strokesCell([{ color: red, width: 1, ops: [[0, 0, 0]], trailer: [1, ...new Array(19).fill(0)] }])],
      ["a width that is not finite", strokesCell([{ color: red, width: Number.NaN, ops: [[0, 0, 0]] }])],
      ["a line before any move", strokesCell([{ color: red, width: 1, ops: [[1, 5, 5]] }])],
      ["a curve without its control points", strokesCell([{ color: red, width: 1, ops: [[0, 0, 0], [2, 1, 1], [1, 2, 2]] }])],
      ["an unknown path element", strokesCell([{ color: red, width: 1, ops: [[0, 0, 0], [7, 1, 1]] }])],
      ["a stroke count larger than the cell", strokesCell([{ color: red, width: 1, ops: [[0, 0, 0]] }], 1_000_000)],
      ["no strokes cell", null],
    ])("%s", async (_name, strokes) => {
      const parse = await parsePureRef(await pureRef2({ items: [{ id: 1 }, { id: 2 }], drawings: [{ id: 1, strokes }, { id: 2, strokes: board.drawings![0].strokes }] }));
      expect(parse.drawings.map((d) => d.id)).toEqual([2]);
      expect(parse.unsupported.drawings).toBe(1);
    });
  });

  const deep = (n: number): Board2 => ({
    items: Array.from({ length: n }, (_, i) => ({ id: i + 1, parent: i === 0 ? null : i, z: i })),
    notes: [{ id: n, text: "deep" }],
  });

  it("reads an item nested 32 deep", async () => {
    const parse = await parsePureRef(await pureRef2(deep(33)));
    expect(parse.texts[0].stack).toHaveLength(33);
  });

  const damaged: Array<[string, () => Promise<Uint8Array>]> = [
    ["a header length and database length that miss the file size by one byte", async () => wrapPureRef2(await pureRef2Database(board), "2.1", 1)],
    ["a file cut short", async () => (await pureRef2(board)).slice(0, -1)],
    ["a database that is not SQLite", async () => wrapPureRef2(new Uint8Array(8192).fill(7))],
    ["a transform cell stored as text with a character above 255", async () => pureRef2({ items: [{ id: 1, transform: "\u0100" + asLatin1Text(transformCell(translate(1, 1))) }] })],
    ["a transform of another variant type", async () => { const cell = transformCell(translate(1, 1)); cell[3] = 81; return pureRef2({ items: [{ id: 1, transform: cell }] }); }],
    ["a null variant", async () => { const cell = transformCell(translate(1, 1)); cell[4] = 1; return pureRef2({ items: [{ id: 1, transform: cell }] }); }],
    ["a crop path of another user type", async () => pureRef2({ items: [{ id: 1 }], imageItems: [{ id: 1, image: null, bounds: strokesCell([]) }] })],
    ["a transform stored as a number", async () => pureRef2({ items: [{ id: 1, transform: 12 }] })],
    ["a missing transform", async () => pureRef2({ items: [{ id: 1, transform: null }] })],
    ["an item id that is not a number", async () => pureRef2({ items: [{ id: 1, z: "high" as unknown as number }] })],
    ["a parent that does not exist", async () => pureRef2({ items: [{ id: 1, parent: 99 }], notes: [{ id: 1, text: "x" }] })],
    ["parents in a cycle", async () => pureRef2({ items: [{ id: 1, parent: 2 }, { id: 2, parent: 1 }], notes: [{ id: 1, text: "x" }] })],
    ["items nested 33 deep", async () => pureRef2(deep(34))],
    ["a picture without a size", async () => pureRef2({ items: [], images: [{ id: 1, width: 0, height: 3, data: png }] })],
    ["a note for an item that does not exist", async () => pureRef2({ items: [], notes: [{ id: 5, text: "x" }] })],
  ];

  it.each(damaged)("refuses %s", async (_name, make) => {
    await expect(parsePureRef(await make())).rejects.toMatchObject({ name: "PureRefParseError", message: PUREREF_MESSAGES.unreadableBoard });
  });

  it("is not a PureRef board when the database belongs to another application", async () => {
    await expect(parsePureRef(await pureRef2({ ...board, applicationId: 1 }))).rejects.toMatchObject({ message: PUREREF_MESSAGES.notPureRef });
  });

  it("names the version when a table lacks a column it reads", async () => {
    const bytes = await pureRef2({ ...board, version: "2.7", omitColumn: { table: "items_images", column: "image_bounds" } });
    await expect(parsePureRef(bytes)).rejects.toMatchObject({ name: "UnsupportedPureRefVersionError", version: "2.7" });
  });

  it("reports a SQLite that cannot load, and tries again on the next import", async () => {
    const bytes = await pureRef2(board);
    setSqlJsLoader(() => Promise.reject(new Error("offline")));
    await expect(parsePureRef(bytes)).rejects.toMatchObject({ message: PUREREF_MESSAGES.sqlJsUnavailable });
    setSqlJsLoader(nodeSqlJs);
    await expect(parsePureRef(bytes)).resolves.toMatchObject({ version: "2.1" });
  });
});
