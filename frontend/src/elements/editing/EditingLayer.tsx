import { useEffect } from "react";
import { useBoard } from "../../host/boardHost";
import { ColumnTitleEditor } from "../column/ColumnTitleEditor";
import { CropEditorHost } from "../image/CropEditorHost";
import { NoteEditor } from "../note/NoteEditor";
import { HexColorDialog } from "../swatch/HexColorDialog";
import { TitleDialog } from "../swatch/TitleDialog";
import { TodoEditor } from "../todo/TodoEditor";
import { editing } from "./editingStore";
import { installEditingMenus } from "./menuEntries";

installEditingMenus();

/** Every in-place editor and editing dialog of the open board. */
export function EditingLayer() {
  // Another board (or none) ends every editor of the old one.
  useEffect(() => {
    let last = useBoard.getState().boardLoadGeneration;
    return useBoard.subscribe((s) => {
      if (s.boardLoadGeneration === last) return;
      last = s.boardLoadGeneration;
      editing.dispatch({ type: "close-all" });
    });
  }, []);

  // Escape ends colour picking without a change.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && editing.state().colorPickingTarget !== null) editing.dispatch({ type: "close", what: "picking" });
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  useEffect(() => () => editing.dispatch({ type: "close-all" }), []);

  return (
    <>
      <NoteEditor />
      <TodoEditor />
      <ColumnTitleEditor />
      <TitleDialog />
      <HexColorDialog />
      <CropEditorHost />
    </>
  );
}
