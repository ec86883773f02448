import { createStore, type StoreApi } from "zustand/vanilla";
import { isDescendedFrom, type Element } from "../model";
import { deepEqual } from "./deepEqual";

export const MAX_HISTORY_SIZE = 50;
export const UNDO_REDO_GUARD_MS = 600;

export interface HistoryEntry {
  elements: readonly Element[];
  timestamp: number;
}

export interface HistoryState {
  history: readonly HistoryEntry[];
  currentIndex: number;
  isUndoRedoing: boolean;
  maxHistorySize: number;
}

export type ApplyElements = (elements: readonly Element[]) => void;

/** Same length and the same record at every position: records are immutable, so that is equality. */
export function sameElementList(a: readonly Element[], b: readonly Element[]): boolean {
  return a === b || (a.length === b.length && a.every((el, i) => el === b[i]));
}

export interface UndoHistory {
  store: StoreApi<HistoryState>;
  pushState(elements: readonly Element[]): void;
  undo(apply: ApplyElements): boolean;
  redo(apply: ApplyElements): boolean;
  canUndo(): boolean;
  canRedo(): boolean;
  clearHistory(): void;
  rebaseHistory(before: readonly Element[], after: readonly Element[]): void;
}

function rebaseEntry(entry: readonly Element[], beforeById: Map<string, Element>, after: readonly Element[], afterById: Map<string, Element>): Element[] {
  const out: Element[] = [];
  const inEntry = new Set<string>();
  for (const el of entry) {
    inEntry.add(el.id);
    const reloaded = afterById.get(el.id);
    if (reloaded) {
      const pre = beforeById.get(el.id);
      // The entry holds a state the user made before the reload: keep it, so
      // undo still returns there, unless the reload brought the same thing.
      const userState = pre !== undefined && pre !== el && !isDescendedFrom(pre, el);
      out.push(userState && !deepEqual(el, reloaded) ? el : reloaded);
    } else if (!beforeById.has(el.id)) {
      // Only history knows this element (the user removed it later): keep it.
      out.push(el);
    }
    // Otherwise the reload removed it, and so does every state.
  }
  for (const el of after) if (!beforeById.has(el.id) && !inEntry.has(el.id)) out.push(el);
  return out;
}

export function createUndoHistory(now: () => number = Date.now): UndoHistory {
  const store = createStore<HistoryState>(() => ({
    history: [],
    currentIndex: -1,
    isUndoRedoing: false,
    maxHistorySize: MAX_HISTORY_SIZE,
  }));
  let guardTimer: ReturnType<typeof setTimeout> | null = null;

  const startGuard = () => {
    if (guardTimer !== null) clearTimeout(guardTimer);
    guardTimer = setTimeout(() => {
      guardTimer = null;
      store.setState({ isUndoRedoing: false });
    }, UNDO_REDO_GUARD_MS);
  };

  const step = (delta: -1 | 1, apply: ApplyElements): boolean => {
    const s = store.getState();
    const target = s.currentIndex + delta;
    if (delta < 0 ? s.currentIndex <= 0 : s.currentIndex >= s.history.length - 1) return false;
    store.setState({ currentIndex: target, isUndoRedoing: true });
    startGuard();
    apply(s.history[target].elements);
    return true;
  };

  return {
    store,
    pushState(elements) {
      const s = store.getState();
      if (s.isUndoRedoing) return;
      const current = s.history[s.currentIndex];
      if (current && sameElementList(current.elements, elements)) return;
      let history = [...s.history.slice(0, s.currentIndex + 1), { elements, timestamp: now() }];
      let currentIndex = history.length - 1;
      if (history.length > s.maxHistorySize) {
        const drop = history.length - s.maxHistorySize;
        history = history.slice(drop);
        currentIndex -= drop;
      }
      store.setState({ history, currentIndex });
    },
    undo: (apply) => step(-1, apply),
    redo: (apply) => step(1, apply),
    canUndo: () => store.getState().currentIndex > 0,
    canRedo: () => {
      const s = store.getState();
      return s.currentIndex < s.history.length - 1;
    },
    clearHistory() {
      if (guardTimer !== null) clearTimeout(guardTimer);
      guardTimer = null;
      store.setState({ history: [], currentIndex: -1, isUndoRedoing: false });
    },
    rebaseHistory(before, after) {
      const s = store.getState();
      if (s.history.length === 0) {
        store.setState({ history: [{ elements: after, timestamp: now() }], currentIndex: 0 });
        return;
      }
      const beforeById = new Map(before.map((e) => [e.id, e]));
      const afterById = new Map(after.map((e) => [e.id, e]));
      const rewritten = s.history.map((h) => ({ ...h, elements: rebaseEntry(h.elements, beforeById, after, afterById) }));
      const kept: HistoryEntry[] = [];
      let currentIndex = s.currentIndex;
      rewritten.forEach((h, i) => {
        const prev = kept[kept.length - 1];
        if (prev && sameElementList(prev.elements, h.elements)) {
          if (i <= s.currentIndex) currentIndex--;
          return;
        }
        kept.push(h);
      });
      currentIndex = Math.max(0, Math.min(kept.length - 1, currentIndex));
      store.setState({ history: kept, currentIndex });
    },
  };
}
