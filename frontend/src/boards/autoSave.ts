import { useEffect, useRef, useSyncExternalStore } from "react";
import type { Element } from "../elements";
import { createBridgedLogger } from "../logging/logger";
import { useSyncStore } from "../sync/syncStore";
import { registerPendingSaveFlush, saveBoardData } from "./boardSave";
import { useBoardStore, type BoardStore } from "./boardStore";
import { DebouncedSaveEngine, type DebouncedSaveStatus } from "./debouncedSave";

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

/** Watches the open board and saves it `delay` ms after its last change, one save at a time. */
export function startAutoSave({ delay = AUTO_SAVE_DELAY_MS, enabled = true } = {}): AutoSaveHandle {
  const engine = new DebouncedSaveEngine<Watched>({
    delay,
    equals: (a, b) => a.boardId === b.boardId && a.elements === b.elements,
    async save(data) {
      if (data.boardId === null) return;
      await saveBoardData(data.boardId);
      useSyncStore.getState().incrementPendingChanges();
      logger.debug("Auto-saved board", { boardId: data.boardId });
    },
    onError(error) {
      logger.error("Auto-save failed", error);
    },
  });

  let watched: Watched | null = null;
  const observe = (state: BoardStore) => {
    const boardId = state.currentBoard?.id ?? null;
    if (!watched || watched.boardId !== boardId || watched.elements !== state.elements) {
      watched = { boardId, elements: state.elements };
    }
    // A shared board has no write path back to its owner yet: never saved.
    const on = enabled && state.currentBoard !== null && state.sharedBoardAccess === null;
    engine.observe(watched, state.boardLoadGeneration, on);
  };
  observe(useBoardStore.getState());
  const unsubscribe = useBoardStore.subscribe(observe);
  const unregister = registerPendingSaveFlush(() => engine.flush());
  return {
    engine,
    stop() {
      unsubscribe();
      unregister();
      engine.dispose();
    },
  };
}

export interface AutoSaveApi extends DebouncedSaveStatus {
  forceSave(): Promise<void>;
}

const IDLE_STATUS: DebouncedSaveStatus = { isDirty: false, isSaving: false, savedGeneration: 0 };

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
