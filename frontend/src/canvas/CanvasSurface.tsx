import { useCallback, useRef } from "react";
import type { CanvasEngine } from "./useCanvasEngine";

/** Which canvas is on show: a change makes it anew. */
export function canvasKey(opaque: boolean): string {
  return opaque ? "opaque" : "alpha";
}

/** What a canvas made anew takes over from the one it replaces. */
interface Carried {
  width: string;
  height: string;
  cursor: string;
  focused: boolean;
}

/**
 * The canvas element itself, with or without an alpha channel (`opaque`).
 * The first context a canvas gives is the one it keeps, so the canvas is
 * made anew whenever that changes; the new one takes over the old one's
 * size, cursor and focus, and the renderer draws into it.
 */
export function CanvasSurface({ engine, opaque }: { engine: CanvasEngine; opaque: boolean }) {
  const { renderer, editor } = engine;
  const carried = useRef<Carried | null>(null);
  const attachCanvas = useCallback(
    (canvas: HTMLCanvasElement | null) => {
      const old = renderer.canvas();
      if (canvas === null) {
        if (old) carried.current = { width: old.style.width, height: old.style.height, cursor: old.style.cursor, focused: document.activeElement === old };
        renderer.attach(null, null, opaque);
        return;
      }
      // Before anything else asks this canvas for its context (the editor measures text with it).
      const ctx = canvas.getContext("2d", { alpha: !opaque });
      const c = carried.current;
      carried.current = null;
      if (c) {
        canvas.style.width = c.width;
        canvas.style.height = c.height;
        canvas.style.cursor = c.cursor;
      }
      renderer.attach(canvas, ctx, opaque);
      if (c?.focused) canvas.focus();
    },
    [renderer, opaque],
  );
  return (
    <canvas
      key={canvasKey(opaque)}
      ref={attachCanvas}
      data-testid="board-canvas"
      role="application"
      aria-roledescription="canvas workspace"
      aria-label="Mood board canvas for visual organization"
      tabIndex={0}
      style={{ display: "block", touchAction: "none", outline: "none" }}
      onPointerDown={(e) => editor.pointer("down", e)}
      onPointerMove={(e) => editor.pointer("move", e)}
      onPointerUp={(e) => editor.pointer("up", e)}
      onPointerCancel={(e) => editor.pointer("cancel", e)}
      onPointerLeave={(e) => editor.pointerLeave(e.pointerId)}
      onDoubleClick={(e) => editor.doubleClick(e)}
      onContextMenu={(e) => e.preventDefault()}
    />
  );
}
