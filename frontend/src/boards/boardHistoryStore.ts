import { create } from "zustand";

export const MAX_HISTORY_SIZE = 50;

export interface BoardHistoryState {
  /** Board ids, oldest first. */
  history: string[];
  maxHistorySize: number;
  push(id: string): void;
  pop(): string | null;
  canGoBack(): boolean;
  clear(): void;
  removeBoard(id: string): void;
  getLastBoardId(): string | null;
}

export const useBoardHistoryStore = create<BoardHistoryState>()((set, get) => ({
  history: [],
  maxHistorySize: MAX_HISTORY_SIZE,
  push(id) {
    const history = get().history;
    if (history[history.length - 1] === id) return;
    set({ history: [...history, id].slice(-MAX_HISTORY_SIZE) });
  },
  pop() {
    const history = get().history;
    if (history.length === 0) return null;
    set({ history: history.slice(0, -1) });
    return history[history.length - 1];
  },
  canGoBack() {
    return get().history.length > 0;
  },
  clear() {
    set({ history: [] });
  },
  removeBoard(id) {
    if (!get().history.includes(id)) return;
    set({ history: get().history.filter((entry) => entry !== id) });
  },
  getLastBoardId() {
    const history = get().history;
    return history[history.length - 1] ?? null;
  },
}));
