import initSqlJs from "sql.js";
import type { Database, SqlJsStatic, SqlValue } from "sql.js";
// The module is an asset of the bundle, fetched from the page's own origin;
// the page's policy lets it compile ('wasm-unsafe-eval') and nothing else.
import sqlWasmUrl from "sql.js/dist/sql-wasm-browser.wasm?url";
import { PureRefParseError, PUREREF_MESSAGES, UnsupportedPureRefVersionError } from "./errors";
import { PureRefReader, type PathElement } from "./reader";
import { qtRichTextToPlain, firstMarkupColor } from "./richText";
import {
  composeAffine,
  type Affine,
  type DrawingStroke,
  type EmbeddedImage,
  type Point,
  type PureRefColor,
  type PureRefDrawingItem,
  type PureRefImageItem,
  type PureRefParse,
  type PureRefTextItem,
} from "./types";

// Format "2.x" (PureRef 2.1) is an SQLite database behind a Qt data-stream
// header. The header overwrote the database's first bytes, which the writer
// moved to the end of the file; the reader puts them back and queries the
// database in memory, read-only.

export const PUREREF_APPLICATION_ID = 940_753_918;
const MAX_OPEN_PARENTS = 32;
const MAX_STACK = 33;
const STROKE_MARKER = 100;
const MIN_STROKE_BYTES = 52;
const QT_TRANSFORM = 80;
const QT_USER_TYPE = 1024;

const REQUIRED_COLUMNS: Record<string, string[]> = {
  items: ["id", "parent", "z", "transform", "opacity", "locked", "comment"],
  items_images: ["id", "image", "image_bounds", "image_transform", "flags"],
  images: ["id", "width", "height", "data"],
  items_notes: ["id", "text", "text_color", "background_color"],
  items_groups: ["id"],
  items_drawings: ["id", "strokes"],
};

type SqlJsLoader = () => Promise<SqlJsStatic>;

const defaultLoader: SqlJsLoader = () => initSqlJs({ locateFile: () => sqlWasmUrl });
let loader: SqlJsLoader = defaultLoader;
let loading: Promise<SqlJsStatic> | null = null;

/** Replaces how SQLite is loaded (tests hand it the module's bytes directly); null restores the bundle's. */
export function setSqlJsLoader(next: SqlJsLoader | null): void {
  loader = next ?? defaultLoader;
  loading = null;
}

function loadSqlJs(): Promise<SqlJsStatic> {
  if (loading === null) {
    const attempt = Promise.resolve()
      .then(() => loader())
      .catch(() => {
        // A later import tries again rather than inheriting this failure.
        if (loading === attempt) loading = null;
        throw new PureRefParseError(PUREREF_MESSAGES.sqlJsUnavailable);
      });
    loading = attempt;
  }
  return loading;
}

function damaged(): PureRefParseError {
  return new PureRefParseError(PUREREF_MESSAGES.unreadableBoard);
}

/** The database image: the file with its moved first bytes put back. */
export function databaseImage(bytes: Uint8Array, reader: PureRefReader): Uint8Array {
  reader.skip(4);
  const d = reader.u64();
  reader.qstring();
  reader.qstring();
  reader.byteArray();
  const h = reader.offset;
  if (!Number.isSafeInteger(d) || d <= h || d + h !== bytes.byteLength) throw damaged();
  const image = new Uint8Array(d);
  image.set(bytes.subarray(d, d + h), 0);
  image.set(bytes.subarray(h, d), h);
  return image;
}

function requiredNumber(value: SqlValue): number {
  if (typeof value !== "number" || !Number.isFinite(value)) throw damaged();
  return value;
}

function optionalNumber(value: SqlValue, fallback: number): number {
  return value === null ? fallback : requiredNumber(value);
}

/** A serialised cell's bytes; text cells carry one byte per character. */
function cellBytes(type: SqlValue, value: SqlValue): Uint8Array | null {
  if (type === "null") return null;
  if (!(value instanceof Uint8Array)) throw damaged();
  if (type === "blob") return value;
  if (type !== "text") throw damaged();
  let text: string;
  try {
    text = new TextDecoder("utf-8", { fatal: true }).decode(value);
  } catch {
    throw damaged();
  }
  const out = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code > 255) throw damaged();
    out[i] = code;
  }
  return out;
}

