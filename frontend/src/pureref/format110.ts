import { PureRefParseError, PUREREF_MESSAGES } from "./errors";
import { PureRefReader } from "./reader";
import type { EmbeddedImage, Point, PureRefImageItem, PureRefParse, PureRefTextItem } from "./types";

// Format "1.10" (PureRef 1.10 and 1.11) is one Qt data stream: a header, a
// table of embedded PNGs (or back-references to another item's picture), the
// item records, then the table binding each image item to its picture.

const HEADER_BLOCK_BYTES = 212;
const MAX_DEPTH = 32;
const PNG_SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];
/** The smallest item record: its end offset and a type name's length. */
const MIN_RECORD_BYTES = 12;

type ImageRecord = { kind: "png"; image: number } | { kind: "duplicate"; itemId: number };

function isPngAt(reader: PureRefReader): boolean {
  const at = reader.need(8);
  reader.offset = at;
  return PNG_SIGNATURE.every((byte, i) => reader.bytes[at + i] === byte);
}

function readPng(reader: PureRefReader): EmbeddedImage {
  const start = reader.offset;
  reader.skip(8);
  let width = 0;
  let height = 0;
  for (;;) {
    const length = reader.u32();
    const type = String.fromCharCode(...reader.slice(4));
    const data = reader.offset;
    if (type === "IHDR" && length >= 8) {
      const header = new DataView(reader.bytes.buffer, reader.bytes.byteOffset + data, 8);
      reader.need(8);
      reader.offset = data;
      width = header.getUint32(0);
      height = header.getUint32(4);
    }
    reader.skip(length);
    reader.skip(4);
    if (type === "IEND") break;
  }
  if (width === 0 || height === 0) throw new PureRefParseError(PUREREF_MESSAGES.imageWithoutSize);
  return { bytes: reader.bytes.slice(start, reader.offset), width, height };
}

function readCount(reader: PureRefReader, bytesEach: number): number {
  const count = reader.u32();
  if (count > reader.remaining / bytesEach) throw new PureRefParseError(PUREREF_MESSAGES.truncated);
  return count;
}

function readRecord(reader: PureRefReader, depth: number): PureRefImageItem | PureRefTextItem {
  if (depth > MAX_DEPTH) throw new PureRefParseError(PUREREF_MESSAGES.nestedTooDeeply);
  const end = reader.u64();
  const typeName = reader.qstring();
  let item: PureRefImageItem | PureRefTextItem;
  let childCount: number;
  if (typeName === "GraphicsImageItem") {
    let source: string | null;
    let name: string | null = null;
    if (reader.peekU32() === 0) {
      reader.skip(4);
      source = reader.qstring();
    } else {
      source = reader.qstring();
      name = reader.qstring();
    }
    reader.skip(8);
    const transform = reader.transform();
    const id = reader.u32();
    const z = reader.f64();
    const pixmapTransform = reader.transform();
    const cropCount = readCount(reader, 20);
    const cropPath: Point[] = new Array(cropCount);
    for (let i = 0; i < cropCount; i++) {
      reader.skip(4);
      const x = reader.f64();
      const y = reader.f64();
      cropPath[i] = { x, y };
    }
    reader.skip(21);
    childCount = readCount(reader, MIN_RECORD_BYTES);
    item = {
      kind: "image",
      id,
      z,
      stack: null,
      transform,
      pixmapTransform,
      cropPath,
      embeddedImage: null,
      grayscale: false,
      locked: false,
      opacity: 1,
      children: [],
      source,
      name,
    };
  } else if (typeName === "GraphicsTextItem") {
    const text = reader.qstring() ?? "";
    const transform = reader.transform();
    const id = reader.u32();
    const z = reader.f64();
    const textColor = reader.color();
    const backgroundColor = reader.color();
    childCount = readCount(reader, MIN_RECORD_BYTES);
    item = { kind: "text", id, z, stack: null, transform, text, textColor, backgroundColor, locked: false, opacity: 1, children: [] };
  } else if (typeName !== null && /^[A-Za-z]{1,64}$/.test(typeName)) {
    throw new PureRefParseError(PUREREF_MESSAGES.unknownItem(typeName));
  } else {
    throw new PureRefParseError(PUREREF_MESSAGES.noItemType);
  }
  if (reader.offset > end) throw new PureRefParseError(PUREREF_MESSAGES.overrun);
  reader.seek(end);
  for (let i = 0; i < childCount; i++) {
    const child = readRecord(reader, depth + 1);
    if (child.kind !== "text") throw new PureRefParseError(PUREREF_MESSAGES.imageNested);
    item.children.push(child);
  }
  return item;
}

/** Reads a 1.10 board; `reader` stands just after the version string. */
export function parsePureRef110(reader: PureRefReader, version: string): PureRefParse {
  const h = reader.offset;
  const topLevelCount = reader.u16();
  const imageCount = reader.u16();
  reader.skip(8);
  reader.seek(h + HEADER_BLOCK_BYTES);

  const embeddedImages: EmbeddedImage[] = [];
  const records = new Map<number, ImageRecord>();
  for (let i = 0; i < imageCount; i++) {
    const start = reader.offset;
    if (isPngAt(reader)) {
      embeddedImages.push(readPng(reader));
      records.set(start, { kind: "png", image: embeddedImages.length - 1 });
    } else {
      records.set(start, { kind: "duplicate", itemId: reader.u32() });
    }
  }

  const images: PureRefImageItem[] = [];
  const texts: PureRefTextItem[] = [];
  for (let i = 0; i < topLevelCount; i++) {
    const item = readRecord(reader, 0);
    if (item.kind === "image") images.push(item);
    else texts.push(item);
  }

  reader.qstring();
  const bindings = new Map<number, ImageRecord>();
  for (let i = 0; i < images.length; i++) {
    const itemId = reader.u32();
    const offset = reader.u64();
    reader.skip(8);
    const record = records.get(offset);
    if (record) bindings.set(itemId, record);
  }

  for (const image of images) image.embeddedImage = resolveImage(image.id, bindings);
  return { version, images, texts, embeddedImages, drawings: [], unsupported: { drawings: 0, comments: 0 } };
}

/** Follows back-references to the picture an item shows; a loop or a gap means the image is only linked. */
function resolveImage(itemId: number, bindings: Map<number, ImageRecord>): number | null {
  const seen = new Set<number>();
  let current = itemId;
  for (;;) {
    if (seen.has(current)) return null;
    seen.add(current);
    const record = bindings.get(current);
    if (!record) return null;
    if (record.kind === "png") return record.image;
    current = record.itemId;
  }
}
