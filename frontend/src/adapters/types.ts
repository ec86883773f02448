import type { SnapshotDetail, SnapshotSummary } from "../storage/snapshotReader";
import type { Board, BoardData, BoardElementRecord, CreateBoardOptions, ViewportState } from "../storage/types";

export interface FileAdapter {
  /** The bytes of a file chosen by the user, by path or `file:` URL. */
  readFile(pathOrFileUrl: string): Promise<Uint8Array>;
}

export interface ClipboardImage {
  rgbaData: Uint8Array;
  width: number;
  height: number;
}

export interface ClipboardAdapter {
  readImage(): Promise<ClipboardImage | null>;
  readText(): Promise<string | null>;
  writeText(text: string): Promise<void>;
}

export interface DropPosition {
  x: number;
  y: number;
}

export type DragDropRecord =
  | { type: "enter"; paths: string[]; position: DropPosition }
  | { type: "over"; position: DropPosition }
  | { type: "drop"; paths: string[]; position: DropPosition }
  | { type: "leave" };

export interface DragDropAdapter {
  subscribe(callback: (event: DragDropRecord) => void): () => void;
}

export interface SaveImageOptions {
  imageFormat: "original" | "webp";
  backgroundConversion?: boolean;
}

export interface SavedImage {
  id: string;
  path: string;
  width: number;
  height: number;
  thumbnailPath: string | null;
  pendingOptimization: boolean;
}

export interface ImageOptimizedEvent {
  imageId: string;
  originalPath: string;
  optimizedPath: string;
}

export interface CleanupOrphanImagesResult {
  quarantined_count: number;
  bytes_freed: number;
  expired_deleted: number;
  [key: string]: unknown;
}

export interface ImageStorageAdapter {
  saveImage(imageId: string, bytes: Uint8Array, options: SaveImageOptions): Promise<SavedImage>;
  loadImage(imagePath: string): Promise<Uint8Array>;
  deleteImage(imagePath: string): Promise<void>;
  cleanupOrphanImages(gcStartTimestamp: number): Promise<CleanupOrphanImagesResult>;
  onImageOptimized(callback: (event: ImageOptimizedEvent) => void): () => void;
}

export interface EventsAdapter {
  listen<T>(name: string, callback: (payload: T) => void): () => void;
  emit(name: string, payload?: unknown): Promise<void>;
}

export interface StorageCapabilities {
  platform: "desktop" | "web" | "mobile";
  supportsOffline: boolean;
  requiresAuth: boolean;
  supportsSync: boolean;
  maxStorageBytes: number;
}

export interface SyncStatus {
  synced: boolean;
  syncVersion: number;
  pendingChanges: number;
}

export type BoardAccessLevel = "owner" | "editor" | "viewer";

export interface ShareLinkResult {
  url?: string;
  [key: string]: unknown;
}

/** The storage interface every build implements; the desktop build answers it through native commands. */
export interface StorageAdapter {
  listBoards(): Promise<Board[]>;
  getBoard(boardId: string): Promise<BoardData>;
  saveBoard(boardData: BoardData): Promise<Record<string, never>>;
  saveElementsPatch(board: Board, changed: BoardElementRecord[], removedIds: string[], viewport?: ViewportState | null): Promise<boolean>;
  createBoard(name: string, options?: CreateBoardOptions): Promise<Board>;
  deleteBoard(boardId: string): Promise<void>;
  updateBoardParent(boardId: string, parentId: string | null): Promise<void>;
  getCapabilities(): StorageCapabilities;
  isOnline(): Promise<boolean>;
  isAuthenticated(): Promise<boolean>;
  getAuthToken(): Promise<string | null>;
  signIn(email: string, password: string): Promise<never>;
  signUp(email: string, password: string): Promise<never>;
  signOut(): Promise<void>;
  saveImage(...args: unknown[]): Promise<never>;
  loadImage(...args: unknown[]): Promise<never>;
  deleteImage(...args: unknown[]): Promise<never>;
  getImageUrl(path: string): string;
  getThumbnailUrl(path: string): string | null;
  getSyncStatus(): Promise<SyncStatus>;
  syncToCloud(): Promise<never>;
  syncFromCloud(): Promise<never>;
  getStorageUsed(): Promise<number>;
  getStorageLimit(): Promise<number>;
  getBoardAccessLevel(boardId: string): Promise<BoardAccessLevel>;
  getSharedWithMeBoards(): Promise<Board[]>;
  getTeamBoards(): Promise<Board[]>;
  getTeams(): Promise<unknown[]>;
  getBoardByShareToken(token: string): Promise<Board | null>;
  createShareLink(boardId: string, days: number): Promise<ShareLinkResult>;
  getHomeBoardId(): string | null;
  setHomeBoardId(boardId: string | null): void;
  listBoardSnapshots(boardId: string): Promise<SnapshotSummary[]>;
  getBoardSnapshot(snapshotId: string): Promise<SnapshotDetail | null>;
}

