import { isRemoteReload, isSilentChange, type Element } from "../model";
import type { UndoHistory } from "./history";

export const SNAPSHOT_DELAY_MS = 500;
export const HISTORY_FLUSH_EVENT = "quenza:history-flush";

export interface RecordedBoardState {
  boardId: string | null;
  /** Grows on every load of a board, so reopening the same board counts as a new start. */
  loadCounter: number;
  elements: readonly Element[];
}

export interface RecordedSource {
  getState(): RecordedBoardState;
  subscribe(listener: () => void): () => void;
}

/** Ask the open editor to close its current undo step now. */
export function requestHistoryFlush(target: EventTarget = document): void {
  target.dispatchEvent(new Event(HISTORY_FLUSH_EVENT));
}

/**
 * Records one undo step 500 ms after the user stops changing things, so a
 * drag or a burst of typing is one step. Returns the function that stops it.
 */
export function startHistoryRecorder(source: RecordedSource, history: UndoHistory, eventTarget: EventTarget | null = document): () => void {
  let seen = source.getState();
  let pending: ReturnType<typeof setTimeout> | null = null;

  const cancel = () => {
    if (pending !== null) clearTimeout(pending);
    pending = null;
  };

  history.clearHistory();
  history.pushState(seen.elements);

  const unsubscribe = source.subscribe(() => {
    const next = source.getState();
    const previous = seen;
    seen = next;
    if (next.boardId !== previous.boardId || next.loadCounter !== previous.loadCounter) {
      if (next.boardId === previous.boardId && isRemoteReload()) {
        history.rebaseHistory(previous.elements, next.elements);
        return;
      }
      cancel();
      history.clearHistory();
      history.pushState(next.elements);
      return;
    }
    if (next.elements === previous.elements || isSilentChange()) return;
    cancel();
    pending = setTimeout(() => {
      pending = null;
      history.pushState(source.getState().elements);
    }, SNAPSHOT_DELAY_MS);
  });

  const onFlush = () => {
    if (pending === null) return;
    cancel();
    history.pushState(source.getState().elements);
  };
  eventTarget?.addEventListener(HISTORY_FLUSH_EVENT, onFlush);

  return () => {
    cancel();
    unsubscribe();
    eventTarget?.removeEventListener(HISTORY_FLUSH_EVENT, onFlush);
  };
}
