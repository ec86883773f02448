import { create } from "zustand";
import { readStoredTheme, THEME_STORAGE_KEY, type Theme } from "../ui/theme";
import { createBridgedLogger } from "../logging/logger";
import { isNarrowWindow } from "../platform/platform";
import { LOCAL_KEYS } from "../settings/localKeys";
import { readSidebarPreference } from "../settings/sidebarPreference";
import type { Board } from "../storage/types";
import { buildBoardTree, flattenBoardTree, isInSubtree, isReorderableBy, planMove, type BoardMove, type FlatBoardRow, type SortKeyWrite, type Viewer } from "./boardOrder";
import { getViewerId } from "./viewer";

const logger = createBridgedLogger({ module: "AppStore" });

export interface AppState {
  theme: Theme;
  /** Every listed board that is not a template. */
  boards: Board[];
  templates: Board[];
  sidebarOpen: boolean;
  compactMode: boolean;
  lastActiveBoardId: string | null;

  setTheme(theme: Theme): void;
  toggleTheme(): void;
  setBoards(list: Board[]): void;
  addBoard(board: Board): void;
  updateBoard(id: string, changes: Partial<Board>): void;
  deleteBoard(id: string): void;
  moveBoard(move: BoardMove, viewer?: Viewer): SortKeyWrite[] | null;
  setBoardParent(boardId: string, parentId: string | null): boolean;
  setCompactMode(on: boolean): void;
  toggleCompactMode(): void;
  toggleSidebar(): void;
  setSidebarOpen(open: boolean): void;
  setLastActiveBoardId(id: string | null): void;
  getChildBoards(id: string): Board[];
  getTopLevelBoards(): Board[];
  hasChildren(id: string): boolean;
  getBoardDepth(id: string): number;
  toggleBoardCollapse(id: string): void;
  getFlattenedBoardList(): FlatBoardRow[];
  getBoardAncestors(id: string): Board[];
}

function writeSidebarPreference(open: boolean): void {
  if (isNarrowWindow()) return;
  try {
    globalThis.localStorage?.setItem(LOCAL_KEYS.sidebarOpen, JSON.stringify(open));
  } catch (error) {
    logger.warn("Failed to save sidebar state to localStorage", error);
  }
}

function readLastActiveBoard(): string | null {
  try {
    const value = globalThis.localStorage?.getItem(LOCAL_KEYS.lastActiveBoard);
    return value ? value : null;
  } catch (error) {
    logger.warn("Failed to load last active board ID from localStorage", error);
    return null;
  }
}

function writeLastActiveBoard(id: string | null): void {
  try {
    if (id === null) globalThis.localStorage?.removeItem(LOCAL_KEYS.lastActiveBoard);
    else globalThis.localStorage?.setItem(LOCAL_KEYS.lastActiveBoard, id);
  } catch (error) {
    logger.warn("Failed to save last active board ID to localStorage", error);
  }
}

function writeTheme(theme: Theme): void {
  try {
    globalThis.localStorage?.setItem(THEME_STORAGE_KEY, theme);
  } catch (error) {
    logger.warn("Failed to save theme to localStorage", error);
  }
}

const parentOf = (board: Board) => (typeof board.parentId === "string" && board.parentId !== "" ? board.parentId : null);

/** The sidebar state for the window as it is now: closed on narrow windows, else the stored preference. */
export function sidebarStateForWindow(): boolean {
  return isNarrowWindow() ? false : readSidebarPreference();
}

export function initialAppState() {
  return {
    theme: readStoredTheme(),
    boards: [] as Board[],
    templates: [] as Board[],
    sidebarOpen: sidebarStateForWindow(),
    compactMode: false,
    lastActiveBoardId: readLastActiveBoard(),
  };
}

