// The one save slot of the open board. Every write of the open board goes
// through `saveBoardData`, so two writes of it never race on disk.

import type { Element } from "../model";
import { createBridgedLogger } from "../logging/logger";
import { StorageService } from "../storage/StorageService";
import type { BoardElementRecord } from "../storage/types";
import { useBoardStore } from "./boardStore";
import { isFailureLogged, noteFailureLogged } from "./saveProblem";

const logger = createBridgedLogger({ module: "Boards" });

/** Board id → element id → the element object as last loaded or last written. Only the open board has an entry. */
export const SaveBaselines = new Map<string, Map<string, Element>>();

/** Board id → sync version of the board file last loaded into the editor. */
export const LoadedSyncVersions = new Map<string, number>();

/**
 * Board id → the element ids of a baseline that was dropped: what the file
 * held at the last load or save, for a board whose file also holds elements
 * this page could not load.
 */
const droppedBaselineIds = new Map<string, ReadonlySet<string>>();

export function resetSaveBaseline(boardId: string, elements: readonly Element[]): void {
  SaveBaselines.clear();
  droppedBaselineIds.clear();
  SaveBaselines.set(boardId, new Map(elements.map((e) => [e.id, e])));
}

export function dropSaveBaseline(boardId: string): void {
  const baseline = SaveBaselines.get(boardId);
  if (baseline) droppedBaselineIds.set(boardId, new Set(baseline.keys()));
  SaveBaselines.delete(boardId);
}

let running: Promise<void> | null = null;
let repeatRequested = false;

/** The save that is running, if any. */
export function runningSave(): Promise<void> | null {
  return running;
}

/**
 * Saves the open board; while a save runs, further calls are coalesced into
 * exactly one more pass, which writes whatever the store holds by then.
 */
export function saveBoardData(expectedBoardId?: string): Promise<void> {
  if (running) {
    repeatRequested = true;
    return running;
  }
  const loop = (async () => {
    try {
      do {
        repeatRequested = false;
        try {
          await saveStep(expectedBoardId);
        } catch (error) {
          if (!repeatRequested) throw error;
          // The repeat pass writes a newer state; this failure no longer matters.
        }
      } while (repeatRequested);
    } finally {
      running = null;
    }
  })();
  running = loop;
  return loop;
}

async function saveStep(expectedBoardId: string | undefined): Promise<void> {
  // One snapshot for the whole step: what is sent is what becomes the
  // baseline, so edits made while the command runs stay unsaved changes.
  const { currentBoard: board, elements, viewport, keptAsideElements } = useBoardStore.getState();
  if (!board) throw new Error("No board to save");
  if (expectedBoardId !== undefined && board.id !== expectedBoardId) {
    logger.warn("Skipping save: the active board changed before the save ran", { expectedBoardId, activeBoardId: board.id });
    return;
  }
  const view = { zoom: viewport.zoom, panX: viewport.panX, panY: viewport.panY };
  const records = elements as unknown as BoardElementRecord[];
  try {
    const baseline = SaveBaselines.get(board.id);
    let written: boolean;
    if (baseline || keptAsideElements.length > 0) {
      // A board whose file holds elements this page could not load is always
      // saved as a patch, even when a whole-board save is due (after a
      // rename): the native side then keeps those elements exactly as they
      // are in the file, and no check of a save can refuse them.
      const known = baseline ? baseline.keys() : (droppedBaselineIds.get(board.id) ?? []);
      const changed = baseline ? records.filter((e) => baseline.get(e.id) !== (e as unknown)) : records;
      const present = new Set(elements.map((e) => e.id));
      const removedIds = [...known].filter((id) => !present.has(id));
      written = await StorageService.saveElementsPatch(board, changed, removedIds, view);
    } else {
      written = await StorageService.saveBoard({ board, elements: records, viewport: view });
    }
    // A false answer means the native side kept a newer file: the baseline
    // stays, so the next save sends the same changes again.
    if (written === true && useBoardStore.getState().currentBoard?.id === board.id) {
      resetSaveBaseline(board.id, elements);
    }
  } catch (error) {
    // A command's failure is logged once, by StorageService, which saw it
    // come back; the page's own failures are logged here, once.
    if (!isFailureLogged(error)) {
      logger.error("Failed to save board", error);
      noteFailureLogged(error);
    }
    throw error;
  }
}

type Flush = () => Promise<void>;
let registeredFlush: Flush | null = null;

/** Registers the page's one pending-save flush; the returned function unregisters it if it is still the registered one. */
export function registerPendingSaveFlush(flush: Flush): () => void {
  registeredFlush = flush;
  return () => {
    if (registeredFlush === flush) registeredFlush = null;
  };
}

/** Writes a pending change now and waits for every save of the open board to end. */
export async function flushPendingSave(): Promise<void> {
  if (registeredFlush) await registeredFlush();
  const inFlight = running;
  if (inFlight) await inFlight;
}

/** For tests: forget the slot and the maps. */
export function resetBoardSaveState(): void {
  running = null;
  repeatRequested = false;
  registeredFlush = null;
  SaveBaselines.clear();
  droppedBaselineIds.clear();
  LoadedSyncVersions.clear();
}
