import { MAX_POINTS_PER_DRAWING, MAX_STROKES, sanitizeDrawing, type DrawingElement } from "../model/drawing";
import { formatFileSize } from "../images/byteSize";
import { defaultNotePalette } from "../settings/palette";
import { PureRefParseError } from "./errors";
import {
  applyAffine,
  composeAffine,
  IDENTITY,
  type Affine,
  type EmbeddedImage,
  type Point,
  type PureRefColor,
  type PureRefDrawingItem,
  type PureRefImageItem,
  type PureRefParse,
  type PureRefTextItem,
} from "./types";
import { MAX_COORDINATE, MAX_SIZE } from "../model/limits";

// A PureRef board becomes elements of a new board: pictures keep their
// place, turn, scale, mirroring and crop; texts become notes; drawings stay
// drawings. What cannot be carried over is adapted and counted, so the user
// is told.

export const IMPORT_LIMITS = {
  elements: 10_000,
  side: MAX_SIZE,
  coordinate: MAX_COORDINATE,
  imageBytes: 52_428_800,
  noteChars: 10_000,
} as const;

export class PureRefImportRefusedError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "PureRefImportRefusedError";
  }
}

export class PureRefImportIncompleteError extends Error {
  readonly boardName: string;

  constructor(boardName: string, cause: unknown) {
    super(`The import failed, and its unfinished board “${boardName}” could not be removed. You can delete it from your boards.`, { cause });
    this.name = "PureRefImportIncompleteError";
    this.boardName = boardName;
  }
}

export interface ImportReport {
  straightened: number;
  boundedCrops: number;
  linkedImagesSkipped: number;
  truncatedNotes: number;
  anglesReplacedNotes: number;
  unsupportedImagesSkipped: number;
  grayscaleShownInColor: number;
  drawingsSkipped: number;
  drawingStrokesDropped: number;
  commentsSkipped: number;
  scale: number;
}

export interface ImportImage {
  bytes: Uint8Array;
  width: number;
  height: number;
  mimeType: "image/jpeg" | "image/png" | "image/webp" | "image/gif" | "image/bmp";
}

interface MappedBase {
  x: number;
  y: number;
  width: number;
  height: number;
  rotation: number;
  zIndex: number;
  locked?: true;
  opacity?: number;
}

export interface MappedImage extends MappedBase {
  kind: "image";
  image: number;
  mirroredX?: true;
  mirroredY?: true;
  crop?: { x: number; y: number; width: number; height: number };
}

export interface MappedNote extends MappedBase {
  kind: "note";
  content: string;
  color: string;
  colorSlotIndex: number;
}

export interface MappedDrawingStroke {
  points: number[];
  color: string;
  width: number;
  alpha?: number;
}

export interface MappedDrawing extends MappedBase {
  kind: "drawing";
  strokes: MappedDrawingStroke[];
  viewWidth: number;
  viewHeight: number;
}

export type MappedElement = MappedImage | MappedNote | MappedDrawing;

export interface PureRefBoardMapping {
  images: ImportImage[];
  elements: MappedElement[];
  report: ImportReport;
}

export interface Decomposed {
  mirrored: boolean;
  scaleX: number;
  scaleY: number;
  rotation: number;
  sheared: boolean;
}

function normaliseDegrees(degrees: number): number {
  let r = degrees % 360;
  if (r < 0) r += 360;
  r = Math.round(r * 1e9) / 1e9;
  return r === 360 || r === 0 ? 0 : r;
}

/** Rotation, scales and mirroring of a linear map; the shear, which elements cannot show, is only detected. */
export function decomposeTransform(t: Pick<Affine, "m11" | "m12" | "m21" | "m22">): Decomposed {
  let a = t.m11;
  let b = t.m12;
  const c = t.m21;
  const d = t.m22;
  const det = a * d - b * c;
  const mirrored = det < 0;
  if (mirrored) {
    a = -a;
    b = -b;
  }
  const scaleX = Math.hypot(a, b);
  if (scaleX === 0) return { mirrored, scaleX: 0, scaleY: 0, rotation: 0, sheared: false };
  const scaleY = Math.abs(det) / scaleX;
  const shear = (a * c + b * d) / scaleX;
  const sheared = Math.abs(shear) > 1e-6 * Math.max(scaleX, scaleY, 1);
  return { mirrored, scaleX, scaleY, rotation: normaliseDegrees((Math.atan2(b, a) * 180) / Math.PI), sheared };
}

