import { useEffect } from "react";
import { useSettingsStore } from "../../settings/settingsStore";
import { readWheelMode, wheelStep } from "../../geometry/viewport";
import type { CanvasEngine } from "../useCanvasEngine";
import { GestureScale } from "./pinch";

/**
 * The wheel (non-passive, so the page never scrolls), WebKit's pinch
 * gestures and the editor's own listeners on the canvas on show; a canvas
 * made anew (`canvasKey` changes) hears the same.
 */
export function useWheelAndPinch({ renderer, view, editor }: CanvasEngine, canvasKey: string): void {
  useEffect(() => {
    const canvas = renderer.canvas()!;
    const rect = () => renderer.canvas()?.getBoundingClientRect() ?? new DOMRect(0, 0, 0, 0);
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const mode = readWheelMode(useSettingsStore.getState().settings.wheelMode);
      const st = wheelStep(e, mode);
      if (!st) return;
      const r = rect();
      view.step(st.dx, st.dy, st.factor, { x: e.clientX - r.left, y: e.clientY - r.top });
    };
    // WebKit's own pinch gestures report a running scale; each change applies its ratio.
    const gesture = new GestureScale();
    const onGestureStart = (e: Event) => {
      e.preventDefault();
      gesture.start();
    };
    const onGestureChange = (e: Event) => {
      e.preventDefault();
      if (editor.hasPinch()) return;
      const g = e as Event & { scale?: number; clientX?: number; clientY?: number };
      const f = gesture.change(Number(g.scale));
      if (f === null) return;
      const r = rect();
      const at = Number.isFinite(g.clientX) && Number.isFinite(g.clientY) ? { x: g.clientX! - r.left, y: g.clientY! - r.top } : { x: r.width / 2, y: r.height / 2 };
      view.step(0, 0, f, at);
    };
    canvas.addEventListener("gesturestart", onGestureStart, { passive: false });
    canvas.addEventListener("gesturechange", onGestureChange, { passive: false });
    canvas.addEventListener("gestureend", onGestureStart, { passive: false });
    canvas.addEventListener("wheel", onWheel, { passive: false });
    const detachEditor = editor.attach(canvas);
    return () => {
      detachEditor();
      canvas.removeEventListener("wheel", onWheel);
      canvas.removeEventListener("gesturestart", onGestureStart);
      canvas.removeEventListener("gesturechange", onGestureChange);
      canvas.removeEventListener("gestureend", onGestureStart);
    };
  }, [renderer, view, editor, canvasKey]);
}
