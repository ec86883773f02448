import { createBridgedLogger, type Logger } from "../logging/logger";
import type { ImageBackend, SavedImage } from "./imageBackend";

// The sample board of a first run: eight pictures that ship with the front
// end (in their own chunk, loaded only when asked for), stored like any
// imported image and laid out in a centred grid.

export const SAMPLE_MAX_SIDE = 360;
export const SAMPLE_GAP = 24;
export const SAMPLE_COLUMNS = 3;
export const SAMPLE_BOARD_NAME = "Sample board";

export interface SampleImageAsset {
  id: string;
  url: string;
  mimeType: string;
}

export class SampleBoardError extends Error {
  constructor(message: string, cause?: unknown) {
    super(message, cause === undefined ? undefined : { cause });
    this.name = "SampleBoardError";
  }
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A stored picture's size on the board: at most 360 on its longer side. */
export function sampleLayoutSize(width: number, height: number): { width: number; height: number } {
  const m = Math.max(width, height);
  if (!(m > 0) || !Number.isFinite(m)) return { width: SAMPLE_MAX_SIDE, height: SAMPLE_MAX_SIDE };
  const f = Math.min(1, SAMPLE_MAX_SIDE / m);
  return { width: Math.round(width * f), height: Math.round(height * f) };
}

/** Boxes left to right, three to a row, each row below the tallest of the last, then centred on the origin. */
export function layoutSampleGrid(sizes: ReadonlyArray<{ width: number; height: number }>): Box[] {
  const boxes: Box[] = [];
  let y = 0;
  for (let row = 0; row * SAMPLE_COLUMNS < sizes.length; row++) {
    const items = sizes.slice(row * SAMPLE_COLUMNS, (row + 1) * SAMPLE_COLUMNS);
    let x = 0;
    for (const size of items) {
      boxes.push({ x, y, width: size.width, height: size.height });
      x += size.width + SAMPLE_GAP;
    }
    y += Math.max(...items.map((s) => s.height)) + SAMPLE_GAP;
  }
  const right = Math.max(0, ...boxes.map((b) => b.x + b.width));
  const bottom = Math.max(0, ...boxes.map((b) => b.y + b.height));
  const dx = -Math.round(right / 2);
  const dy = -Math.round(bottom / 2);
  return boxes.map((b) => ({ ...b, x: b.x + dx, y: b.y + dy }));
}

export interface SampleBoardRef {
  id: string;
}

export interface SampleBoardDeps<B extends SampleBoardRef> {
  /** Creates the board, marking it as the sample board. */
  createBoard(name: string): Promise<B>;
  saveBoard(board: B, elements: Record<string, unknown>[]): Promise<boolean>;
  imageBackend: ImageBackend;
  listBoards(): Promise<B[]>;
  countElements(boardId: string): Promise<number>;
  sampleBoardId: string | null | undefined;
  loadAssets?: () => Promise<readonly SampleImageAsset[]>;
  readAsset?: (asset: SampleImageAsset) => Promise<Uint8Array>;
  newId?: () => string;
  logger?: Logger;
}

export interface SampleBoardResult<B> {
  board: B;
  created: boolean;
  placed: number;
  failed: number;
}

/** The bytes of a sample asset: a Base64 data URL, or a file of the bundle. */
export async function readSampleAsset(asset: SampleImageAsset): Promise<Uint8Array> {
  if (asset.url.startsWith("data:")) {
    const match = /^data:[^,]*;base64,(.*)$/s.exec(asset.url);
    if (!match) throw new SampleBoardError(`Sample image ${asset.id} is not a base64 data URL`);
    const binary = atob(match[1]);
    return Uint8Array.from(binary, (c) => c.charCodeAt(0));
  }
  const response = await fetch(asset.url);
  if (!response.ok) throw new SampleBoardError(`Sample image ${asset.id} could not be read (${response.status})`);
  return new Uint8Array(await response.arrayBuffer());
}

/** The pictures' own chunk, fetched only when a sample board is asked for. */
export async function loadSampleAssets(): Promise<readonly SampleImageAsset[]> {
  return (await import("./sampleAssets/assets")).SAMPLE_IMAGE_ASSETS;
}

export async function createSampleBoard<B extends SampleBoardRef>(deps: SampleBoardDeps<B>): Promise<SampleBoardResult<B>> {
  const logger = deps.logger ?? createBridgedLogger({ module: "onboarding" });
  const newId = deps.newId ?? (() => crypto.randomUUID());

  let reusable: B | null = null;
  if (deps.sampleBoardId) {
    const boards = await deps.listBoards();
    const existing = boards.find((b) => b.id === deps.sampleBoardId) ?? null;
    if (existing) {
      let count: number;
      try {
        count = await deps.countElements(existing.id);
      } catch (error) {
        throw new SampleBoardError("Could not read the existing sample board", error);
      }
      if (count > 0) return { board: existing, created: false, placed: 0, failed: 0 };
      reusable = existing;
    }
  }

  let assets: readonly SampleImageAsset[];
  try {
    assets = await (deps.loadAssets ?? loadSampleAssets)();
  } catch (error) {
    throw new SampleBoardError("Could not load the sample images", error);
  }

  const read = deps.readAsset ?? readSampleAsset;
  const stored: SavedImage[] = [];
  let failed = 0;
  for (const asset of assets) {
    try {
      const bytes = await read(asset);
      // No save hints: the sample files stay in their own format.
      stored.push(await deps.imageBackend.saveImage(bytes, { imageId: newId(), mimeType: asset.mimeType }));
    } catch (error) {
      logger.warn(`[onboarding] sample image ${asset.id} could not be added`, String(error));
      failed++;
    }
  }
  if (stored.length === 0) throw new SampleBoardError(`Not one of the ${assets.length} sample images could be saved`);

  let board: B;
  try {
    board = reusable ?? (await deps.createBoard(SAMPLE_BOARD_NAME));
  } catch (error) {
    throw new SampleBoardError("Could not create the sample board", error);
  }

  const boxes = layoutSampleGrid(stored.map((s) => sampleLayoutSize(s.width, s.height)));
  const elements = stored.map((saved, i) => {
    const element: Record<string, unknown> = {
      id: newId(),
      type: "image",
      ...boxes[i],
      rotation: 0,
      zIndex: i,
      src: saved.url,
      originalWidth: saved.width,
      originalHeight: saved.height,
    };
    if (saved.thumbnailUrl) element.thumbnailSrc = saved.thumbnailUrl;
    if (saved.pendingOptimization) element.pendingOptimization = true;
    return element;
  });

  let written: boolean;
  try {
    written = await deps.saveBoard(board, elements);
  } catch (error) {
    throw new SampleBoardError("Could not save the sample board", error);
  }
  if (!written) throw new SampleBoardError("The sample board was not written");
  return { board, created: true, placed: elements.length, failed };
}
