import { invoke } from "../bridge";
import { createBridgedLogger } from "../logging/logger";
import { createBoardCommands } from "../storage/boardCommands";
import { createSnapshotReader, sendSnapshotCommand, type SnapshotDetail, type SnapshotSummary } from "../storage/snapshotReader";
import type { Board, BoardData, BoardElementRecord, CreateBoardOptions, ViewportState } from "../storage/types";
import type { BoardAccessLevel, ShareLinkResult, StorageAdapter, StorageCapabilities, SyncStatus } from "./types";

const logger = createBridgedLogger({ module: "DesktopStorageAdapter" });

export const HOME_BOARD_KEY = "quenza-home-board";

interface SharedWithMeRow {
  boardId: string;
  boardName: string;
  sharedAt: string;
  accessLevel: string;
  ownerEmail?: string | null;
}

function readLocalStorage(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/**
 * The storage adapter of the desktop build: the board commands without the
 * input checks of `StorageService`, plus the operations of the storage
 * interface that the desktop answers locally or not at all (images go through
 * `imageStorageAdapter`, sign-in and sync through their own hooks).
 */
export class DesktopStorageAdapter implements StorageAdapter {
  private readonly commands = createBoardCommands(logger);
  private readonly snapshots = createSnapshotReader(sendSnapshotCommand, logger);

  listBoards(): Promise<Board[]> {
    return this.commands.listBoards();
  }

  getBoard(boardId: string): Promise<BoardData> {
    return this.commands.getBoard(boardId);
  }

  async saveBoard(boardData: BoardData): Promise<Record<string, never>> {
    await this.commands.saveBoard(boardData);
    return {};
  }

  saveElementsPatch(board: Board, changed: BoardElementRecord[], removedIds: string[], viewport?: ViewportState | null): Promise<boolean> {
    return this.commands.saveElementsPatch(board, changed, removedIds, viewport);
  }

  createBoard(name: string, options: CreateBoardOptions = {}): Promise<Board> {
    return this.commands.createBoard(name, options);
  }

  deleteBoard(boardId: string): Promise<void> {
    return this.commands.deleteBoard(boardId);
  }

  updateBoardParent(boardId: string, parentId: string | null): Promise<void> {
    return this.commands.updateBoardParent(boardId, parentId);
  }

  getCapabilities(): StorageCapabilities {
    return { platform: "desktop", supportsOffline: true, requiresAuth: false, supportsSync: false, maxStorageBytes: 0 };
  }

  async isOnline(): Promise<boolean> {
    return true;
  }

  async isAuthenticated(): Promise<boolean> {
    return true;
  }

  async getAuthToken(): Promise<string | null> {
    return null;
  }

  async signIn(): Promise<never> {
    throw new Error("Authentication not supported on desktop platform");
  }

  async signUp(): Promise<never> {
    throw new Error("Authentication not supported on desktop platform");
  }

  async signOut(): Promise<void> {}

  async saveImage(): Promise<never> {
    throw new Error("Use imageStorageAdapter.saveImage for desktop platform");
  }

  async loadImage(): Promise<never> {
    throw new Error("Use imageStorageAdapter.loadImage for desktop platform");
  }

  async deleteImage(): Promise<never> {
    throw new Error("Use imageStorageAdapter.deleteImage for desktop platform");
  }

  getImageUrl(path: string): string {
    return path;
  }

  getThumbnailUrl(): string | null {
    return null;
  }

  async getSyncStatus(): Promise<SyncStatus> {
    return { synced: true, syncVersion: 0, pendingChanges: 0 };
  }

  async syncToCloud(): Promise<never> {
    throw new Error("Cloud sync not supported on desktop platform");
  }

  async syncFromCloud(): Promise<never> {
    throw new Error("Cloud sync not supported on desktop platform");
  }

  async getStorageUsed(): Promise<number> {
    return 0;
  }

  async getStorageLimit(): Promise<number> {
    return 0;
  }

  async getBoardAccessLevel(boardId: string): Promise<BoardAccessLevel> {
    try {
      const rows = await invoke<SharedWithMeRow[]>("get_shared_with_me_boards");
      const row = Array.isArray(rows) ? rows.find((r) => r?.boardId === boardId) : undefined;
      if (!row) return "owner";
      return row.accessLevel === "edit" ? "editor" : "viewer";
    } catch {
      // Without an answer the board is treated as the user's own; the
      // backend still enforces the real access on every write.
      return "owner";
    }
  }

  async getSharedWithMeBoards(): Promise<Board[]> {
    try {
      const rows = await invoke<SharedWithMeRow[]>("get_shared_with_me_boards");
      if (!Array.isArray(rows)) return [];
      return rows.map((row) => ({
        id: row.boardId,
        name: row.boardName,
        createdAt: row.sharedAt,
        updatedAt: row.sharedAt,
        isCollapsed: false,
        parentId: null,
        sortOrder: 0,
      }));
    } catch {
      return [];
    }
  }

  async getTeamBoards(): Promise<Board[]> {
    return [];
  }

  async getTeams(): Promise<unknown[]> {
    return [];
  }

  async getBoardByShareToken(): Promise<Board | null> {
    return null;
  }

  createShareLink(boardId: string, days: number): Promise<ShareLinkResult> {
    return invoke<ShareLinkResult>("create_share_link", {
      request: { boardId, accessLevel: "view", expiresInSeconds: days * 86400 },
    });
  }

  getHomeBoardId(): string | null {
    const raw = readLocalStorage(HOME_BOARD_KEY);
    if (raw === null) return null;
    try {
      const value: unknown = JSON.parse(raw);
      return typeof value === "string" && value.length > 0 ? value : null;
    } catch {
      return null;
    }
  }

  setHomeBoardId(boardId: string | null): void {
    try {
      if (boardId === null) globalThis.localStorage?.removeItem(HOME_BOARD_KEY);
      else globalThis.localStorage?.setItem(HOME_BOARD_KEY, JSON.stringify(boardId));
    } catch (error) {
      logger.warn("Could not store the home board", error);
    }
  }

  listBoardSnapshots(boardId: string): Promise<SnapshotSummary[]> {
    return this.snapshots.list(boardId);
  }

  getBoardSnapshot(snapshotId: string): Promise<SnapshotDetail | null> {
    return this.snapshots.detail(snapshotId);
  }
}
