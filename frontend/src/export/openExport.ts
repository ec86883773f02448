import { useEffect } from "react";
import { useDialogStore } from "../ui/dialogStore";
import { useBoardStore } from "../boards/boardStore";
import { parseToolRequest, TOOLBAR_TOOL_EVENT } from "../canvas/toolbar/tools";

/** Export needs an open board with something on it. */
export function canExport(): boolean {
  const { currentBoard, elements } = useBoardStore.getState();
  return currentBoard !== null && elements.length > 0;
}

export function openExportDialog(): void {
  if (canExport()) useDialogStore.getState().show({ kind: "export" });
}

/** The toolbar's export request (the canvas menu's "Export" sends it too) opens the dialog. */
export function useExportRequests(): void {
  useEffect(() => {
    const onTool = (event: Event) => {
      if (parseToolRequest((event as CustomEvent).detail)?.toolId === "export") openExportDialog();
    };
    document.addEventListener(TOOLBAR_TOOL_EVENT, onTool);
    return () => document.removeEventListener(TOOLBAR_TOOL_EVENT, onTool);
  }, []);
}
