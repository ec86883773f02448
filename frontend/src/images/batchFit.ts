import { createBridgedLogger } from "../logging/logger";

const logger = createBridgedLogger({ module: "imageImport" });

export interface FitStore {
  getState(): {
    elements: readonly unknown[];
    currentBoard: { id: string } | null;
    viewport: { zoom: number; panX: number; panY: number };
    getFitToContentViewport(): { zoom: number; panX: number; panY: number } | null;
    setZoom(zoom: number): void;
    setPan(panX: number, panY: number): void;
  };
}

/**
 * Remembers the board before a batch; afterwards, when several images landed
 * on what was an empty board and the user has not moved the view meanwhile,
 * the view is fitted to them.
 */
export function snapshotForBatchFit(store: FitStore): (added: number) => void {
  let before: { count: number; boardId: string | null; zoom: number; panX: number; panY: number } | null = null;
  try {
    const state = store.getState();
    before = { count: state.elements.length, boardId: state.currentBoard?.id ?? null, ...state.viewport };
  } catch (error) {
    logger.warn("Could not take the view before an import", String(error));
  }
  return (added) => {
    if (before === null) return;
    try {
      const state = store.getState();
      const { zoom, panX, panY } = state.viewport;
      const unchanged = zoom === before.zoom && panX === before.panX && panY === before.panY;
      if (before.count !== 0 || added < 2 || state.currentBoard?.id !== before.boardId || state.elements.length === 0 || !unchanged) return;
      const fit = state.getFitToContentViewport();
      if (!fit) return;
      state.setZoom(fit.zoom);
      state.setPan(fit.panX, fit.panY);
    } catch (error) {
      logger.warn("Could not fit the view after an import", String(error));
    }
  };
}
