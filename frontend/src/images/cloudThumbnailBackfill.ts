import { invoke } from "../bridge";
import { useBoardStore } from "../boards/boardStore";
import { runSilentChange } from "../model/lineage";
import { createBridgedLogger, type Logger } from "../logging/logger";

// Cloud thumbnails for the images of an opened board that have none. The
// native command makes them in the cloud and answers the new names; this
// side picks the candidates, sends them once per board per page, and puts
// the answers on the board if it is still the one open.

export interface BackfillCandidate {
  id: string;
  src: string;
}

export interface BackfilledThumbnail {
  id: string;
  thumbnailSrc: string;
}

/** The one door to the cloud side of thumbnails, so tests and builds without the cloud can stand in. */
export interface ThumbnailBackfillAdapter {
  backfill(boardId: string, candidates: BackfillCandidate[]): Promise<unknown>;
}

export const nativeThumbnailBackfill: ThumbnailBackfillAdapter = {
  backfill: (boardId, candidates) => invoke("backfill_cloud_thumbnails", { boardId, candidates }),
};

/** Local image files without a thumbnail; data URLs, addresses and SVG files never get one. */
export function backfillCandidates(elements: ReadonlyArray<{ id: string; type: string; src?: unknown; thumbnailSrc?: unknown }>): BackfillCandidate[] {
  const out: BackfillCandidate[] = [];
  for (const e of elements) {
    if (e.type !== "image" || e.thumbnailSrc || typeof e.src !== "string") continue;
    if (e.src === "" || e.src.includes(":") || e.src.toLowerCase().endsWith(".svg")) continue;
    out.push({ id: e.id, src: e.src });
  }
  return out;
}

function isBackfilled(value: unknown): value is BackfilledThumbnail {
  const v = value as BackfilledThumbnail;
  return typeof v === "object" && v !== null && typeof v.id === "string" && typeof v.thumbnailSrc === "string" && v.thumbnailSrc !== "";
}

/** Asks for the board's missing cloud thumbnails; never fails, an empty list stands for any trouble. */
export async function backfillCloudThumbnails(
  elements: Parameters<typeof backfillCandidates>[0],
  boardId: string,
  adapter: ThumbnailBackfillAdapter,
  logger: Logger,
): Promise<BackfilledThumbnail[]> {
  const candidates = backfillCandidates(elements);
  if (candidates.length === 0) return [];
  let answer: unknown;
  try {
    answer = await adapter.backfill(boardId, candidates);
  } catch (error) {
    logger.warn("cloud thumbnail backfill failed", String(error));
    return [];
  }
  if (!Array.isArray(answer)) {
    logger.warn("cloud thumbnail backfill returned an unexpected shape", answer === null ? "null" : typeof answer);
    return [];
  }
  return answer.filter(isBackfilled);
}

export interface BackfillBoardAccess {
  openBoardId(): string | null;
  /** Sets the thumbnails in one silent update (no undo step). */
  setThumbnails(changes: Map<string, { thumbnailSrc: string }>): void;
}

/** Puts the answers on the board, but only while that board is still the one open. */
export function applyCloudThumbnails(list: readonly BackfilledThumbnail[], boardId: string, board: BackfillBoardAccess): boolean {
  if (list.length === 0 || board.openBoardId() !== boardId) return false;
  board.setThumbnails(new Map(list.map((t) => [t.id, { thumbnailSrc: t.thumbnailSrc }])));
  return true;
}

export interface LoadedBoard {
  boardId: string;
  editable: boolean;
  elements: Parameters<typeof backfillCandidates>[0];
}

/** Runs the back-fill at most once per board for the life of the page. */
export function createThumbnailBackfill(adapter: ThumbnailBackfillAdapter, board: BackfillBoardAccess, logger: Logger) {
  const done = new Set<string>();
  return {
    done: done as ReadonlySet<string>,
    async boardLoaded(loaded: LoadedBoard): Promise<void> {
      if (!loaded.editable || loaded.elements.length === 0 || done.has(loaded.boardId)) return;
      done.add(loaded.boardId);
      const list = await backfillCloudThumbnails(loaded.elements, loaded.boardId, adapter, logger);
      applyCloudThumbnails(list, loaded.boardId, board);
    },
  };
}

const storeAccess: BackfillBoardAccess = {
  openBoardId: () => useBoardStore.getState().currentBoard?.id ?? null,
  setThumbnails: (changes) => runSilentChange(() => useBoardStore.getState().updateElements(changes)),
};

/**
 * Watches the board store and back-fills each board once it has finished
 * loading. Started only where a cloud stands behind the adapter; without one
 * every call could only fail.
 */
export function startThumbnailBackfill(adapter: ThumbnailBackfillAdapter = nativeThumbnailBackfill, logger: Logger = createBridgedLogger({ module: "CloudThumbnails" })): () => void {
  const backfill = createThumbnailBackfill(adapter, storeAccess, logger);
  let seen = -1;
  const check = () => {
    const s = useBoardStore.getState();
    if (s.isLoading || !s.currentBoard || s.boardLoadGeneration === seen) return;
    seen = s.boardLoadGeneration;
    void backfill.boardLoaded({ boardId: s.currentBoard.id, editable: s.sharedBoardAccess?.readOnly !== true, elements: s.elements });
  };
  check();
  return useBoardStore.subscribe(check);
}
