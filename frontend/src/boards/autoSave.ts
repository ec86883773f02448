import { useEffect, useRef, useSyncExternalStore } from "react";
import type { Element } from "../model";
import { createBridgedLogger } from "../logging/logger";
import { recordLocalChange } from "../sync/localChanges";
import { useSyncStore } from "../sync/syncStore";
import { registerPendingSaveFlush, saveBoardData } from "./boardSave";
import { useBoardStore, type BoardStore } from "./boardStore";
import { DebouncedSaveEngine, type DebouncedSaveStatus } from "./debouncedSave";
import { isFailureLogged, saveFailureCode, saveFailureReason, saveRetryDelay, useSaveProblemStore } from "./saveProblem";
import { notifications } from "../notifications/notifications";

const logger = createBridgedLogger({ module: "AutoSave" });

export const AUTO_SAVE_DELAY_MS = 500;

interface Watched {
  boardId: string | null;
  elements: readonly Element[];
}

export interface AutoSaveHandle {
  engine: DebouncedSaveEngine<Watched>;
  stop(): void;
}

let active: AutoSaveHandle | null = null;

/** Whether the open board holds changes that are not written yet (waiting, being written, or failed). */
export function hasUnsavedChanges(): boolean {
  const status = active?.engine.getStatus();
  return status !== undefined && (status.isDirty || status.isSaving);
}

/**
 * Watches the open board and saves it `delay` ms after its last change, one
 * save at a time. A failed save keeps the changes, tells the user why (the
 * save problem the page shows) and is tried again with a growing back-off.
 */
export function startAutoSave({ delay = AUTO_SAVE_DELAY_MS, enabled = true } = {}): AutoSaveHandle {
  const problems = useSaveProblemStore.getState();
  const engine = new DebouncedSaveEngine<Watched>({
    delay,
    equals: (a, b) => a.boardId === b.boardId && a.elements === b.elements,
    retryDelay: saveRetryDelay,
    async save(data) {
      if (data.boardId === null) return;
      await saveBoardData(data.boardId);
      recordLocalChange({ kind: "update_board", boardId: data.boardId });
      useSyncStore.getState().incrementPendingChanges();
      logger.debug("Auto-saved board", { boardId: data.boardId });
      if (problems.reportSaved(data.boardId)) {
        const name = useBoardStore.getState().currentBoard?.name ?? "The board";
        notifications.success("Board saved", `Your changes to “${name}” are saved now.`);
      }
    },
    onError(error) {
      // Logged once, by the layer that saw it first.
      if (!isFailureLogged(error)) logger.error("Auto-save failed", error);
      const board = useBoardStore.getState().currentBoard;
      if (!board) return;
      const failures = engine.getStatus().failures;
      problems.reportFailure({
        boardId: board.id,
        boardName: board.name,
        reason: saveFailureReason(error),
        code: saveFailureCode(error),
        failures,
        retryAt: Date.now() + saveRetryDelay(failures),
      });
    },
  });
  let generation: number | null = null;

  let watched: Watched | null = null;
  const observe = (state: BoardStore) => {
    const boardId = state.currentBoard?.id ?? null;
    if (!watched || watched.boardId !== boardId || watched.elements !== state.elements) {
      watched = { boardId, elements: state.elements };
    }
    // A board the user may only view, or one shown from the cloud, is never saved.
    const access = state.sharedBoardAccess;
    const on = enabled && state.currentBoard !== null && !(access?.readOnly || access?.fromCloud);
    // Another board (or a fresh copy of this one) is shown: what failed
    // before belongs to what is no longer on screen.
    if (generation !== null && generation !== state.boardLoadGeneration) problems.clear();
    generation = state.boardLoadGeneration;
    engine.observe(watched, state.boardLoadGeneration, on);
  };
  observe(useBoardStore.getState());
  const unsubscribe = useBoardStore.subscribe(observe);
  const offStatus = engine.subscribe(() => {
    const status = engine.getStatus();
    problems.setUnsaved(status.isDirty || status.isSaving);
  });
  const unregister = registerPendingSaveFlush(() => engine.flush());
  const handle: AutoSaveHandle = {
    engine,
    stop() {
      unsubscribe();
      offStatus();
      unregister();
      engine.dispose();
      if (active === handle) active = null;
    },
  };
  active = handle;
  return handle;
}

export interface AutoSaveApi extends DebouncedSaveStatus {
  forceSave(): Promise<void>;
}

const IDLE_STATUS: DebouncedSaveStatus = { isDirty: false, isSaving: false, savedGeneration: 0, failures: 0 };

export function useAutoSave(options: { delay?: number; enabled?: boolean } = {}): AutoSaveApi {
  const { delay = AUTO_SAVE_DELAY_MS, enabled = true } = options;
  const handle = useRef<AutoSaveHandle | null>(null);
  const subscribers = useRef(new Set<() => void>());
  useEffect(() => {
    const started = startAutoSave({ delay, enabled });
    handle.current = started;
    const off = started.engine.subscribe(() => subscribers.current.forEach((fn) => fn()));
    subscribers.current.forEach((fn) => fn());
    return () => {
      off();
      started.stop();
      if (handle.current === started) handle.current = null;
    };
  }, [delay, enabled]);
  const status = useSyncExternalStore(
    (onChange) => {
      subscribers.current.add(onChange);
      return () => subscribers.current.delete(onChange);
    },
    () => handle.current?.engine.getStatus() ?? IDLE_STATUS,
  );
  return {
    ...status,
    forceSave: () => handle.current?.engine.flush() ?? Promise.resolve(),
  };
}
