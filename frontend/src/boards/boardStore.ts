import { create } from "zustand";
import { clampPan, clampZoomFrom, fitOrKeep, MIN_ZOOM, fitToContent, INITIAL_VIEWPORT, zoomIn, zoomOut, type Viewport, type ViewState } from "../geometry/viewport";
import {
  applyDataSourcePolicy,
  applyElementUpdate,
  detachConnectors,
  loadElements,
  reconstructElement,
  validateElement,
  type Element,
  type ElementPatch,
} from "../model";
import type { Board, BoardData } from "../storage/types";

import { installBoardHost, type CanvasMode } from "../host/boardHost";

export type { CanvasMode };

export interface UploadingImage {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface SharedBoardAccess {
  accessLevel: "view" | "edit";
  ownerEmail: string | null;
  /**
   * Nothing the user does changes the board: a board they may only view,
   * wherever it is opened, or one shown from the cloud (nothing saves that).
   */
  readOnly: boolean;
  /** Shown as the cloud holds it, not from this computer's copy; never saved. */
  fromCloud?: boolean;
}

/**
 * Who may change a board read from this computer: null for the user's own
 * boards (and whenever it is not known otherwise), else the share it came
 * by. The sharing side installs it; a board opened from disk takes it.
 */
export type BoardAccessRule = (board: Board) => SharedBoardAccess | null;
let accessRule: BoardAccessRule = () => null;
export function setBoardAccessRule(rule: BoardAccessRule): void {
  accessRule = rule;
}
export function boardAccessOf(board: Board): SharedBoardAccess | null {
  return accessRule(board);
}


export interface BoardState {
  historyEnabled: boolean;
  currentBoard: Board | null;
  elements: Element[];
  /** Incremented by every board load and every clear. */
  boardLoadGeneration: number;
  viewport: Viewport;
  boardViewports: ReadonlyMap<string, Viewport>;
  mouse: { canvasX: number; canvasY: number; isInViewport: boolean };
  selection: { selectedIds: ReadonlySet<string> };
  grid: { enabled: boolean; size: number };
  uploadingImages: ReadonlyMap<string, UploadingImage>;
  isLoading: boolean;
  error: string | null;
  editingLink: string | null;
  editingTitle: string | null;
  editingTodo: string | null;
  editTodoContent: string;
  editTodoCursorPosition: number;
  focusedTodoItemIndex: number;
  editingColumn: string | null;
  editColumnTitle: string;
  sharedBoardAccess: SharedBoardAccess | null;
  canvasMode: CanvasMode;
  /**
   * Elements of the open board's file that this page could not load, as they
   * were read. Whole-board saves write them back; nothing shows or edits them.
   */
  keptAsideElements: readonly unknown[];
}

export interface BoardActions {
  setCurrentBoard(board: Board | null): void;
  setElements(list: unknown[]): void;
  addElement(element: unknown): void;
  upsertElement(element: unknown): void;
  updateElement(id: string, changes: ElementPatch): void;
  updateElements(changes: ReadonlyMap<string, ElementPatch> | Record<string, ElementPatch>): void;
  deleteElement(id: string): void;
  deleteElements(ids: Iterable<string>): void;
  setZoom(zoom: number): void;
  setPan(panX: number, panY: number): void;
  /** Zoom and pan in one write, so the store's listeners hear a view change once. */
  setView(zoom: number, panX: number, panY: number): void;
  setCanvasSize(width: number, height: number): void;
  zoomIn(): void;
  zoomOut(): void;
  resetViewport(): void;
  resetToOrigin(): void;
  getFitToContentViewport(): { zoom: number; panX: number; panY: number } | null;
  /** The lowest zoom a step may reach: the minimum, or the board's fit where that lies further out. */
  zoomFloor(): number;
  setMousePosition(canvasX: number, canvasY: number, isInViewport: boolean): void;
  selectElement(id: string): void;
  selectElements(ids: Iterable<string>): void;
  deselectElement(id: string): void;
  deselectAll(): void;
  toggleSelection(id: string): void;
  setGridEnabled(enabled: boolean): void;
  setGridSize(size: number): void;
  /** Shows the board with `access`; by default what the access rule says of it. */
  loadBoard(data: BoardData, access?: SharedBoardAccess | null): void;
  clearBoard(): void;
  addUploadingImage(placeholder: UploadingImage): void;
  removeUploadingImage(id: string): void;
  clearUploadingImages(): void;
  setError(error: string | null): void;
  setLoading(loading: boolean): void;
  setEditingLink(id: string | null): void;
  setEditingTitle(id: string | null): void;
  setEditingTodo(id: string | null): void;
  setEditTodoContent(text: string): void;
  setEditTodoCursorPosition(position: number): void;
  setFocusedTodoItemIndex(index: number): void;
  setEditingColumn(id: string | null): void;
  setEditColumnTitle(text: string): void;
  setSharedBoardAccess(access: SharedBoardAccess | null): void;
  setCanvasMode(mode: CanvasMode): void;
  toggleCanvasMode(): void;
  togglePenMode(): void;
}

export type BoardStore = BoardState & BoardActions;

const EMPTY_SELECTION: ReadonlySet<string> = new Set();
const EMPTY_UPLOADS: ReadonlyMap<string, UploadingImage> = new Map();
const NONE_KEPT_ASIDE: readonly unknown[] = [];

export function initialBoardState(): BoardState {
  return {
    historyEnabled: true,
    currentBoard: null,
    elements: [],
    boardLoadGeneration: 0,
    viewport: { ...INITIAL_VIEWPORT },
    boardViewports: new Map(),
    mouse: { canvasX: 0, canvasY: 0, isInViewport: false },
    selection: { selectedIds: EMPTY_SELECTION },
    grid: { enabled: false, size: 20 },
    uploadingImages: EMPTY_UPLOADS,
    isLoading: false,
    error: null,
    editingLink: null,
    editingTitle: null,
    editingTodo: null,
    editTodoContent: "",
    editTodoCursorPosition: -1,
    focusedTodoItemIndex: 0,
    editingColumn: null,
    editColumnTitle: "",
    sharedBoardAccess: null,
    canvasMode: "default",
    keptAsideElements: NONE_KEPT_ASIDE,
  };
}

function withoutIds(selected: ReadonlySet<string>, ids: ReadonlySet<string>): ReadonlySet<string> {
  if (![...ids].some((id) => selected.has(id))) return selected;
  return new Set([...selected].filter((id) => !ids.has(id)));
}

// A board's fit changes only with its elements and the canvas size, but it is
// asked for on every store change the footer hears and on every zoom step:
// one fit per element list and size keeps that to a comparison.
const fits = new WeakMap<readonly Element[], { w: number; h: number; fit: ViewState | null }>();

function boxesOf(elements: readonly Element[]) {
  return elements.map((e) => ({ x: e.x, y: e.y, width: e.width, height: e.height }));
}

export const useBoardStore = create<BoardStore>()((set, get) => ({
  ...initialBoardState(),

  setCurrentBoard(board) {
    set({ currentBoard: board });
  },
  setElements(list) {
    set({ elements: list.map((e) => validateElement(e)) });
  },
  addElement(element) {
    const next = validateElement(applyDataSourcePolicy(element as object));
    set({ elements: [...get().elements, next] });
  },
  upsertElement(element) {
    const safe = applyDataSourcePolicy(element as object) as Record<string, unknown>;
    const next = validateElement(reconstructElement(safe));
    const elements = get().elements;
    const index = elements.findIndex((e) => e.id === next.id);
    set({ elements: index < 0 ? [...elements, next] : elements.map((e, i) => (i === index ? next : e)) });
  },
  updateElement(id, changes) {
    const elements = get().elements;
    const index = elements.findIndex((e) => e.id === id);
    if (index < 0) return;
    const next = applyElementUpdate(elements[index], changes);
    set({ elements: elements.map((e, i) => (i === index ? next : e)) });
  },
  updateElements(changes) {
    const map = changes instanceof Map ? changes : new Map(Object.entries(changes));
    if (map.size === 0) return;
    let touched = false;
    const elements = get().elements.map((e) => {
      const patch = map.get(e.id);
      if (!patch) return e;
      touched = true;
      return applyElementUpdate(e, patch);
    });
    if (touched) set({ elements });
  },
  deleteElement(id) {
    get().deleteElements([id]);
  },
  deleteElements(ids) {
    const removed = new Set(ids);
    if (removed.size === 0) return;
    const before = get().elements;
    const present = before.some((e) => removed.has(e.id));
    const selectedIds = withoutIds(get().selection.selectedIds, removed);
    if (!present) {
      if (selectedIds !== get().selection.selectedIds) set({ selection: { selectedIds } });
      return;
    }
    const remaining = before.filter((e) => !removed.has(e.id));
    set({ elements: detachConnectors(remaining, removed, before), selection: { selectedIds } });
  },

  setZoom(zoom) {
    set({ viewport: { ...get().viewport, zoom: clampZoomFrom(Math.min(get().viewport.zoom, get().zoomFloor()), zoom) } });
  },
  setPan(panX, panY) {
    set({ viewport: { ...get().viewport, panX: clampPan(panX), panY: clampPan(panY) } });
  },
  setView(zoom, panX, panY) {
    const floor = Math.min(get().viewport.zoom, get().zoomFloor());
    set({ viewport: { ...get().viewport, zoom: clampZoomFrom(floor, zoom), panX: clampPan(panX), panY: clampPan(panY) } });
  },
  setCanvasSize(width, height) {
    set({ viewport: { ...get().viewport, canvasWidth: width, canvasHeight: height } });
  },
  zoomIn() {
    set({ viewport: { ...get().viewport, zoom: zoomIn(get().viewport.zoom, get().zoomFloor()) } });
  },
  zoomOut() {
    set({ viewport: { ...get().viewport, zoom: zoomOut(get().viewport.zoom, get().zoomFloor()) } });
  },
  resetViewport() {
    const { elements, viewport } = get();
    set({ viewport: { ...viewport, ...fitOrKeep(boxesOf(elements), viewport) } });
  },
  resetToOrigin() {
    set({ viewport: { ...get().viewport, zoom: 1, panX: 0, panY: 0 } });
  },
  getFitToContentViewport() {
    const { elements, viewport } = get();
    const { canvasWidth: w, canvasHeight: h } = viewport;
    const hit = fits.get(elements);
    if (hit && hit.w === w && hit.h === h) return hit.fit;
    const fit = fitToContent(boxesOf(elements), w, h);
    fits.set(elements, { w, h, fit });
    return fit;
  },
  zoomFloor() {
    return Math.min(MIN_ZOOM, get().getFitToContentViewport()?.zoom ?? MIN_ZOOM);
  },
  setMousePosition(canvasX, canvasY, isInViewport) {
    set({ mouse: { canvasX, canvasY, isInViewport } });
  },

  selectElement(id) {
    const selected = get().selection.selectedIds;
    if (selected.has(id)) return;
    set({ selection: { selectedIds: new Set([...selected, id]) } });
  },
  selectElements(ids) {
    set({ selection: { selectedIds: new Set(ids) } });
  },
  deselectElement(id) {
    set({ selection: { selectedIds: withoutIds(get().selection.selectedIds, new Set([id])) } });
  },
  deselectAll() {
    if (get().selection.selectedIds.size === 0) return;
    set({ selection: { selectedIds: EMPTY_SELECTION } });
  },
  toggleSelection(id) {
    const selected = get().selection.selectedIds;
    if (selected.has(id)) get().deselectElement(id);
    else get().selectElement(id);
  },
  setGridEnabled(enabled) {
    set({ grid: { ...get().grid, enabled } });
  },
  setGridSize(size) {
    set({ grid: { ...get().grid, size } });
  },

  loadBoard(data, access = accessRule(data.board)) {
    const { viewport, currentBoard, boardViewports, boardLoadGeneration } = get();
    const remembered = new Map(boardViewports);
    if (currentBoard) remembered.set(currentBoard.id, { ...viewport, canvasWidth: 0, canvasHeight: 0 });
    const view = remembered.get(data.board.id) ?? data.viewport ?? { zoom: 1, panX: 0, panY: 0 };
    const { elements, keptAside } = loadElements(data.elements);
    set({
      currentBoard: data.board,
      elements,
      keptAsideElements: keptAside.length > 0 ? keptAside : NONE_KEPT_ASIDE,
      boardLoadGeneration: boardLoadGeneration + 1,
      viewport: { zoom: view.zoom, panX: view.panX, panY: view.panY, canvasWidth: viewport.canvasWidth, canvasHeight: viewport.canvasHeight },
      boardViewports: remembered,
      selection: { selectedIds: EMPTY_SELECTION },
      uploadingImages: EMPTY_UPLOADS,
      error: null,
      sharedBoardAccess: access,
      canvasMode: "default",
    });
  },
  clearBoard() {
    const { viewport, boardLoadGeneration } = get();
    set({
      currentBoard: null,
      elements: [],
      keptAsideElements: NONE_KEPT_ASIDE,
      boardLoadGeneration: boardLoadGeneration + 1,
      selection: { selectedIds: EMPTY_SELECTION },
      viewport: { ...viewport, zoom: 1, panX: 0, panY: 0 },
      boardViewports: new Map(),
      uploadingImages: EMPTY_UPLOADS,
      sharedBoardAccess: null,
      canvasMode: "default",
    });
  },

  addUploadingImage(placeholder) {
    const next = new Map(get().uploadingImages);
    next.set(placeholder.id, placeholder);
    set({ uploadingImages: next });
  },
  removeUploadingImage(id) {
    if (!get().uploadingImages.has(id)) return;
    const next = new Map(get().uploadingImages);
    next.delete(id);
    set({ uploadingImages: next });
  },
  clearUploadingImages() {
    set({ uploadingImages: EMPTY_UPLOADS });
  },
  setError(error) {
    set({ error });
  },
  setLoading(isLoading) {
    set({ isLoading });
  },
  setEditingLink(editingLink) {
    set({ editingLink });
  },
  setEditingTitle(editingTitle) {
    set({ editingTitle });
  },
  setEditingTodo(editingTodo) {
    set({ editingTodo });
  },
  setEditTodoContent(editTodoContent) {
    set({ editTodoContent });
  },
  setEditTodoCursorPosition(editTodoCursorPosition) {
    set({ editTodoCursorPosition });
  },
  setFocusedTodoItemIndex(focusedTodoItemIndex) {
    set({ focusedTodoItemIndex });
  },
  setEditingColumn(editingColumn) {
    set({ editingColumn });
  },
  setEditColumnTitle(editColumnTitle) {
    set({ editColumnTitle });
  },
  setSharedBoardAccess(sharedBoardAccess) {
    set({ sharedBoardAccess });
  },
  setCanvasMode(canvasMode) {
    set({ canvasMode });
  },
  toggleCanvasMode() {
    set({ canvasMode: get().canvasMode === "connector-drawing" ? "default" : "connector-drawing" });
  },
  togglePenMode() {
    set({ canvasMode: get().canvasMode === "pen-drawing" ? "default" : "pen-drawing" });
  },
}));

/**
 * Shows a newer copy of the open board (read again after a sync, or sent by
 * the realtime channel): this computer's copy, which the access rule judges
 * like any board opened from the list. Only when the rule knows nothing of
 * it does a shared board keep the access it was opened with.
 */
export function reloadOpenBoard(data: BoardData): void {
  const { currentBoard, sharedBoardAccess } = useBoardStore.getState();
  const kept = currentBoard?.id === data.board.id ? sharedBoardAccess : null;
  const judged = accessRule(data.board);
  useBoardStore.getState().loadBoard(data, judged ?? (kept ? { ...kept, fromCloud: false } : null));
}

/** A board file with sync version `version` is newer than what the editor shows. */
export function isNewerThanLoaded(loaded: ReadonlyMap<string, number>, boardId: string, version: number | undefined | null): boolean {
  if (version == null) return true;
  const recorded = loaded.get(boardId);
  return recorded === undefined || version > recorded;
}

// Element kinds work on the board through this store.
installBoardHost(useBoardStore);
