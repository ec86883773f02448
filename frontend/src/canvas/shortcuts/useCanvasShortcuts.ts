import { useMemo } from "react";
import { useAppStore } from "../../boards/appStore";
import { saveBoardData } from "../../boards/boardSave";
import { useBoardStore } from "../../boards/boardStore";
import { useRenameRequest } from "../../boards/renameRequest";
import { useSettingsStore } from "../../settings/settingsStore";
import { copyToClipboard, cutToClipboard, duplicateSelection, hasClipboardContent, pasteFromClipboard } from "../../elements/clipboard/clipboard";
import { kindOf } from "../../elements/registry";
import type { UndoHistory } from "../../history/history";
import { requestArrange } from "../arrange/arrangeRequests";
import { applyPatches, arrangeableSelection, createElement, deleteSelected, isEditable, selectAll, selectedElements, stack, toggleLock } from "../editorActions";
import { IMAGE_UPLOAD_EVENT } from "../ImageIntake";
import { mirrorHorizontal, mirrorVertical, resetRotation, rotateClockwise, rotateCounterClockwise } from "../transform/rotate";
import { buildShortcuts } from "./table";
import { useShortcuts } from "./useShortcuts";

const board = () => useBoardStore.getState();

/** The canvas's keyboard shortcuts, while a board is open; `menuOpen` holds them back as an open dialog does. */
export function useCanvasShortcuts(history: UndoHistory, menuOpen: boolean, hasBoard: boolean): void {
  const shortcuts = useMemo(() => {
    const ids = () => board().selection.selectedIds;
    return buildShortcuts(
      {
        context: () => {
          const sel = selectedElements();
          return {
            editable: isEditable(),
            selectedCount: sel.length,
            selectedKinds: sel.map((e) => e.type),
            canUndo: history.canUndo(),
            canRedo: history.canRedo(),
            hasElementClipboard: hasClipboardContent(),
            dialogOpen: menuOpen,
            arrangeableSelection: arrangeableSelection(),
          };
        },
        deleteSelected,
        copy: copyToClipboard,
        cut: cutToClipboard,
        paste: () => pasteFromClipboard(),
        duplicate: () => duplicateSelection(),
        deselectAll: () => board().deselectAll(),
        selectAll,
        createNote: () => void createElement("note"),
        createTodo: () => void createElement("todo"),
        createSwatch: () => void createElement("swatch"),
        createColumn: () => void createElement("column"),
        createLink: () => void createElement("link"),
        createGuide: () => void createElement("guide"),
        toggleConnectorMode: () => board().toggleCanvasMode(),
        togglePenMode: () => board().togglePenMode(),
        uploadImage: () => void document.dispatchEvent(new Event(IMAGE_UPLOAD_EVENT)),
        saveBoard: () =>
          saveBoardData().then(
            () => console.info("Board saved"),
            (err) => console.error("Failed to save board", err),
          ),
        resetViewportOrImage: () => {
          // Selected images go back to their own size; without any, the view fits the content.
          const pictures = selectedElements().filter((e) => kindOf(e).resetSize);
          if (pictures.length > 0) for (const p of pictures) kindOf(p).resetSize!(p);
          else board().resetViewport();
        },
        renameBoard: () => {
          const open = board().currentBoard;
          if (open) useRenameRequest.getState().request(open.id);
        },
        undo: () => void history.undo((els) => board().setElements([...els])),
        redo: () => void history.redo((els) => board().setElements([...els])),
        rotateClockwise: () => applyPatches(rotateClockwise(board().elements, ids())),
        rotateCounterClockwise: () => applyPatches(rotateCounterClockwise(board().elements, ids())),
        resetRotation: () => applyPatches(resetRotation(board().elements, ids())),
        mirrorHorizontal: () => applyPatches(mirrorHorizontal(board().elements, ids())),
        mirrorVertical: () => applyPatches(mirrorVertical(board().elements, ids())),
        bringToFront: () => stack("front"),
        sendToBack: () => stack("back"),
        bringForward: () => stack("forward"),
        sendBackward: () => stack("backward"),
        toggleLock: () => toggleLock(),
        toggleGrid: () => {
          const st = useSettingsStore.getState();
          st.setShowGrid(!st.settings.showGrid);
        },
        toggleSidebar: () => useAppStore.getState().toggleSidebar(),
        autoArrange: () => requestArrange({ mode: "auto-arrange", scope: "selection" }),
        spreadOut: () => requestArrange({ mode: "spread", scope: "selection" }),
        shuffleLayout: () => requestArrange({ mode: "auto-arrange", scope: "selection", shuffle: true }),
      },
      { desktop: false },
    );
  }, [history, menuOpen]);
  useShortcuts(hasBoard ? shortcuts : []);
}
