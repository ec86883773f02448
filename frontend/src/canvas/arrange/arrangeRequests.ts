import { useEffect } from "react";
import { useBoardStore } from "../../boards/boardStore";
import { arrangeSelection, isEditable } from "../editorActions";
import { parseLayoutRequest, type LayoutRequest } from "./layout";

export const ARRANGE_EVENT = "quenza:arrange";

/** Asks the mounted board canvas to run a layout. */
export function requestArrange(request: LayoutRequest | string): void {
  document.dispatchEvent(new CustomEvent(ARRANGE_EVENT, { detail: request }));
}

/** Runs the layouts that menus, the toolbar and shortcuts ask for, while the canvas is mounted and the board editable. */
export function useArrangeRequests(): void {
  useEffect(() => {
    const onArrange = (e: Event) => {
      const req = parseLayoutRequest((e as CustomEvent).detail);
      if (!req || !isEditable() || useBoardStore.getState().canvasMode !== "default") return;
      arrangeSelection(req);
    };
    document.addEventListener(ARRANGE_EVENT, onArrange);
    return () => document.removeEventListener(ARRANGE_EVENT, onArrange);
  }, []);
}
