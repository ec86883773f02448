import { invoke } from "../bridge";
import { imageStorageAdapter } from "../adapters/imageStorageAdapter";
import type { ImageOptimizedEvent } from "../adapters/types";
import { useBoardStore } from "../boards/boardStore";
import { runSilentChange } from "../model/lineage";
import { createBridgedLogger, type Logger } from "../logging/logger";
import { StorageService } from "../storage/StorageService";
import type { Board, BoardData, BoardElementRecord } from "../storage/types";

// A background WebP conversion writes "{id}.webp" and deletes the file the
// image was first stored under. Whoever stored the image (an upload, a
// PureRef import, the sample board) and whichever board shows it (open or
// closed), every element naming the old file must come to name the new one,
// or the picture is only found through the loader's fallback and the next
// clean-up sees a file no board names. So the renames are followed page-wide
// from the conversion events, and at start the boards are checked against
// the images folder for conversions that finished while no page listened.

/** Old file name → new file name, or null to leave a name alone. */
export type Rename = (name: string) => string | null;

/** The parts of the board store the rewrite needs. */
export interface OpenBoardAccess {
  openBoardId(): string | null;
  elements(): ReadonlyArray<{ id: string; type: string; src?: unknown; originalSrc?: unknown }>;
  /** Applies the changes as one silent update (no undo step); autosave stores them. */
  update(changes: Map<string, Record<string, unknown>>): void;
}

export interface BoardFiles {
  listBoards(): Promise<Board[]>;
  getBoard(id: string): Promise<BoardData>;
  saveElementsPatch(board: Board, changed: BoardElementRecord[], removedIds: string[]): Promise<boolean>;
}

export interface RewriteReport {
  boardsChanged: number;
  elementsChanged: number;
  failures: number;
  /** The old names some board still held. */
  found: Set<string>;
}

/** The changes one element needs under the rename, or null. */
export function renamedFields(element: { type: string; src?: unknown; originalSrc?: unknown }, rename: Rename): Record<string, unknown> | null {
  if (element.type !== "image") return null;
  const changes: Record<string, unknown> = {};
  if (typeof element.src === "string") {
    const next = rename(element.src);
    if (next && next !== element.src) {
      changes.src = next;
      changes.pendingOptimization = false;
    }
  }
  if (typeof element.originalSrc === "string") {
    const next = rename(element.originalSrc);
    if (next && next !== element.originalSrc) changes.originalSrc = next;
  }
  return Object.keys(changes).length > 0 ? changes : null;
}

function rewriteOpenBoard(open: OpenBoardAccess, rename: Rename, found?: Set<string>): number {
  const changes = new Map<string, Record<string, unknown>>();
  for (const e of open.elements()) {
    const c = renamedFields(e, rename);
    if (!c) continue;
    changes.set(e.id, c);
    if (found && typeof e.src === "string") found.add(e.src);
  }
  if (changes.size > 0) open.update(changes);
  return changes.size;
}

/**
 * Rewrites the references on every board: the open one through the board
 * store (so a save in flight cannot undo it), every other one as a patch of
 * only the changed elements. One board that cannot be read or written does
 * not stop the others.
 */
export async function rewriteImageReferences(rename: Rename, files: BoardFiles, open: OpenBoardAccess, logger: Logger): Promise<RewriteReport> {
  const report: RewriteReport = { boardsChanged: 0, elementsChanged: 0, failures: 0, found: new Set() };
  const inStore = rewriteOpenBoard(open, rename, report.found);
  if (inStore > 0) {
    report.boardsChanged++;
    report.elementsChanged += inStore;
  }
  const boards = await files.listBoards();
  for (const board of boards) {
    if (board.id === open.openBoardId()) continue;
    try {
      const data = await files.getBoard(board.id);
      const changed: BoardElementRecord[] = [];
      for (const e of data.elements) {
        const c = renamedFields(e, rename);
        if (!c) continue;
        changed.push({ ...e, ...c });
        if (typeof e.src === "string") report.found.add(e.src);
      }
      if (changed.length === 0) continue;
      // The board may have been opened while its file was read: the store is the truth then.
      if (board.id === open.openBoardId()) {
        const n = rewriteOpenBoard(open, rename, report.found);
        report.elementsChanged += n;
        if (n > 0) report.boardsChanged++;
        continue;
      }
      await files.saveElementsPatch(data.board, changed, []);
      report.boardsChanged++;
      report.elementsChanged += changed.length;
    } catch (error) {
      report.failures++;
      logger.warn("Could not update the image names of a board", { boardId: board.id, error: String(error) });
    }
  }
  return report;
}

const WEBP = /\.webp$/i;

/**
 * The renames the images folder proves: "{stem}.{ext}" is gone and
 * "{stem}.webp" is there, so a conversion finished.
 */
export function renamesFromListing(names: readonly string[]): Rename {
  const present = new Set(names);
  return (name) => {
    if (WEBP.test(name) || present.has(name)) return null;
    const dot = name.lastIndexOf(".");
    if (dot <= 0 || name.includes("/") || name.includes(":")) return null;
    const converted = `${name.slice(0, dot)}.webp`;
    return present.has(converted) ? converted : null;
  };
}

