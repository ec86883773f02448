import { emitAppEvent } from "../events/appEventBus";
import { recordLocalChange } from "../sync/localChanges";
import { formatFileSize } from "../images/byteSize";
import type { ImageBackend, ImageSaveHints, SavedImage } from "../images/imageBackend";
import { IMPORT_LIMITS, mapPureRefBoard, PureRefImportIncompleteError, PureRefImportRefusedError, type ImportReport } from "./mapping";
import { parsePureRef } from "./parse";

// Parsing and mapping come first and write nothing; once the board exists,
// any failure removes it again, so an import either completes or leaves no
// board behind (its stored pictures go with the next orphan clean-up).

const ZERO_WIDTH = /[\u200b\u200c\u200d\u2060\ufeff\u00ad]/g;

/** The new board's name from the file's name. */
export function pureRefBoardName(fileName: string): string {
  const segments = fileName.split(/[/\\]/);
  let name = (segments[segments.length - 1] ?? "").replace(/\.pur$/i, "").replace(/[<>]/g, "").trim();
  name = Array.from(name).slice(0, 100).join("").trim();
  return name.replace(ZERO_WIDTH, "").trim().length === 0 ? "PureRef board" : name;
}

export interface ImportedBoardRef {
  id: string;
  name: string;
}

export interface ImportDeps<B extends ImportedBoardRef> {
  createBoard(name: string): Promise<B>;
  /** Writes the board with its elements; false when the write was skipped. */
  saveBoard(board: B, elements: Record<string, unknown>[]): Promise<boolean>;
  deleteBoard(boardId: string): Promise<void>;
  imageBackend: ImageBackend;
  saveHints(): ImageSaveHints;
  onProgress?(stored: number, total: number): void;
  newId?(): string;
  /** BMP → PNG; the page's canvas does it unless a test gives its own. */
  reencodeAsPng?(bytes: Uint8Array): Promise<Uint8Array>;
  logError?(message: string, error: unknown): void;
}

export interface ImportResult<B> {
  board: B;
  images: number;
  notes: number;
  drawings: number;
  report: ImportReport;
}

async function reencodeBmpWithCanvas(bytes: Uint8Array): Promise<Uint8Array> {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: "image/bmp" }));
  try {
    const image = await new Promise<HTMLImageElement>((resolve, reject) => {
      const element = new Image();
      element.onload = () => resolve(element);
      element.onerror = () => reject(new Error("The picture could not be decoded"));
      element.src = url;
    });
    const canvas = document.createElement("canvas");
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext("2d");
    if (!context) throw new Error("No 2D canvas");
    context.drawImage(image, 0, 0);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
    if (!blob) throw new Error("The picture could not be encoded");
    return new Uint8Array(await blob.arrayBuffer());
  } finally {
    URL.revokeObjectURL(url);
  }
}