const ASCII = new TextEncoder();

/** A reader positioned at a Qt variant's value, after checking that it holds the expected type. */
function variant(bytes: Uint8Array, expected: "transform" | "QPainterPath" | "QList<GraphicsDrawItem::Stroke>"): PureRefReader {
  const reader = new PureRefReader(bytes);
  const type = reader.u32();
  if (reader.u8() !== 0) throw damaged();
  if (expected === "transform") {
    if (type !== QT_TRANSFORM) throw damaged();
    return reader;
  }
  if (type !== QT_USER_TYPE) throw damaged();
  const name = reader.byteArray();
  const want = ASCII.encode(`${expected}\0`);
  if (name === null || name.length !== want.length || name.some((byte, i) => byte !== want[i])) throw damaged();
  return reader;
}

function transformCell(type: SqlValue, value: SqlValue): Affine {
  const bytes = cellBytes(type, value);
  if (bytes === null) throw damaged();
  return variant(bytes, "transform").transform();
}

function sniffMimeType(data: Uint8Array): string | null {
  const starts = (sig: number[], at = 0) => sig.every((byte, i) => data[at + i] === byte);
  const ascii = (text: string, at = 0) => starts([...text].map((c) => c.charCodeAt(0)), at);
  if (starts([137, 80, 78, 71, 13, 10, 26, 10])) return "image/png";
  if (starts([0xff, 0xd8, 0xff])) return "image/jpeg";
  if (ascii("GIF89a") || ascii("GIF87a")) return "image/gif";
  if (ascii("RIFF") && ascii("WEBP", 8)) return "image/webp";
  if (ascii("BM")) return "image/bmp";
  return null;
}

export function parseHexColor(value: unknown): PureRefColor | null {
  if (typeof value !== "string") return null;
  const match = /^#([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/.exec(value.trim());
  if (!match) return null;
  const hex = match[1];
  const alpha = hex.length === 8 ? parseInt(hex.slice(0, 2), 16) / 255 : 1;
  const rgb = hex.length === 8 ? hex.slice(2) : hex;
  return {
    r: parseInt(rgb.slice(0, 2), 16) / 255,
    g: parseInt(rgb.slice(2, 4), 16) / 255,
    b: parseInt(rgb.slice(4, 6), 16) / 255,
    a: alpha,
  };
}

const BLACK: PureRefColor = { r: 0, g: 0, b: 0, a: 1 };
const TRANSPARENT: PureRefColor = { r: 0, g: 0, b: 0, a: 0 };

class UnreadableDrawing extends Error {}

/** One drawing's strokes, or UnreadableDrawing when anything in them is not what PureRef 2.1 writes. */
function readStrokes(reader: PureRefReader): DrawingStroke[] {
  try {
    const count = reader.u32();
    if (count > reader.remaining / MIN_STROKE_BYTES) throw new UnreadableDrawing();
    const strokes: DrawingStroke[] = [];
    for (let i = 0; i < count; i++) {
      if (reader.u8() !== STROKE_MARKER) throw new UnreadableDrawing();
      const color = reader.color();
      const width = reader.f64();
      if (!Number.isFinite(width)) throw new UnreadableDrawing();
      const elements = reader.painterPathElements();
      const trailer = reader.slice(20);
      if (trailer.some((byte) => byte !== 0)) throw new UnreadableDrawing();
      for (const points of pathToPolylines(elements)) strokes.push({ color, width, points });
    }
    return strokes;
  } catch (error) {
    if (error instanceof PureRefParseError) throw new UnreadableDrawing();
    throw error;
  }
}

