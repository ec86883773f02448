import type { Element } from "../../model/element";
import { NOTE_PLACEHOLDER } from "../note/note";
import { itemAtHeight } from "../todo/geometry";
import type { BoardPoint, EditingEvent } from "./editingStore";

// Which editor a gesture on an element opens. The pointer router decides when
// a gesture happened; this decides what it means for each kind.

/** The note editor shows the placeholder body as an empty text. */
export const noteEditText = (content: string) => (content === NOTE_PLACEHOLDER ? "" : content);

/**
 * A double-click on an element at board point `at`. Locked elements and
 * read-only boards open nothing here (links are followed by the canvas itself).
 */
export function doubleClickEdit(el: Element, at: BoardPoint, readOnly: boolean): EditingEvent | null {
  if (readOnly || el.locked === true) return null;
  switch (el.type) {
    case "note":
      return { type: "edit-note", id: el.id, content: noteEditText(el.content), at };
    case "todo":
      return { type: "edit-todo", id: el.id, focus: Math.max(0, itemAtHeight(el, at.y)), at };
    case "swatch":
      return { type: "pick-color", id: el.id };
    case "column":
      return at.y <= el.y + 2 * el.titleFontSize ? { type: "edit-column", id: el.id, title: el.title } : null;
    case "guide":
      return { type: "guide-settings", id: el.id };
    default:
      return null;
  }
}

/** A press on the element that was already the only selection, once the click-to-edit delay has run out. */
export function clickToEdit(el: Element, readOnly: boolean): EditingEvent | null {
  if (readOnly || el.locked === true) return null;
  switch (el.type) {
    case "note":
      return { type: "edit-note", id: el.id, content: noteEditText(el.content) };
    case "todo":
      return { type: "edit-todo", id: el.id, focus: 0 };
    case "column":
      return { type: "edit-column", id: el.id, title: el.title };
    default:
      return null;
  }
}

/** What a freshly created element opens: its first to-do item, its column title, its link editor. */
export function creationEdit(el: Element): EditingEvent | null {
  switch (el.type) {
    case "todo":
      return { type: "edit-todo", id: el.id, focus: 0 };
    case "column":
      return { type: "edit-column", id: el.id, title: el.title };
    case "link":
      return { type: "edit-link", id: el.id };
    default:
      return null;
  }
}
