import { registerKindRenderer } from "../../canvas/render/kinds";
import { useBoardStore } from "../../boards/boardStore";
import { useEditingStore } from "../editing/editingStore";
import { drawColumn, drawPlusButton } from "./draw";
import { getPlusButtonPosition, isClickOnPlusButton } from "./operations";
import type { ColumnElement } from "..";
import type { PointerScene } from "../pointerScene";

export function installColumnRenderer(): void {
  registerKindRenderer("column", (d) => {
    if (d.element.type !== "column") return;
    const c = d.element;
    drawColumn(d.ctx, c, d.zoom, d.theme, useEditingStore.getState().editingColumn === c.id);
    const hover = columnHover(c, useBoardStore.getState(), d.zoom);
    if (hover === null) return;
    if (d.selected || hover !== "away") drawPlusButton(d.ctx, getPlusButtonPosition(c), d.zoom, d.theme, hover === "button", d.colors.primary);
  });
}

/**
 * Where the pointer is for a column's plus button: null when the button is
 * never shown (locked column, no board, read-only board), "button" on it,
 * "inside" over the column, "away" elsewhere.
 */
export function columnHover(c: ColumnElement, s: PointerScene, zoom: number): "button" | "inside" | "away" | null {
  if (c.locked === true || s.currentBoard === null || s.sharedBoardAccess?.readOnly) return null;
  const { canvasX, canvasY, isInViewport } = s.mouse;
  if (!isInViewport) return "away";
  if (isClickOnPlusButton(c, canvasX, canvasY, zoom)) return "button";
  return canvasX >= c.x && canvasX <= c.x + c.width && canvasY >= c.y && canvasY <= c.y + c.height ? "inside" : "away";
}