function invert(t: Affine): Affine | null {
  const det = t.m11 * t.m22 - t.m12 * t.m21;
  if (!Number.isFinite(det) || Math.abs(det) < 1e-12) return null;
  const m11 = t.m22 / det;
  const m12 = -t.m12 / det;
  const m21 = -t.m21 / det;
  const m22 = t.m11 / det;
  return { m11, m12, m21, m22, dx: -(m11 * t.dx + m21 * t.dy), dy: -(m12 * t.dx + m22 * t.dy) };
}

/** The 32-bit FNV-1a hash of some bytes. */
export function fnv1a(bytes: Uint8Array): number {
  let hash = 2166136261;
  for (let i = 0; i < bytes.length; i++) {
    hash ^= bytes[i];
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

const STORABLE = new Set(["image/jpeg", "image/png", "image/webp", "image/gif", "image/bmp"]);

function storableType(image: EmbeddedImage): ImportImage["mimeType"] | null {
  if (image.mimeType === undefined) return "image/png";
  return image.mimeType !== null && STORABLE.has(image.mimeType) ? (image.mimeType as ImportImage["mimeType"]) : null;
}

interface Pending {
  element: MappedElement;
  stack: number[];
  order: number;
}

function emptyReport(parse: PureRefParse): ImportReport {
  return {
    straightened: 0,
    boundedCrops: 0,
    linkedImagesSkipped: 0,
    truncatedNotes: 0,
    anglesReplacedNotes: 0,
    unsupportedImagesSkipped: 0,
    grayscaleShownInColor: 0,
    drawingsSkipped: parse.unsupported.drawings,
    drawingStrokesDropped: 0,
    commentsSkipped: parse.unsupported.comments,
    scale: 1,
  };
}

function withOptional(base: MappedBase, locked: boolean, opacity: number): MappedBase {
  if (locked) base.locked = true;
  if (opacity < 1) base.opacity = opacity;
  return base;
}

interface PlacedImage {
  element: MappedImage;
  sheared: boolean;
  boundedCrop: boolean;
}

// Loops rather than Math.min(...list): a long list would overflow the call's argument limit.
function minOf(values: Iterable<number>): number {
  let m = Infinity;
  for (const v of values) if (v < m) m = v;
  return m;
}

function maxOf(values: Iterable<number>): number {
  let m = -Infinity;
  for (const v of values) if (v > m) m = v;
  return m;
}

function nearlyEqual(a: number, b: number, scale: number): boolean {
  return Math.abs(a - b) <= 1e-6 * Math.max(1, scale);
}

/** An image item as an element, or null when it cannot be placed. */
export function placeImage(item: PureRefImageItem, width: number, height: number): PlacedImage | null {
  const inverse = invert(item.pixmapTransform);
  if (inverse === null) return null;
  const points: Point[] = item.cropPath.length > 0 ? item.cropPath.map((p) => applyAffine(inverse, p)) : [{ x: 0, y: 0 }, { x: width, y: height }];
  const left = minOf(points.map((p) => p.x));
  const right = maxOf(points.map((p) => p.x));
  const top = minOf(points.map((p) => p.y));
  const bottom = maxOf(points.map((p) => p.y));
  if (![left, right, top, bottom].every(Number.isFinite)) return null;
  const scaleXY = Math.max(Math.abs(left), Math.abs(right), Math.abs(top), Math.abs(bottom), right - left, bottom - top);
  const boundedCrop =
    item.cropPath.length > 0 &&
    points.some(
      (p) => (!nearlyEqual(p.x, left, scaleXY) && !nearlyEqual(p.x, right, scaleXY)) || (!nearlyEqual(p.y, top, scaleXY) && !nearlyEqual(p.y, bottom, scaleXY)),
    );

  const clamp01 = (v: number) => Math.min(1, Math.max(0, v));
  let x0 = clamp01(left / width);
  let x1 = clamp01(right / width);
  let y0 = clamp01(top / height);
  let y1 = clamp01(bottom / height);
  if (x0 < 1e-4) x0 = 0;
  if (y0 < 1e-4) y0 = 0;
  if (x1 > 0.9999) x1 = 1;
  if (y1 > 0.9999) y1 = 1;
  if (!(x1 - x0 > 0) || !(y1 - y0 > 0)) return null;
  const widen = (start: number, end: number): [number, number] => {
    if (end - start >= 0.01) return [start, end];
    const centre = (start + end) / 2;
    const s = Math.min(0.99, Math.max(0, centre - 0.005));
    return [s, s + 0.01];
  };
  [x0, x1] = widen(x0, x1);
  [y0, y1] = widen(y0, y1);

  const g = composeAffine(item.pixmapTransform, item.transform);
  const parts = decomposeTransform(g);
  if (parts.scaleX === 0 || parts.scaleY === 0) return null;
  let rotation = parts.rotation;
  let mirroredX = false;
  let mirroredY = false;
  if (parts.mirrored) {
    if (Math.min(rotation, 360 - rotation) > 90) {
      mirroredY = true;
      rotation = normaliseDegrees(rotation + 180);
    } else {
      mirroredX = true;
    }
  }
  const cropWidthPx = (x1 - x0) * width;
  const cropHeightPx = (y1 - y0) * height;
  const centre = applyAffine(g, { x: ((x0 + x1) / 2) * width, y: ((y0 + y1) / 2) * height });
  const w = cropWidthPx * parts.scaleX;
  const h = cropHeightPx * parts.scaleY;
  const element: MappedImage = { kind: "image", image: -1, x: centre.x - w / 2, y: centre.y - h / 2, width: w, height: h, rotation, zIndex: 0 };
  if (mirroredX) element.mirroredX = true;
  if (mirroredY) element.mirroredY = true;
  if (!(x0 === 0 && y0 === 0 && x1 === 1 && y1 === 1)) element.crop = { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
  return { element, sheared: parts.sheared, boundedCrop };
}

const NOTE_SLOTS = defaultNotePalette().map((slot) => slot.light);

function hexToRgb(hex: string): [number, number, number] {
  const h = hex.replace("#", "");
  return [parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16)];
}

/** The light note slot nearest to a colour, by its accent (or background when it has none). */
export function nearestNoteSlot(color: PureRefColor): { index: number; background: string } {
  const rgb = [color.r * 255, color.g * 255, color.b * 255];
  let best = 0;
  let bestDistance = Infinity;
  NOTE_SLOTS.forEach((slot, index) => {
    const target = hexToRgb(slot.accent || slot.background);
    const distance = target.reduce((sum, v, i) => sum + (v - rgb[i]) ** 2, 0);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = index;
    }
  });
  return { index: best, background: NOTE_SLOTS[best].background };
}

function mapNote(item: PureRefTextItem, transform: Affine, report: ImportReport): MappedNote {
  let content = item.text.replace(/</g, "‹").replace(/>/g, "›");
  if (content !== item.text) report.anglesReplacedNotes++;
  const codePoints = Array.from(content);
  if (codePoints.length > IMPORT_LIMITS.noteChars) {
    content = codePoints.slice(0, IMPORT_LIMITS.noteChars).join("");
    report.truncatedNotes++;
  }
  const lines = content.split(/\r\n|\r|\n/);
  const longest = maxOf(lines.map((line) => Array.from(line).length));
  const boxW = Math.min(480, Math.max(120, longest * 8 + 32));
  const boxH = Math.min(960, lines.length * 20 + 32);
  const parts = decomposeTransform(transform);
  if (parts.sheared) report.straightened++;
  const w = boxW * (parts.scaleX === 0 ? 1 : parts.scaleX);
  const h = boxH * (parts.scaleY === 0 ? 1 : parts.scaleY);
  const centre = applyAffine(transform, { x: boxW / 2, y: boxH / 2 });
  const slot = nearestNoteSlot(item.backgroundColor.a > 0.5 ? item.backgroundColor : item.textColor);
  return {
    kind: "note",
    ...withOptional({ x: centre.x - w / 2, y: centre.y - h / 2, width: w, height: h, rotation: parts.rotation, zIndex: 0 }, item.locked, item.opacity),
    content,
    color: slot.background,
    colorSlotIndex: slot.index,
  };
}

const hex2 = (v: number) => Math.min(255, Math.max(0, Math.round(v * 255))).toString(16).padStart(2, "0");
const round3 = (v: number) => Math.round(v * 1000) / 1000;

function mapDrawing(item: PureRefDrawingItem, report: ImportReport): MappedDrawing | null {
  const parts = decomposeTransform(item.transform);
  if (parts.scaleX === 0 || parts.scaleY === 0) return null;
  const kept = [];
  let points = 0;
  for (const stroke of item.strokes) {
    if (kept.length >= MAX_STROKES || points + stroke.points.length > MAX_POINTS_PER_DRAWING) break;
    kept.push(stroke);
    points += stroke.points.length;
  }
  if (kept.length === 0) return null;
  const widest = maxOf(kept.map((s) => s.width));
  const all = kept.flatMap((s) => s.points);
  const left = minOf(all.map((p) => p.x)) - widest / 2;
  const right = maxOf(all.map((p) => p.x)) + widest / 2;
  const top = minOf(all.map((p) => p.y)) - widest / 2;
  const bottom = maxOf(all.map((p) => p.y)) + widest / 2;
  const bw = right - left;
  const bh = bottom - top;
  const f = Math.max(1, bw / 100_000, bh / 100_000);
  const strokes: MappedDrawingStroke[] = kept.map((s) => {
    const out: MappedDrawingStroke = {
      color: `#${hex2(s.color.r)}${hex2(s.color.g)}${hex2(s.color.b)}`,
      width: s.width / f,
      points: s.points.flatMap((p) => [round3(((parts.mirrored ? right - p.x : p.x - left)) / f), round3((p.y - top) / f)]),
    };
    if (s.color.a < 1) out.alpha = round3(s.color.a);
    return out;
  });
  const viewWidth = Math.min(100_000, bw / f);
  const viewHeight = Math.min(100_000, bh / f);
  const normalised = sanitizeDrawing({
    id: "pureref-drawing",
    type: "drawing",
    x: 0,
    y: 0,
    width: viewWidth,
    height: viewHeight,
    zIndex: 0,
    strokes,
    viewWidth,
    viewHeight,
  } as unknown as DrawingElement);
  const finalStrokes = normalised.strokes as unknown as MappedDrawingStroke[];
  report.drawingStrokesDropped += item.strokes.length - finalStrokes.length;
  if (finalStrokes.length === 0) return null;
  if (parts.sheared) report.straightened++;
  // The transform maps the drawing's own coordinates; for a mirrored one the
  // bounds' centre is the same point either way.
  const centre = applyAffine(item.transform, { x: (left + right) / 2, y: (top + bottom) / 2 });
  const w = bw * parts.scaleX;
  const h = bh * parts.scaleY;
  return {
    kind: "drawing",
    ...withOptional({ x: centre.x - w / 2, y: centre.y - h / 2, width: w, height: h, rotation: parts.rotation, zIndex: 0 }, item.locked, item.opacity),
    strokes: finalStrokes,
    viewWidth: normalised.viewWidth,
    viewHeight: normalised.viewHeight,
  };
}

function compareStacks(a: Pending, b: Pending): number {
  const n = Math.min(a.stack.length, b.stack.length);
  for (let i = 0; i < n; i++) if (a.stack[i] !== b.stack[i]) return a.stack[i] - b.stack[i];
  if (a.stack.length !== b.stack.length) return a.stack.length - b.stack.length;
  return a.order - b.order;
}

/** The parse result as elements of a new board, or a refusal the user is shown. */
export function mapPureRefBoard(parse: PureRefParse): PureRefBoardMapping {
  const report = emptyReport(parse);
  for (const image of parse.embeddedImages) {
    if (storableType(image) !== null && image.bytes.byteLength > IMPORT_LIMITS.imageBytes) {
      throw new PureRefImportRefusedError(
        `This board contains an image of ${formatFileSize(image.bytes.byteLength)}, over the ${formatFileSize(IMPORT_LIMITS.imageBytes)} limit for one image. Nothing was imported.`,
      );
    }
  }

  // Identical pictures are stored once: PureRef keeps a copy per item in some boards.
  const images: ImportImage[] = [];
  const imageFor = new Map<number, number>();
  const byKey = new Map<string, number[]>();
  parse.embeddedImages.forEach((image, index) => {
    const type = storableType(image);
    if (type === null) return;
    const key = `${image.bytes.byteLength}:${fnv1a(image.bytes)}`;
    const candidates = byKey.get(key) ?? [];
    const same = candidates.find((i) => sameBytes(images[i].bytes, image.bytes));
    if (same !== undefined) {
      imageFor.set(index, same);
      return;
    }
    images.push({ bytes: image.bytes, width: image.width, height: image.height, mimeType: type });
    candidates.push(images.length - 1);
    byKey.set(key, candidates);
    imageFor.set(index, images.length - 1);
  });

  const pending: Pending[] = [];
  const add = (element: MappedElement, stack: number[]) => pending.push({ element, stack, order: pending.length });

  const mapTexts = (texts: readonly PureRefTextItem[], parent: Affine, parentStack: number[] | null) => {
    for (const text of texts) {
      const transform = composeAffine(text.transform, parent);
      const stack = text.stack ?? [...(parentStack ?? []), text.z];
      add(mapNote(text, transform, report), stack);
      mapTexts(text.children, transform, stack);
    }
  };

  for (const item of parse.images) {
    const stack = item.stack ?? [item.z];
    if (item.embeddedImage === null || parse.embeddedImages[item.embeddedImage] === undefined) {
      report.linkedImagesSkipped++;
    } else if (!imageFor.has(item.embeddedImage)) {
      report.unsupportedImagesSkipped++;
    } else {
      const source = parse.embeddedImages[item.embeddedImage];
      const placed = placeImage(item, source.width, source.height);
      if (placed) {
        if (placed.sheared) report.straightened++;
        if (placed.boundedCrop) report.boundedCrops++;
        if (item.grayscale) report.grayscaleShownInColor++;
        const element = withOptional({ ...placed.element }, item.locked, item.opacity) as MappedImage;
        add({ ...element, image: imageFor.get(item.embeddedImage)! }, stack);
      }
    }
    mapTexts(item.children, item.transform, stack);
  }
  mapTexts(parse.texts, IDENTITY, null);

  for (const drawing of parse.drawings) {
    const mapped = mapDrawing(drawing, report);
    if (mapped === null) report.drawingsSkipped++;
    else add(mapped, drawing.stack ?? [drawing.z]);
  }

  if (pending.length > IMPORT_LIMITS.elements) {
    throw new PureRefImportRefusedError(
      `This board has ${pending.length.toLocaleString("en-US")} items, and a Quenza board holds at most 10,000. Nothing was imported.`,
    );
  }
  if (pending.length === 0) {
    throw new PureRefImportRefusedError(
      report.linkedImagesSkipped > 0
        ? "Every image in this board is linked to a file on disk rather than saved inside the board, so there is nothing to import. Nothing was imported."
        : "This board has nothing Quenza can import. Nothing was imported.",
    );
  }

  pending.sort(compareStacks);
  const elements = pending.map((p, i) => ({ ...p.element, zIndex: i }));

  const left = minOf(elements.map((e) => e.x));
  const right = maxOf(elements.map((e) => e.x + e.width));
  const top = minOf(elements.map((e) => e.y));
  const bottom = maxOf(elements.map((e) => e.y + e.height));
  const cx = (left + right) / 2;
  const cy = (top + bottom) / 2;
  const largestSide = maxOf(elements.map((e) => Math.max(e.width, e.height)));
  const halfExtent = Math.max(right - left, bottom - top) / 2;
  const scale = Math.min(1, IMPORT_LIMITS.side / largestSide, halfExtent > 0 ? IMPORT_LIMITS.coordinate / halfExtent : 1);
  report.scale = scale;

  const clampCoord = (v: number) => Math.min(IMPORT_LIMITS.coordinate, Math.max(-IMPORT_LIMITS.coordinate, v));
  for (const e of elements) {
    e.x = (e.x - cx) * scale;
    e.y = (e.y - cy) * scale;
    e.width *= scale;
    e.height *= scale;
    if (![e.x, e.y, e.width, e.height].every(Number.isFinite) || !(e.width > 0) || !(e.height > 0)) {
      throw new PureRefParseError("This PureRef file is damaged: an item has no usable position or size. Nothing was imported.");
    }
    e.x = clampCoord(e.x);
    e.y = clampCoord(e.y);
    e.width = Math.min(IMPORT_LIMITS.side, e.width);
    e.height = Math.min(IMPORT_LIMITS.side, e.height);
  }

  const used = [...new Set(elements.flatMap((e) => (e.kind === "image" ? [e.image] : [])))].sort((a, b) => a - b);
  const renumber = new Map(used.map((old, i) => [old, i]));
  for (const e of elements) if (e.kind === "image") e.image = renumber.get(e.image)!;
  return { images: used.map((i) => images[i]), elements, report };
}