export const useAppStore = create<AppState>()((set, get) => ({
  ...initialAppState(),

  setTheme(theme) {
    writeTheme(theme);
    set({ theme });
  },
  toggleTheme() {
    get().setTheme(get().theme === "light" ? "dark" : "light");
  },

  setBoards(list) {
    set({ boards: list.filter((b) => b.isTemplate !== true), templates: list.filter((b) => b.isTemplate === true) });
  },
  addBoard(board) {
    if (board.isTemplate === true) {
      if (get().templates.some((b) => b.id === board.id)) return;
      set({ templates: [...get().templates, board] });
    } else {
      if (get().boards.some((b) => b.id === board.id)) return;
      set({ boards: [...get().boards, board] });
    }
  },
  updateBoard(id, changes) {
    set({ boards: get().boards.map((b) => (b.id === id ? { ...b, ...changes } : b)) });
  },
  deleteBoard(id) {
    const orphanChildren = (list: Board[]) =>
      list.filter((b) => b.id !== id).map((b) => (parentOf(b) === id ? { ...b, parentId: null } : b));
    set({ boards: orphanChildren(get().boards), templates: orphanChildren(get().templates) });
  },

  moveBoard(move, viewer = getViewerId()) {
    const all = [...get().boards, ...get().templates];
    const moved = all.find((b) => b.id === move.boardId);
    if (!moved) return null;
    if (!isReorderableBy(moved, viewer)) {
      logger.warn("Boards shared with you keep their owner’s order; not moving");
      return null;
    }
    const target = move.parentId ?? null;
    if (target !== null && isInSubtree(all, target, moved.id)) {
      logger.warn("Cannot move a board inside its own descendant");
      return null;
    }
    let writes: SortKeyWrite[];
    try {
      writes = planMove(all, move, viewer);
    } catch (error) {
      logger.warn("Could not plan the board move; leaving the list as it was", error instanceof Error ? error.message : String(error));
      return null;
    }
    const keys = new Map(writes.map((w) => [w.id, w.sortKey]));
    const apply = (list: Board[]) =>
      list.map((b) => {
        const sortKey = keys.get(b.id);
        if (b.id === moved.id) {
          const { parentId: _old, ...rest } = b;
          const next: Board = { ...rest, sortKey: sortKey ?? b.sortKey };
          if (target !== null) next.parentId = target;
          return next;
        }
        return sortKey === undefined ? b : { ...b, sortKey };
      });
    set({ boards: apply(get().boards), templates: apply(get().templates) });
    return writes;
  },

  setBoardParent(boardId, parentId) {
    const target = parentId ?? null;
    if (boardId === target) return false;
    const boards = get().boards;
    if (target !== null && isInSubtree(boards, target, boardId)) {
      logger.warn("Cannot nest a board inside its own descendant");
      return false;
    }
    set({ boards: boards.map((b) => (b.id === boardId ? { ...b, parentId: target } : b)) });
    return true;
  },

  setCompactMode(on) {
    if (on) set({ compactMode: true, sidebarOpen: false });
    else set({ compactMode: false, sidebarOpen: sidebarStateForWindow() });
  },
  toggleCompactMode() {
    get().setCompactMode(!get().compactMode);
  },
  toggleSidebar() {
    if (get().compactMode) return;
    const open = !get().sidebarOpen;
    writeSidebarPreference(open);
    set({ sidebarOpen: open });
  },
  setSidebarOpen(open) {
    writeSidebarPreference(open);
    set({ sidebarOpen: open });
  },
  setLastActiveBoardId(id) {
    writeLastActiveBoard(id);
    set({ lastActiveBoardId: id });
  },

  getChildBoards(id) {
    return get().boards.filter((b) => parentOf(b) === id);
  },
  getTopLevelBoards() {
    const ids = new Set(get().boards.map((b) => b.id));
    return get().boards.filter((b) => {
      const parent = parentOf(b);
      return parent === null || !ids.has(parent);
    });
  },
  hasChildren(id) {
    return get().boards.some((b) => parentOf(b) === id);
  },
  getBoardDepth(id) {
    return get().getBoardAncestors(id).length;
  },
  toggleBoardCollapse(id) {
    set({ boards: get().boards.map((b) => (b.id === id ? { ...b, isCollapsed: !(b.isCollapsed === true) } : b)) });
  },
  getFlattenedBoardList() {
    return flattenBoardTree(buildBoardTree(get().boards, getViewerId()));
  },
  getBoardAncestors(id) {
    const byId = new Map(get().boards.map((b) => [b.id, b]));
    const ancestors: Board[] = [];
    const seen = new Set<string>([id]);
    let parentId = byId.get(id) ? parentOf(byId.get(id)!) : null;
    while (parentId !== null && !seen.has(parentId)) {
      const parent = byId.get(parentId);
      if (!parent) break;
      ancestors.unshift(parent);
      seen.add(parentId);
      parentId = parentOf(parent);
    }
    return ancestors;
  },
}));
