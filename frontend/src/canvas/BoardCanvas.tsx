import { useEffect, useRef } from "react";
import { useBoardStore } from "../boards/boardStore";
import type { Rect } from "../geometry/viewport";
import { installElementRenderers } from "../elements/renderers";
import { useArrangeRequests } from "./arrange/arrangeRequests";
import { CanvasOverlays } from "./CanvasOverlays";
import { CanvasSurface, canvasKey } from "./CanvasSurface";
import { useCanvasMenu } from "./menu/useCanvasMenu";
import { useCanvasShortcuts } from "./shortcuts/useCanvasShortcuts";
import { useSelectionToolbar } from "./toolbar/useSelectionToolbar";
import { useCanvasEngine } from "./useCanvasEngine";
import { useCanvasLook } from "./useCanvasLook";
import { useUndoHistory } from "./useUndoHistory";
import { useWheelAndPinch } from "./viewport/useWheelAndPinch";

installElementRenderers();

export { ARRANGE_EVENT, requestArrange } from "./arrange/arrangeRequests";
export { IMAGE_UPLOAD_EVENT } from "./ImageIntake";

export interface BoardCanvasProps {
  /** See-through mode: no background and no grid; the visible parts go to `onSeeThroughRects` after each frame. */
  seeThrough?: boolean;
  onSeeThroughRects?: (rects: Rect[], canvasRect: DOMRect) => void;
}

/**
 * The board canvas: the canvas surface the renderer draws into, the editor
 * that takes its input, and the overlays above it. Everything it draws comes
 * from the stores and the editor at the time of a frame; this component only
 * mounts the parts.
 */
export function BoardCanvas({ seeThrough = false, onSeeThroughRects }: BoardCanvasProps = {}) {
  const containerRef = useRef<HTMLDivElement>(null);
  const { theme, opaque } = useCanvasLook(seeThrough);
  const hasBoard = useBoardStore((s) => s.currentBoard !== null);
  const { menu, openContextMenu, showMenu, closeMenu } = useCanvasMenu();
  const engine = useCanvasEngine(containerRef, { theme, seeThrough, onSeeThroughRects, openContextMenu, showMenu });
  const { requestRender } = engine.renderer;
  useEffect(() => requestRender(), [theme, seeThrough, opaque, requestRender]);
  const history = useUndoHistory();
  useSelectionToolbar();
  useArrangeRequests();
  useWheelAndPinch(engine, canvasKey(opaque));
  useCanvasShortcuts(history, menu !== null, hasBoard);

  return (
    <div
      ref={containerRef}
      className="canvas-container"
      data-testid="board-canvas-area"
      // In see-through mode the area has no colour of its own: it would hide the desktop behind the board.
      style={{ position: "absolute", inset: 0, overflow: "hidden", background: seeThrough ? undefined : "var(--canvas)" }}
    >
      <CanvasSurface engine={engine} opaque={opaque} />
      <CanvasOverlays engine={engine} menu={menu} onCloseMenu={closeMenu} />
    </div>
  );
}
