import type { ViewState, Viewport } from "../../geometry/viewport";

/** The last viewport seen per board since the program started; never stored on disk. */
export class ViewportMemory {
  private readonly byBoard = new Map<string, Viewport>();

  remember(boardId: string, vp: Viewport): void {
    this.byBoard.set(boardId, { ...vp, canvasWidth: 0, canvasHeight: 0 });
  }

  /** The viewport for a board being opened; the canvas size stays as it is now. */
  viewportFor(boardId: string, fromFile: ViewState | null | undefined, current: Viewport): Viewport {
    const v = this.byBoard.get(boardId) ?? fromFile ?? { zoom: 1, panX: 0, panY: 0 };
    return { zoom: v.zoom, panX: v.panX, panY: v.panY, canvasWidth: current.canvasWidth, canvasHeight: current.canvasHeight };
  }

  clear(): void {
    this.byBoard.clear();
  }
}
