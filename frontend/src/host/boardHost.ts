import type { Viewport } from "../geometry/viewport";
import type { Element, ElementPatch } from "../model";
import type { Board } from "../storage/types";

// The open board as element kinds see it. Kinds read and change the board
// only through this interface; the board store implements it and installs
// itself when it is made (boards/boardStore.ts), so kinds never import it.

export type CanvasMode = "default" | "connector-drawing" | "pen-drawing";

export interface KindBoardState {
  readonly currentBoard: Board | null;
  readonly elements: readonly Element[];
  /** Incremented by every board load and every clear. */
  readonly boardLoadGeneration: number;
  readonly viewport: Viewport;
  readonly selection: { readonly selectedIds: ReadonlySet<string> };
  readonly grid: { readonly enabled: boolean; readonly size: number };
  readonly sharedBoardAccess: { readonly readOnly: boolean } | null;
  readonly canvasMode: CanvasMode;
  addElement(element: unknown): void;
  updateElement(id: string, changes: ElementPatch): void;
  updateElements(changes: ReadonlyMap<string, ElementPatch> | Record<string, ElementPatch>): void;
  deleteElement(id: string): void;
  deleteElements(ids: Iterable<string>): void;
  selectElements(ids: Iterable<string>): void;
  deselectAll(): void;
  setCanvasMode(mode: CanvasMode): void;
}

/** A store of the board: a React hook over a selection of it, its state now, and its changes. */
export interface BoardHost {
  <T>(selector: (s: KindBoardState) => T): T;
  getState(): KindBoardState;
  subscribe(listener: (s: KindBoardState, prev: KindBoardState) => void): () => void;
}

let installed: BoardHost | null = null;

/** Makes `host` the board every kind works on. */
export function installBoardHost(host: BoardHost): void {
  installed = host;
}

function host(): BoardHost {
  if (!installed) throw new Error("No board is installed for the element kinds");
  return installed;
}

/** The installed board, used as a hook (`useBoard((s) => s.viewport)`) or read (`useBoard.getState()`). */
export const useBoard: BoardHost = Object.assign(<T,>(selector: (s: KindBoardState) => T): T => host()(selector), {
  getState: (): KindBoardState => host().getState(),
  subscribe: (listener: (s: KindBoardState, prev: KindBoardState) => void) => host().subscribe(listener),
});
