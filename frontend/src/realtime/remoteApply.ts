import { LoadedSyncVersions, resetSaveBaseline } from "../boards/boardSave";
import { refreshBoardList } from "../boards/boardOperations";
import { reloadOpenBoard, useBoardStore } from "../boards/boardStore";
import { hasUnsavedChanges } from "../boards/autoSave";
import { invoke } from "../bridge";
import { createBridgedLogger } from "../logging/logger";
import { runRemoteReload } from "../model";
import { StorageService } from "../storage/StorageService";
import type { BoardData } from "../storage/types";

const log = createBridgedLogger({ module: "Realtime" });

export const APPLY_DEBOUNCE_MS = 40;

/** What an apply run needs of the rest of the page; tests replace it. */
export interface ApplyDeps {
  applyRemoteChange(id: string): Promise<BoardData | null>;
  readBoard(id: string): Promise<BoardData>;
  reloadBoardList(context: string): Promise<void>;
  openBoardId(): string | null;
  /** Shows a board that came from elsewhere, unless the open one is older or busy. */
  showIfNewer(data: BoardData): boolean;
}

function isNewer(data: BoardData): boolean {
  const known = LoadedSyncVersions.get(data.board.id);
  const version = data.board.syncVersion;
  return known === undefined || typeof version !== "number" || version > known;
}

export const pageApplyDeps: ApplyDeps = {
  applyRemoteChange: (id) => invoke<BoardData | null>("apply_remote_change", { table: "boards", id }),
  readBoard: (id) => StorageService.getBoard(id),
  reloadBoardList: (context) => refreshBoardList(context),
  openBoardId: () => useBoardStore.getState().currentBoard?.id ?? null,
  showIfNewer(data) {
    if (useBoardStore.getState().currentBoard?.id !== data.board.id || !isNewer(data)) return false;
    // Edits not yet saved stay on screen: their save comes next and the
    // sync sorts out the two sides, rather than the notice wiping them.
    if (hasUnsavedChanges()) {
      log.info("Remote change for the open board waits: it has unsaved edits", { boardId: data.board.id });
      return false;
    }
    runRemoteReload(() => reloadOpenBoard(data));
    if (typeof data.board.syncVersion === "number") LoadedSyncVersions.set(data.board.id, data.board.syncVersion);
    resetSaveBaseline(data.board.id, useBoardStore.getState().elements);
    return true;
  },
};

interface Waiting {
  timer: ReturnType<typeof setTimeout>;
  reloadOpen: boolean;
  context: string;
  promise: Promise<void>;
  settle: { resolve: () => void; reject: (e: unknown) => void };
}

/**
 * Applies change notices per board: notices within 40 ms of each other
 * become one run, and one board's runs never overlap (different boards'
 * may).
 */
export class RemoteApplyScheduler {
  #waiting = new Map<string, Waiting>();
  #running = new Map<string, Promise<void>>();

  constructor(private readonly deps: ApplyDeps = pageApplyDeps) {}

  schedule(boardId: string, context: string, reloadOpen: boolean): Promise<void> {
    const waiting = this.#waiting.get(boardId);
    if (waiting) {
      clearTimeout(waiting.timer);
      waiting.reloadOpen ||= reloadOpen;
      waiting.context = context;
      waiting.timer = setTimeout(() => this.#fire(boardId), APPLY_DEBOUNCE_MS);
      return waiting.promise;
    }
    let settle!: Waiting["settle"];
    const promise = new Promise<void>((resolve, reject) => (settle = { resolve, reject }));
    this.#waiting.set(boardId, {
      timer: setTimeout(() => this.#fire(boardId), APPLY_DEBOUNCE_MS),
      reloadOpen,
      context,
      promise,
      settle,
    });
    return promise;
  }

  #fire(boardId: string): void {
    const entry = this.#waiting.get(boardId);
    if (!entry) return;
    this.#waiting.delete(boardId);
    const previous = this.#running.get(boardId) ?? Promise.resolve();
    const run = previous.catch(() => {}).then(() => this.#run(boardId, entry));
    this.#running.set(boardId, run);
    run.then(entry.settle.resolve, entry.settle.reject).finally(() => {
      if (this.#running.get(boardId) === run) this.#running.delete(boardId);
    });
  }

  async #run(boardId: string, entry: Waiting): Promise<void> {
    const answer = await this.deps.applyRemoteChange(boardId);
    let applied = false;
    if (answer && typeof answer === "object" && answer.board) {
      if (answer.board.id === this.deps.openBoardId()) this.deps.showIfNewer(answer);
      applied = true;
    }
    const open = this.deps.openBoardId();
    await Promise.all([
      this.deps.reloadBoardList(entry.context),
      !applied && entry.reloadOpen && open
        ? this.deps.readBoard(open).then((data) => void this.deps.showIfNewer(data))
        : Promise.resolve(),
    ]);
  }
}
