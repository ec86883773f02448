import { useBoardStore } from "../../boards/boardStore";
import { noteContentPatch } from "./note";

export function updateNoteContent(id: string, content: string, title?: string): void {
  const store = useBoardStore.getState();
  const note = store.elements.find((e) => e.id === id);
  if (!note || note.type !== "note") throw new Error(`Note with id ${id} not found`);
  store.updateElement(id, noteContentPatch(content, title));
}
