// The requests that open, fill and close the board's editors. Element kinds
// answer gestures with them (`ElementKind.doubleClickEdit`, ...) and the
// editing store (`elements/editing/editingStore.ts`) carries them out.

export interface BoardPoint {
  x: number;
  y: number;
}

export type EditorKind = "note" | "todo" | "column" | "link" | "title" | "picking" | "hex" | "crop" | "guide";

export type EditingEvent =
  | { type: "edit-note"; id: string; content: string; at?: BoardPoint }
  | { type: "edit-todo"; id: string; focus: number; at?: BoardPoint }
  | { type: "edit-column"; id: string; title: string }
  | { type: "edit-link"; id: string }
  | { type: "edit-title"; id: string }
  | { type: "pick-color"; id: string }
  | { type: "edit-hex"; id: string; color: string }
  | { type: "crop"; id: string }
  | { type: "guide-settings"; id: string }
  | { type: "type-note"; content: string }
  | { type: "type-column"; title: string }
  | { type: "focus-todo-item"; index: number }
  /** Closes whatever edits `id` (or anything, without an id) of the named kind. */
  | { type: "close"; what: EditorKind; id?: string }
  | { type: "close-all" };
