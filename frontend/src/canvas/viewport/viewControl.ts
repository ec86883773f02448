import { useBoardStore } from "../../boards/boardStore";
import { applyViewportStep, type Point, type ViewState } from "../../geometry/viewport";
import { recordSpan } from "../render/frameProbe";

/** What the working view asks of the canvas's drawing. */
export interface ViewControlHost {
  /** A step moved the view (and zoomed it when `zooming`). */
  markMoving(zooming: boolean): void;
  /** Draws a frame for the moved view. */
  requestViewFrame(): void;
}

const board = () => useBoardStore.getState();

/**
 * The working copy of the view: gestures write here and draw at once; one
 * write-back per animation frame copies it into the store. A change of view
 * from anywhere else (fit, reset, another board) replaces the copy.
 */
export class ViewControl {
  view: ViewState = { ...board().viewport };
  private writeBack: number | null = null;
  private selfWrite = false;

  constructor(private readonly host: ViewControlHost) {}

  /** Pans by a screen delta and zooms by a factor about a point of the canvas. */
  step = (dx: number, dy: number, factor: number, pointer: Point): void => {
    const s = board();
    const next = applyViewportStep(this.view, { width: s.viewport.canvasWidth, height: s.viewport.canvasHeight }, dx, dy, factor, pointer, s.zoomFloor());
    if (!next) return;
    const zooming = next.zoom !== this.view.zoom;
    this.view = next;
    this.host.markMoving(zooming);
    this.host.requestViewFrame();
    if (this.writeBack === null) {
      this.writeBack = requestAnimationFrame(() => {
        this.writeBack = null;
        this.flush();
      });
    }
  };

  /** Writes the working view back to the store at once. */
  flush = (): void => {
    this.cancelWriteBack();
    const s = board();
    const v = this.view;
    this.selfWrite = true;
    const at = performance.now();
    try {
      if (v.zoom !== s.viewport.zoom || v.panX !== s.viewport.panX || v.panY !== s.viewport.panY) s.setView(v.zoom, v.panX, v.panY);
    } finally {
      this.selfWrite = false;
      recordSpan("setView", at);
    }
  };

  /** Follows the store's view for as long as the returned stop is not called. */
  follow(): () => void {
    let lastViewport = board().viewport;
    let lastBoard = board().currentBoard;
    return useBoardStore.subscribe((s) => {
      if (s.viewport === lastViewport && s.currentBoard === lastBoard) return;
      const boardChanged = s.currentBoard !== lastBoard;
      lastViewport = s.viewport;
      lastBoard = s.currentBoard;
      if (!this.selfWrite || boardChanged) {
        this.cancelWriteBack();
        this.view = { zoom: s.viewport.zoom, panX: s.viewport.panX, panY: s.viewport.panY };
      }
    });
  }

  private cancelWriteBack(): void {
    if (this.writeBack !== null) cancelAnimationFrame(this.writeBack);
    this.writeBack = null;
  }
}
