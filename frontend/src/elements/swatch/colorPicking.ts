import { useBoard } from "../../host/boardHost";
import { editing } from "../editing/editingStore";
import { updateSwatchColor } from "./operations";

// Picking a swatch's colour from whatever the canvas shows under the pointer.

const hex2 = (v: number) => Math.max(0, Math.min(255, Math.round(v))).toString(16).padStart(2, "0");

/** The canvas pixel under a client point as #rrggbb; "#000000" when the canvas can't be read. */
export function canvasColorAt(canvas: HTMLCanvasElement, clientX: number, clientY: number): string {
  try {
    const box = canvas.getBoundingClientRect();
    const sx = box.width > 0 ? canvas.width / box.width : 1;
    const sy = box.height > 0 ? canvas.height / box.height : 1;
    const x = Math.floor((clientX - box.left) * sx);
    const y = Math.floor((clientY - box.top) * sy);
    const data = canvas.getContext("2d")?.getImageData(x, y, 1, 1).data;
    if (!data || data.length < 3) return "#000000";
    return `#${hex2(data[0])}${hex2(data[1])}${hex2(data[2])}`;
  } catch {
    return "#000000";
  }
}

/** A primary press while a swatch waits for its colour: answers whether the press was taken. */
export function pickColorOnPress(canvas: HTMLCanvasElement | null, clientX: number, clientY: number, editable: boolean): boolean {
  const target = editing.state().colorPickingTarget;
  if (target === null || !editable || !canvas) return false;
  const color = canvasColorAt(canvas, clientX, clientY);
  try {
    updateSwatchColor(target, color);
  } catch (error) {
    console.error("[colorPicking] The swatch is gone", error);
  }
  editing.dispatch({ type: "close", what: "picking" });
  useBoard.getState().deselectAll();
  return true;
}
