import { registerKindDecoration, registerKindRenderer } from "../../draw/kinds";
import { useEditingStore } from "../editing/editingStore";
import type { ColumnElement } from "../../model";
import { drawColumn, drawPlusButton } from "./draw";
import { getPlusButtonPosition, isClickOnPlusButton } from "./operations";

export function installColumnRenderer(): void {
  registerKindRenderer("column", (d) => {
    if (d.element.type !== "column") return;
    drawColumn(d.ctx, d.element, d.zoom, d.theme, useEditingStore.getState().editingColumn === d.element.id);
  });
  // The plus button lies over everything, with the frame's other decorations.
  registerKindDecoration("column", (d) => {
    if (d.element.type !== "column") return;
    const c = d.element;
    const hover = columnHover(c, d.pointer, d.readOnly, d.zoom);
    if (hover === null) return;
    if (d.selected || hover !== "away") drawPlusButton(d.ctx, getPlusButtonPosition(c), d.zoom, d.theme, hover === "button", d.colors.primary);
  });
}

/**
 * Where the pointer is for a column's plus button: null when the button is
 * never shown (locked column, read-only board or none), "button" on it,
 * "inside" over the column, "away" elsewhere or off the canvas.
 */
export function columnHover(c: ColumnElement, pointer: { x: number; y: number } | null, readOnly: boolean, zoom: number): "button" | "inside" | "away" | null {
  if (c.locked === true || readOnly) return null;
  if (!pointer) return "away";
  if (isClickOnPlusButton(c, pointer.x, pointer.y, zoom)) return "button";
  return pointer.x >= c.x && pointer.x <= c.x + c.width && pointer.y >= c.y && pointer.y <= c.y + c.height ? "inside" : "away";
}
