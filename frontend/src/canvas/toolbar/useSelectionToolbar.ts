import { useEffect } from "react";
import { useBoardStore } from "../../boards/boardStore";
import { hidesSelectionActions, useEditingStore } from "../../elements/editing/editingStore";
import { arrangeableElements } from "../arrange/layout";
import { isEditable } from "../editorActions";
import { canvasMenuActions } from "../menu/actions";
import { selectionItems, useSelectionToolbarStore } from "./selectionStore";

const board = () => useBoardStore.getState();

/** The selection toolbar follows the selection while the canvas is mounted; nothing while read-only. */
export function useSelectionToolbar(): void {
  useEffect(() => {
    const fill = () => {
      const s = board();
      const sel = s.elements.filter((e) => s.selection.selectedIds.has(e.id));
      const items =
        !isEditable() || sel.length === 0 || hidesSelectionActions(useEditingStore.getState())
          ? []
          : selectionItems(sel, canvasMenuActions, { arrangeableCount: arrangeableElements(s.elements, s.selection.selectedIds).length });
      useSelectionToolbarStore.getState().setItems(items);
    };
    fill();
    let last = { elements: board().elements, selected: board().selection.selectedIds, access: board().sharedBoardAccess };
    const unsub = useBoardStore.subscribe((s) => {
      if (s.elements === last.elements && s.selection.selectedIds === last.selected && s.sharedBoardAccess === last.access) return;
      last = { elements: s.elements, selected: s.selection.selectedIds, access: s.sharedBoardAccess };
      fill();
    });
    // An editor or the crop editor opening or closing changes what the toolbar may offer.
    let hidden = hidesSelectionActions(useEditingStore.getState());
    const unsubEditing = useEditingStore.subscribe((e) => {
      if (hidesSelectionActions(e) === hidden) return;
      hidden = !hidden;
      fill();
    });
    return () => {
      unsub();
      unsubEditing();
      useSelectionToolbarStore.getState().setItems([]);
    };
  }, []);
}
