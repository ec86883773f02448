import { useBoard } from "../../host/boardHost";
import { noteContentPatch } from "./note";

export function updateNoteContent(id: string, content: string, title?: string): void {
  const store = useBoard.getState();
  const note = store.elements.find((e) => e.id === id);
  if (!note || note.type !== "note") throw new Error(`Note with id ${id} not found`);
  store.updateElement(id, noteContentPatch(content, title));
}