/** Path elements as polylines of cubic segments: a start point, then three points per segment. */
export function pathToPolylines(elements: PathElement[]): Point[][] {
  const out: Point[][] = [];
  let current: Point[] | null = null;
  for (let i = 0; i < elements.length; i++) {
    const e = elements[i];
    if (!Number.isFinite(e.x) || !Number.isFinite(e.y)) throw new UnreadableDrawing();
    if (e.type === 0) {
      current = [{ x: e.x, y: e.y }];
      out.push(current);
    } else if (e.type === 1) {
      if (current === null) throw new UnreadableDrawing();
      const from = current[current.length - 1];
      current.push(
        { x: from.x + (e.x - from.x) / 3, y: from.y + (e.y - from.y) / 3 },
        { x: from.x + ((e.x - from.x) * 2) / 3, y: from.y + ((e.y - from.y) * 2) / 3 },
        { x: e.x, y: e.y },
      );
    } else if (e.type === 2) {
      const c2 = elements[i + 1];
      const end = elements[i + 2];
      if (current === null || c2?.type !== 3 || end?.type !== 3) throw new UnreadableDrawing();
      for (const p of [c2, end]) if (!Number.isFinite(p.x) || !Number.isFinite(p.y)) throw new UnreadableDrawing();
      current.push({ x: e.x, y: e.y }, { x: c2.x, y: c2.y }, { x: end.x, y: end.y });
      i += 2;
    } else {
      throw new UnreadableDrawing();
    }
  }
  return out;
}

interface ItemRow {
  id: number;
  parent: number;
  z: number;
  transform: Affine;
  opacity: number;
  locked: boolean;
}

interface Placement {
  transform: Affine;
  opacity: number;
  locked: boolean;
  stack: number[];
}

function* rows(db: Database, sql: string): Generator<SqlValue[]> {
  const statement = db.prepare(sql);
  try {
    while (statement.step()) yield statement.get();
  } finally {
    statement.free();
  }
}

function checkSchema(db: Database, version: string): void {
  for (const [table, columns] of Object.entries(REQUIRED_COLUMNS)) {
    const have = new Set<string>();
    for (const row of rows(db, `PRAGMA table_info(${table})`)) have.add(String(row[1]));
    if (!columns.every((column) => have.has(column))) throw new UnsupportedPureRefVersionError(version);
  }
}

