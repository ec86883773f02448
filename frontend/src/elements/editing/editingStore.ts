import { create } from "zustand";
import type { BoardPoint, EditingEvent, EditorKind } from "../../draw/editEvents";

// What is being edited on the open board. One board editor at a time: opening
// any editor or dialog replaces whatever was open, so two editors can never
// write the same element from two copies.

export type { BoardPoint, EditingEvent, EditorKind } from "../../draw/editEvents";

export interface EditingState {
  /** The note whose body is in the note editor, and the text being typed. */
  editingNote: string | null;
  editContent: string;
  /** The to-do in the item editor and the index of its focused item. */
  editingTodo: string | null;
  focusedTodoItemIndex: number;
  /** The column whose title is in the title field, and the typed title. */
  editingColumn: string | null;
  editColumnTitle: string;
  editingLink: string | null;
  /** The image, to-do or swatch in the title dialog. */
  editingTitle: string | null;
  /** The swatch waiting for the next press on the canvas to pick its colour. */
  colorPickingTarget: string | null;
  hexColorEditTarget: { swatchId: string; color: string } | null;
  /** Where the last double-click on an element landed, so the caret can go there. */
  editClickCanvasPos: BoardPoint | null;
  cropTarget: string | null;
  guideSettingsTarget: string | null;
}

export const IDLE: EditingState = Object.freeze({
  editingNote: null,
  editContent: "",
  editingTodo: null,
  focusedTodoItemIndex: 0,
  editingColumn: null,
  editColumnTitle: "",
  editingLink: null,
  editingTitle: null,
  colorPickingTarget: null,
  hexColorEditTarget: null,
  editClickCanvasPos: null,
  cropTarget: null,
  guideSettingsTarget: null,
});

const KIND_FIELD: Record<EditorKind, (s: EditingState) => string | null> = {
  note: (s) => s.editingNote,
  todo: (s) => s.editingTodo,
  column: (s) => s.editingColumn,
  link: (s) => s.editingLink,
  title: (s) => s.editingTitle,
  picking: (s) => s.colorPickingTarget,
  hex: (s) => s.hexColorEditTarget?.swatchId ?? null,
  crop: (s) => s.cropTarget,
  guide: (s) => s.guideSettingsTarget,
};

/** The next editing state; the same object when nothing changes. */
export function nextEditingState(s: EditingState, e: EditingEvent): EditingState {
  switch (e.type) {
    case "edit-note":
      return { ...IDLE, editingNote: e.id, editContent: e.content, editClickCanvasPos: e.at ?? null };
    case "edit-todo":
      return { ...IDLE, editingTodo: e.id, focusedTodoItemIndex: Math.max(0, e.focus), editClickCanvasPos: e.at ?? null };
    case "edit-column":
      return { ...IDLE, editingColumn: e.id, editColumnTitle: e.title };
    case "edit-link":
      return { ...IDLE, editingLink: e.id };
    case "edit-title":
      return { ...IDLE, editingTitle: e.id };
    case "pick-color":
      return { ...IDLE, colorPickingTarget: e.id };
    case "edit-hex":
      return { ...IDLE, hexColorEditTarget: { swatchId: e.id, color: e.color } };
    case "crop":
      return { ...IDLE, cropTarget: e.id };
    case "guide-settings":
      return { ...IDLE, guideSettingsTarget: e.id };
    case "type-note":
      return s.editingNote === null || s.editContent === e.content ? s : { ...s, editContent: e.content };
    case "type-column":
      return s.editingColumn === null || s.editColumnTitle === e.title ? s : { ...s, editColumnTitle: e.title };
    case "focus-todo-item":
      return s.editingTodo === null || s.focusedTodoItemIndex === e.index ? s : { ...s, focusedTodoItemIndex: Math.max(0, e.index) };
    case "close": {
      const open = KIND_FIELD[e.what](s);
      // A late close from an editor that has already been replaced leaves the newer one alone.
      if (open === null || (e.id !== undefined && open !== e.id)) return s;
      return IDLE;
    }
    case "close-all":
      return isIdle(s) ? s : IDLE;
  }
}

export function isIdle(s: EditingState): boolean {
  return (Object.keys(KIND_FIELD) as EditorKind[]).every((k) => KIND_FIELD[k](s) === null);
}

/** A note, to-do, column title, link or title is being edited. */
export const isEditing = (s: EditingState): boolean =>
  s.editingNote !== null || s.editingTodo !== null || s.editingColumn !== null || s.editingLink !== null || s.editingTitle !== null;

/** While these are open the selection toolbar offers no element actions. */
export const hidesSelectionActions = (s: EditingState): boolean =>
  s.editingNote !== null || s.editingTodo !== null || s.editingColumn !== null || s.cropTarget !== null;

/** While these are open the Space key types a blank instead of panning. */
export const ownsSpaceKey = (s: EditingState): boolean =>
  s.editingNote !== null || s.editingTodo !== null || s.editingColumn !== null || s.editingLink !== null;

export interface EditingStore extends EditingState {
  dispatch(event: EditingEvent): void;
}

export const useEditingStore = create<EditingStore>()((set, get) => ({
  ...IDLE,
  dispatch(event) {
    const before = get();
    const next = nextEditingState(before, event);
    if (next !== before) set({ ...next });
  },
}));

export const editing = {
  state: (): EditingState => useEditingStore.getState(),
  dispatch: (event: EditingEvent): void => useEditingStore.getState().dispatch(event),
};
