import { useCallback, useState } from "react";
import { useBoardStore } from "../../boards/boardStore";
import type { Element } from "../../model";
import type { Point } from "../../geometry/viewport";
import { arrangeableElements } from "../arrange/layout";
import { requestArrange } from "../arrange/arrangeRequests";
import { isEditable } from "../editorActions";
import { isToolbarMounted } from "../toolbar/Toolbar";
import { TOOLS, triggerTool } from "../toolbar/tools";
import { canvasMenuActions } from "./actions";
import { canvasMenuItems, elementMenuItems, multiSelectionItems, type MenuItem } from "./items";

export interface OpenMenu {
  items: MenuItem[];
  at: Point;
}

/** The items of the context menu of an element (null: of the canvas), as the board stands now. */
function contextMenuItems(target: Element | null, at: Point): MenuItem[] {
  const s = useBoardStore.getState();
  if (target) {
    const sel = s.elements.filter((e) => s.selection.selectedIds.has(e.id));
    const arrange = { arrangeableCount: arrangeableElements(s.elements, s.selection.selectedIds).length };
    return sel.length > 1 ? (isEditable() ? multiSelectionItems(sel, canvasMenuActions, arrange) : []) : elementMenuItems(target, canvasMenuActions, !isEditable(), arrange);
  }
  if (!isToolbarMounted() || (!isEditable() && s.elements.length === 0)) return [];
  return canvasMenuItems({
    editable: isEditable(),
    hasElements: s.elements.length > 0,
    anythingSelected: s.selection.selectedIds.size > 0,
    toggleActive: s.canvasMode !== "default",
    arrangeableCount: arrangeableElements(s.elements, null).length,
    tools: TOOLS.filter((t) => t.id !== "image").map((t) => ({
      label: t.label,
      toggle: t.toggle,
      active: (t.id === "connector" && s.canvasMode === "connector-drawing") || (t.id === "pen" && s.canvasMode === "pen-drawing"),
      run: () => (t.toggle ? triggerTool(t.id) : triggerTool(t.id, at)),
    })),
    arrangeBoard: (req) => requestArrange(req),
    exportBoard: () => triggerTool("export"),
  });
}

/** The canvas's context menu: which one is open, and how the editor opens one. */
export function useCanvasMenu() {
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  /** Opens the menu of an element (null: of the canvas) at a client point; `at` is the board point that creation entries use. */
  const openContextMenu = useCallback((target: Element | null, client: Point, at: Point) => {
    if (!useBoardStore.getState().currentBoard) return;
    const items = contextMenuItems(target, at);
    if (items.length > 0) setMenu({ items, at: client });
  }, []);
  const showMenu = useCallback((items: MenuItem[], at: Point) => setMenu({ items, at }), []);
  const closeMenu = useCallback(() => setMenu(null), []);
  return { menu, openContextMenu, showMenu, closeMenu };
}