export interface UrlAdapter {
  openUrl(url: string): Promise<void>;
}

export type RealtimeStatus = "connected" | "disconnected" | "error";

/** One database change notice, as the change channels hand it on. */
export interface RealtimeChange {
  table: "boards" | "elements";
  type: "INSERT" | "UPDATE" | "DELETE";
  new: Record<string, unknown> | null;
  old: Record<string, unknown> | null;
  commitTimestamp: string;
}

/** The rows that give the user access to boards: shares with them, and their team membership. */
export type AccessTable = "board_shares" | "team_members";

/**
 * A change of one of those rows. Only a sign that access may have changed:
 * what the user may now read is asked of the cloud, never taken from it.
 */
export interface AccessChange {
  table: AccessTable;
  type: "INSERT" | "UPDATE" | "DELETE";
}

/** What each collaborator announces on a board. */
export interface PresenceRecord {
  userId: string;
  displayName: string;
  color: string;
  joinedAt: number;
}

export interface CursorMessage {
  userId: string;
  x: number;
  y: number;
  sentAt: number;
}

/** The bounding box of the sender's selection; all 0 without one. */
export interface SelectionMessage {
  userId: string;
  x: number;
  y: number;
  width: number;
  height: number;
  sentAt: number;
}

export type CollaborationStatus = "connected" | "degraded";

export interface RealtimeAdapter {
  subscribeToBoards(userId: string, handler: (change: RealtimeChange) => void): () => void;
  subscribeToBoardsInList(boardIds: string[], handler: (change: RealtimeChange) => void): () => void;
  subscribeToElements(userId: string, boardId: string, handler: (change: RealtimeChange) => void): () => void;
  /** The rows that give the user access (shares with them, their team membership). */
  subscribeToAccess(userId: string, handler: (change: AccessChange) => void): () => void;
  /** The aggregate of the change channels; none (null) while there are none. */
  onStatus(listener: (status: RealtimeStatus | null) => void): () => void;
  /**
   * Whether every change channel that has reported is connected: false as
   * soon as one of them is not (its notices are lost meanwhile), null while
   * none has reported.
   */
  onCoverage(listener: (covered: boolean | null) => void): () => void;
  onCollaborationStatus(listener: (status: CollaborationStatus) => void): () => void;
  subscribeToPresence(boardId: string, own: PresenceRecord, listener: (present: PresenceRecord[]) => void): () => void;
  subscribeToBroadcast(
    boardId: string,
    onCursor: (cursor: CursorMessage) => void,
    onSelection: (selection: SelectionMessage) => void,
  ): () => void;
  sendCursor(boardId: string, cursor: CursorMessage): void;
  sendSelection(boardId: string, selection: SelectionMessage): void;
  destroy(): void;
}

export interface AnalyticsAdapter {
  track(event: string, properties?: Record<string, unknown>): void;
}

/** The fixed set of ways the page reaches the native side. */
export interface AdapterSet {
  file: FileAdapter;
  clipboard: ClipboardAdapter;
  dragDrop: DragDropAdapter;
  imageStorage: ImageStorageAdapter;
  events: EventsAdapter;
  storage: StorageAdapter;
  url: UrlAdapter;
  realtime: RealtimeAdapter;
  analytics: AnalyticsAdapter;
}