export async function importPureRefBoard<B extends ImportedBoardRef>(bytes: Uint8Array, fileName: string, deps: ImportDeps<B>): Promise<ImportResult<B>> {
  const newId = deps.newId ?? (() => crypto.randomUUID());
  const logError = deps.logError ?? ((message, error) => console.error(message, error));
  const mapping = mapPureRefBoard(await parsePureRef(bytes));

  const reencode = deps.reencodeAsPng ?? reencodeBmpWithCanvas;
  const images = [];
  for (const image of mapping.images) {
    if (image.mimeType !== "image/bmp") {
      images.push(image);
      continue;
    }
    let converted: Uint8Array;
    try {
      converted = await reencode(image.bytes);
    } catch (error) {
      logError("[importPureRefBoard] an image could not be re-encoded", error);
      throw new PureRefImportRefusedError("An image in this board could not be read. Nothing was imported.");
    }
    if (converted.byteLength > IMPORT_LIMITS.imageBytes) {
      throw new PureRefImportRefusedError(
        `This board contains an image of ${formatFileSize(converted.byteLength)} once converted for storage, over the ${formatFileSize(IMPORT_LIMITS.imageBytes)} limit for one image. Nothing was imported.`,
      );
    }
    images.push({ ...image, bytes: converted, mimeType: "image/png" as const });
  }

  const board = await deps.createBoard(pureRefBoardName(fileName));
  try {
    const hints = deps.saveHints();
    const stored: SavedImage[] = [];
    for (const image of images) {
      stored.push(await deps.imageBackend.saveImage(image.bytes, { imageId: newId(), mimeType: image.mimeType, ...hints }));
      deps.onProgress?.(stored.length, images.length);
    }

    const elements = mapping.elements.map((mapped) => {
      const base: Record<string, unknown> = {
        id: newId(),
        x: mapped.x,
        y: mapped.y,
        width: mapped.width,
        height: mapped.height,
        rotation: mapped.rotation,
        zIndex: mapped.zIndex,
      };
      if (mapped.locked) base.locked = true;
      if (mapped.opacity !== undefined) base.opacity = mapped.opacity;
      if (mapped.kind === "note") return { ...base, type: "note", title: "", content: mapped.content, color: mapped.color, colorSlotIndex: mapped.colorSlotIndex };
      if (mapped.kind === "drawing") return { ...base, type: "drawing", strokes: mapped.strokes, viewWidth: mapped.viewWidth, viewHeight: mapped.viewHeight };
      const saved = stored[mapped.image];
      const element: Record<string, unknown> = { ...base, type: "image", src: saved.url, originalWidth: saved.width, originalHeight: saved.height };
      if (mapped.mirroredX) element.mirroredX = true;
      if (mapped.mirroredY) element.mirroredY = true;
      if (mapped.crop) element.crop = mapped.crop;
      if (saved.thumbnailUrl) element.thumbnailSrc = saved.thumbnailUrl;
      if (saved.pendingOptimization) element.pendingOptimization = true;
      return element;
    });

    if (!(await deps.saveBoard(board, elements))) throw new Error("The imported board was not written");
    emitAppEvent({ type: "board.created", boardId: board.id });
    recordLocalChange({ kind: "create_board", boardId: board.id });
    const count = (kind: string) => mapping.elements.filter((e) => e.kind === kind).length;
    return { board, images: count("image"), notes: count("note"), drawings: count("drawing"), report: mapping.report };
  } catch (error) {
    try {
      await deps.deleteBoard(board.id);
    } catch (deleteError) {
      logError("[importPureRefBoard] the failed import could not be undone", deleteError);
      throw new PureRefImportIncompleteError(board.name, error);
    }
    throw error;
  }
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

const REPORT_LINES: Array<[keyof ImportReport, string, string, string | ((n: number) => string)]> = [
  ["straightened", "item", "items", "skewed in PureRef and straightened here, because Quenza can only rotate and scale."],
  ["boundedCrops", "crop", "crops", "not rectangular, so each became the smallest rectangle around it."],
  ["linkedImagesSkipped", "image", "images", "linked to a file on disk rather than saved inside the board, and could not be imported."],
  ["truncatedNotes", "text", "texts", "too long for a note and shortened."],
  ["anglesReplacedNotes", "note", "notes", "written with ‹ and › in place of < and >, which Quenza cannot store in a note."],
  ["unsupportedImagesSkipped", "image", "images", "in a format Quenza cannot store, and left out."],
  ["grayscaleShownInColor", "image", "images", "grey in PureRef only; Quenza shows the original colours."],
  ["drawingsSkipped", "drawing", "drawings", (n) => `left out: Quenza could not read or place ${n === 1 ? "it" : "them"}.`],
  ["drawingStrokesDropped", "stroke", "strokes", "left out of drawings that were too detailed."],
  ["commentsSkipped", "comment", "comments", "left out."],
];

/** The lines after a successful import that tell what changed on the way. */
export function importReportLines(report: ImportReport): string[] {
  const lines: string[] = [];
  for (const [key, one, many, text] of REPORT_LINES) {
    const n = report[key];
    if (n > 0) lines.push(`${plural(n, one, many)} ${n === 1 ? "was" : "were"} ${typeof text === "string" ? text : text(n)}`);
    if (key === "linkedImagesSkipped" && report.scale < 1) {
      const percent = Math.floor(report.scale * 100);
      lines.push(`The board was larger than a Quenza board can be, so it was scaled to ${percent < 1 ? "<1" : percent}% of its size to fit.`);
    }
  }
  return lines;
}

/** "2 images, 1 note and 3 drawings." followed by the report lines. */
export function importSummary(result: Pick<ImportResult<unknown>, "images" | "notes" | "drawings" | "report">): string {
  const parts = [
    result.images > 0 ? plural(result.images, "image", "images") : null,
    result.notes > 0 ? plural(result.notes, "note", "notes") : null,
    result.drawings > 0 ? plural(result.drawings, "drawing", "drawings") : null,
  ].filter((p): p is string => p !== null);
  const counted = parts.length <= 1 ? parts.join("") : `${parts.slice(0, -1).join(", ")} and ${parts[parts.length - 1]}`;
  return [`${counted}.`, ...importReportLines(result.report)].join(" ");
}
