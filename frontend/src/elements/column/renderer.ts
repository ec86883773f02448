import { registerKindRenderer } from "../../canvas/render/kinds";
import { useBoardStore } from "../../boards/boardStore";
import { useEditingStore } from "../editing/editingStore";
import { drawColumn, drawPlusButton } from "./draw";
import { getPlusButtonPosition, isClickOnPlusButton } from "./operations";

export function installColumnRenderer(): void {
  registerKindRenderer("column", (d) => {
    if (d.element.type !== "column") return;
    const c = d.element;
    drawColumn(d.ctx, c, d.zoom, d.theme, useEditingStore.getState().editingColumn === c.id);
    const s = useBoardStore.getState();
    if (c.locked === true || s.currentBoard === null || s.sharedBoardAccess?.readOnly) return;
    const { canvasX, canvasY, isInViewport } = s.mouse;
    const inside = isInViewport && canvasX >= c.x && canvasX <= c.x + c.width && canvasY >= c.y && canvasY <= c.y + c.height;
    const onButton = isInViewport && isClickOnPlusButton(c, canvasX, canvasY, d.zoom);
    if (d.selected || inside || onButton) drawPlusButton(d.ctx, getPlusButtonPosition(c), d.zoom, d.theme, onButton, d.colors.primary);
  });
}
