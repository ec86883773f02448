// The board records as the native board commands send and accept them.
// Elements stay loosely typed here; the element model owns their shape.

export interface BackgroundColors {
  light: string;
  dark: string;
}

export interface BoardSettings {
  backgroundColor?: BackgroundColors;
  defaultNoteColor?: string;
  defaultTodoColor?: string;
  [key: string]: unknown;
}

export interface Board {
  id: string;
  name: string;
  createdAt: string;
  updatedAt: string;
  syncVersion?: number;
  settings?: BoardSettings;
  sortKey?: string | null;
  parentId?: string | null;
  placementPending?: boolean;
  synced?: boolean;
  userId?: string | null;
  isTemplate?: boolean;
  cloudId?: string | null;
  isCollapsed?: boolean;
  sortOrder?: number;
  [key: string]: unknown;
}

export interface ViewportState {
  zoom: number;
  panX: number;
  panY: number;
}

export interface BoardElementRecord {
  id: string;
  type: string;
  [key: string]: unknown;
}

export interface BoardData {
  board: Board;
  elements: BoardElementRecord[];
  viewport: ViewportState;
}

export interface SiblingKey {
  id: string;
  sortKey: string;
}

export interface CreateBoardOptions {
  isTemplate?: boolean;
}