function readBoard(db: Database, version: string): PureRefParse {
  db.exec("PRAGMA query_only = ON");
  const applicationId = db.exec("PRAGMA application_id")[0]?.values[0]?.[0];
  if (applicationId !== PUREREF_APPLICATION_ID) throw new PureRefParseError(PUREREF_MESSAGES.notPureRef);
  checkSchema(db, version);

  const items = new Map<number, ItemRow>();
  let comments = 0;
  for (const [id, parent, z, tType, tValue, opacity, locked, comment] of rows(
    db,
    "SELECT id, parent, z, typeof(transform), CAST(transform AS BLOB), opacity, locked, comment FROM items ORDER BY id",
  )) {
    const itemId = requiredNumber(id);
    items.set(itemId, {
      id: itemId,
      parent: optionalNumber(parent, -1),
      z: optionalNumber(z, 0),
      transform: transformCell(tType, tValue),
      opacity: Math.min(1, Math.max(0, optionalNumber(opacity, 1))),
      locked: locked !== null && requiredNumber(locked) !== 0,
    });
    if (typeof comment === "string" && qtRichTextToPlain(comment).trim().length > 0) comments += 1;
  }

  const placements = new Map<number, Placement>();
  const opened = new Set<number>();
  const place = (id: number): Placement => {
    const known = placements.get(id);
    if (known) return known;
    const item = items.get(id);
    if (!item || opened.has(id) || opened.size > MAX_OPEN_PARENTS) throw damaged();
    let placement: Placement;
    if (item.parent === -1) {
      placement = { transform: item.transform, opacity: item.opacity, locked: item.locked, stack: [item.z] };
    } else {
      opened.add(id);
      const parent = place(item.parent);
      opened.delete(id);
      placement = {
        transform: composeAffine(item.transform, parent.transform),
        opacity: item.opacity * parent.opacity,
        locked: item.locked || parent.locked,
        stack: [...parent.stack, item.z],
      };
      if (placement.stack.length > MAX_STACK) throw damaged();
    }
    placements.set(id, placement);
    return placement;
  };
  const base = (id: number) => {
    const placement = place(id);
    return { id, z: items.get(id)!.z, stack: placement.stack, transform: placement.transform, opacity: placement.opacity, locked: placement.locked };
  };

  const embeddedImages: EmbeddedImage[] = [];
  const imageIndex = new Map<number, number>();
  for (const [id, width, height, dataType, data] of rows(
    db,
    "SELECT id, width, height, typeof(data), CAST(data AS BLOB) FROM images ORDER BY id",
  )) {
    if (dataType !== "blob" || !(data instanceof Uint8Array) || data.byteLength === 0) continue;
    const w = requiredNumber(width);
    const h = requiredNumber(height);
    if (w <= 0 || h <= 0) throw damaged();
    imageIndex.set(requiredNumber(id), embeddedImages.length);
    embeddedImages.push({ bytes: data.slice(), width: w, height: h, mimeType: sniffMimeType(data) });
  }

  const images: PureRefImageItem[] = [];
  for (const [id, image, bType, bValue, tType, tValue, flags] of rows(
    db,
    "SELECT id, image, typeof(image_bounds), CAST(image_bounds AS BLOB), typeof(image_transform), CAST(image_transform AS BLOB), flags FROM items_images ORDER BY id",
  )) {
    const bounds = cellBytes(bType, bValue);
    const cropPath = bounds === null ? [] : variant(bounds, "QPainterPath").painterPath();
    const imageId = image === null ? null : requiredNumber(image);
    images.push({
      kind: "image",
      ...base(requiredNumber(id)),
      pixmapTransform: transformCell(tType, tValue),
      cropPath,
      embeddedImage: imageId === null ? null : (imageIndex.get(imageId) ?? null),
      grayscale: (optionalNumber(flags, 0) & 2) !== 0,
      children: [],
    });
  }

  const texts: PureRefTextItem[] = [];
  for (const [id, text, textColor, backgroundColor] of rows(
    db,
    "SELECT id, text, text_color, background_color FROM items_notes ORDER BY id",
  )) {
    const markup = typeof text === "string" ? text : "";
    texts.push({
      kind: "text",
      ...base(requiredNumber(id)),
      text: qtRichTextToPlain(markup),
      textColor: parseHexColor(firstMarkupColor(markup)) ?? parseHexColor(textColor) ?? BLACK,
      backgroundColor: parseHexColor(backgroundColor) ?? TRANSPARENT,
      children: [],
    });
  }

  const drawings: PureRefDrawingItem[] = [];
  let unreadableDrawings = 0;
  for (const [id, sType, sValue] of rows(db, "SELECT id, typeof(strokes), CAST(strokes AS BLOB) FROM items_drawings ORDER BY id")) {
    const placed = base(requiredNumber(id));
    const bytes = cellBytes(sType, sValue);
    if (bytes === null) {
      unreadableDrawings += 1;
      continue;
    }
    const reader = variant(bytes, "QList<GraphicsDrawItem::Stroke>");
    try {
      drawings.push({ kind: "drawing", ...placed, strokes: readStrokes(reader) });
    } catch (error) {
      if (!(error instanceof UnreadableDrawing)) throw error;
      unreadableDrawings += 1;
    }
  }

  return { version, images, texts, embeddedImages, drawings, unsupported: { drawings: unreadableDrawings, comments } };
}

/** Reads a 2.x board; `reader` stands just after the version string. */
export async function parsePureRef2(bytes: Uint8Array, reader: PureRefReader, version: string): Promise<PureRefParse> {
  const image = databaseImage(bytes, reader);
  const SQL = await loadSqlJs();
  let db: Database | null = null;
  try {
    db = new SQL.Database(image);
    return readBoard(db, version);
  } catch (error) {
    if (error instanceof PureRefParseError) throw error;
    if ((error instanceof Error && error.constructor === Error) || (typeof WebAssembly !== "undefined" && error instanceof WebAssembly.RuntimeError)) {
      throw damaged();
    }
    throw error;
  } finally {
    try {
      db?.close();
    } catch {
      // Closing a database that failed to open has nothing left to free.
    }
  }
}