export interface ConversionTrackingDeps {
  onImageOptimized(listener: (event: ImageOptimizedEvent) => void): () => void;
  files: BoardFiles;
  open: OpenBoardAccess;
  /** Runs the sweep of the boards that are not open, a little after a burst of conversions. */
  schedule(run: () => void): void;
  logger: Logger;
}

export interface ConversionTracker {
  /** Conversions seen on this page: old name → new name. */
  readonly finished: ReadonlyMap<string, string>;
  /** Renames on a board just opened whatever finished while it was closed. */
  applyToOpenBoard(): void;
  /** Runs the sweep that is due now and resolves when it is done. */
  settle(): Promise<void>;
  stop(): void;
}

export function startConversionTracking(deps: ConversionTrackingDeps): ConversionTracker {
  const finished = new Map<string, string>();
  /** Renames not yet found on any board, with the sweeps they have been through. */
  let waiting = new Map<string, { to: string; sweeps: number }>();
  let sweep: Promise<void> = Promise.resolve();
  let scheduled = false;

  const scheduleSweep = () => {
    if (scheduled) return;
    scheduled = true;
    deps.schedule(runSweep);
  };

  function runSweep() {
    scheduled = false;
    if (waiting.size === 0) return;
    const batch = waiting;
    waiting = new Map();
    sweep = sweep.then(async () => {
      let found = new Set<string>();
      try {
        found = (await rewriteImageReferences((name) => batch.get(name)?.to ?? null, deps.files, deps.open, deps.logger)).found;
      } catch (error) {
        deps.logger.warn("Could not update image names after their conversion", String(error));
      }
      // An import stores its pictures before it writes its board, so a name
      // no board holds yet is looked for again a few times.
      for (const [from, entry] of batch) {
        if (found.has(from) || entry.sweeps + 1 >= CONVERSION_SWEEP_ATTEMPTS || waiting.has(from)) continue;
        waiting.set(from, { to: entry.to, sweeps: entry.sweeps + 1 });
      }
      if (waiting.size > 0) scheduleSweep();
    });
  }

  const unsubscribe = deps.onImageOptimized((event) => {
    if (!event.originalPath || !event.optimizedPath || event.originalPath === event.optimizedPath) return;
    finished.set(event.originalPath, event.optimizedPath);
    const onOpenBoard = rewriteOpenBoard(deps.open, (name) => (name === event.originalPath ? event.optimizedPath : null));
    // Most conversions belong to a picture just added to the open board; reading
    // every board file for those would cost more than it finds. A copy pasted
    // onto another board within those seconds is caught by the start-up pass.
    if (onOpenBoard > 0) return;
    waiting.set(event.originalPath, { to: event.optimizedPath, sweeps: 0 });
    scheduleSweep();
  });

  return {
    finished,
    applyToOpenBoard() {
      if (finished.size > 0) rewriteOpenBoard(deps.open, (name) => finished.get(name) ?? null);
    },
    async settle() {
      if (scheduled) runSweep();
      await sweep;
    },
    stop() {
      unsubscribe();
    },
  };
}

export const CONVERSION_SWEEP_DELAY_MS = 2000;
export const CONVERSION_SWEEP_ATTEMPTS = 3;

export const boardStoreAccess: OpenBoardAccess = {
  openBoardId: () => useBoardStore.getState().currentBoard?.id ?? null,
  elements: () => useBoardStore.getState().elements,
  update: (changes) => runSilentChange(() => useBoardStore.getState().updateElements(changes)),
};

export const boardFiles: BoardFiles = {
  listBoards: () => StorageService.listBoards(),
  getBoard: (id) => StorageService.getBoard(id),
  saveElementsPatch: (board, changed, removed) => StorageService.saveElementsPatch(board, changed, removed, null),
};

export async function listImageFiles(): Promise<string[]> {
  const names = await invoke<unknown>("list_images");
  return Array.isArray(names) ? names.filter((n): n is string => typeof n === "string") : [];
}

let pageTracker: ConversionTracker | null = null;

/** Follows conversions for the whole page, once; boards opened later get the renames on load. */
export function installConversionTracking(): ConversionTracker {
  if (pageTracker) return pageTracker;
  const logger = createBridgedLogger({ module: "ImageConversions" });
  const tracker = startConversionTracking({
    onImageOptimized: (listener) => imageStorageAdapter.onImageOptimized(listener),
    files: boardFiles,
    open: boardStoreAccess,
    schedule: (run) => setTimeout(run, CONVERSION_SWEEP_DELAY_MS),
    logger,
  });
  let generation = useBoardStore.getState().boardLoadGeneration;
  const unsubscribe = useBoardStore.subscribe((state) => {
    if (state.boardLoadGeneration === generation) return;
    generation = state.boardLoadGeneration;
    tracker.applyToOpenBoard();
  });
  pageTracker = {
    ...tracker,
    stop() {
      unsubscribe();
      tracker.stop();
      pageTracker = null;
    },
  };
  return pageTracker;
}
