import { useBoard } from "../../host/boardHost";
import { emitAppEvent } from "../../events/appEventBus";
import { notifications } from "../../notifications/notifications";
import { DEFAULT_NOTE_COLOR, DEFAULT_TODO_COLOR } from "../../settings/palette";
import { useSettingsStore } from "../../settings/settingsStore";
import { editing } from "../editing/editingStore";
import { newElementId, nextZIndex, type Element } from "../../model/element";
import { NOTE_PLACEHOLDER } from "../note/note";
import { clampText, TITLE_LIMIT } from "../../model/text";
import { innerWidth, MIN_CONTENT_HEIGHT, planColumnDrop, ROW_GAP } from "./layout";
import type { ColumnElement } from "../../model/column";

// The column's own commands: its title, and the "+" button that adds a note,
// to-do, link or images at the foot of its content.

export const PLUS_RADIUS_PX = 16;
// A filled column never puts a new child higher than 52 below its top, 8 under the header band.
const FIRST_CHILD_TOP = 52;
export const PLUS_ABOVE_BOTTOM = 12;
export const PLUS_ICON_PX = 12;
export const VIEW_ONLY_ADD_NOTICE = {
  title: "View-Only Board",
  message: "You have view-only access to this shared board, so nothing was added. Ask the board owner for edit access.",
};
export const VIEW_ONLY_IMAGES_NOTICE = {
  title: "View-Only Board",
  message: "You have view-only access to this shared board, so the selected images were not added. Ask the board owner for edit access.",
};
/** Asks whoever imports images to pick files and place them at `detail.position`. */
export const PICK_IMAGES_EVENT = "quenza:trigger-image-upload";

const board = () => useBoard.getState();
const column = (id: string) => {
  const el = board().elements.find((e) => e.id === id);
  return el && el.type === "column" ? el : undefined;
};
const readOnly = () => {
  const s = board();
  return s.currentBoard === null || s.sharedBoardAccess?.readOnly === true;
};

export function updateColumnTitle(id: string, title: string): void {
  const c = column(id);
  const next = clampText(title, TITLE_LIMIT);
  if (c && c.title !== next) board().updateElement(id, { title: next });
}

export function getPlusButtonPosition(c: Pick<ColumnElement, "x" | "y" | "width" | "height" | "padding">): { x: number; y: number } {
  return { x: c.x + c.width / 2, y: c.y + c.height - c.padding - PLUS_ABOVE_BOTTOM };
}

/** A press within 16 screen pixels of the button's centre. */
export function isClickOnPlusButton(c: Pick<ColumnElement, "x" | "y" | "width" | "height" | "padding">, x: number, y: number, zoom: number): boolean {
  const p = getPlusButtonPosition(c);
  return Math.hypot(x - p.x, y - p.y) <= PLUS_RADIUS_PX / zoom;
}

/** Where a new child goes: 8 below the lowest child, never above y + 52 (y + 44 in an empty column). */
export function contentBottom(c: ColumnElement, elements: readonly Element[]): number {
  const byId = new Map(elements.map((e) => [e.id, e]));
  const kids = c.children.map((id) => byId.get(id)).filter((e): e is Element => !!e);
  if (kids.length === 0) return c.y + MIN_CONTENT_HEIGHT;
  const lowest = Math.max(...kids.map((k) => k.y + k.height));
  return Math.max(lowest + ROW_GAP, c.y + FIRST_CHILD_TOP);
}

type ChildKind = "note" | "todo" | "link";

/** The new child's record and the column's patch; pure, so the placement rules can be checked alone. */
export function planColumnChild(c: ColumnElement, kind: ChildKind, elements: readonly Element[], colors: { note: string; todo: string }, id = newElementId(), itemId = newElementId()) {
  const top = contentBottom(c, elements);
  const height = kind === "todo" ? 48 : 100;
  const base = { id, x: c.x + c.padding, y: top, width: innerWidth(c), height, rotation: 0, zIndex: nextZIndex(elements) };
  let child: Record<string, unknown>;
  if (kind === "note") child = { ...base, type: "note", title: "", content: NOTE_PLACEHOLDER, color: colors.note, colorSlotIndex: 0 };
  else if (kind === "todo") child = { ...base, type: "todo", items: [{ id: itemId, text: "", completed: false }], color: colors.todo, colorSlotIndex: 0 };
  else child = { ...base, type: "link", linkType: "board", label: "New Link" };
  const needed = top + height + c.padding - c.y;
  const columnPatch: Record<string, unknown> = { children: [...c.children, id] };
  if (needed > c.height) columnPatch.height = needed;
  return { child, columnPatch };
}

function defaultColors() {
  const settings = useSettingsStore.getState().settings;
  const own = board().currentBoard?.settings;
  return {
    note: own?.defaultNoteColor || settings.defaultNoteColor || DEFAULT_NOTE_COLOR,
    todo: own?.defaultTodoColor || settings.defaultTodoColor || DEFAULT_TODO_COLOR,
  };
}

function addChild(columnId: string, kind: ChildKind): string | null {
  if (readOnly()) {
    notifications.warning(VIEW_ONLY_ADD_NOTICE.title, VIEW_ONLY_ADD_NOTICE.message);
    return null;
  }
  const c = column(columnId);
  if (!c || c.locked === true) return null;
  const { child, columnPatch } = planColumnChild(c, kind, board().elements, defaultColors());
  board().addElement(child);
  board().updateElement(columnId, columnPatch);
  const id = child.id as string;
  board().selectElements([id]);
  if (kind === "note") {
    emitAppEvent({ type: "note.created" });
    editing.dispatch({ type: "edit-note", id, content: "" });
  } else if (kind === "todo") editing.dispatch({ type: "edit-todo", id, focus: 0 });
  else editing.dispatch({ type: "edit-link", id });
  return id;
}

export const addNoteToColumn = (columnId: string) => addChild(columnId, "note");
export const addTodoToColumn = (columnId: string) => addChild(columnId, "todo");
export const addLinkToColumn = (columnId: string) => addChild(columnId, "link");

/** "Image" in the add menu: the picked files are imported at the foot of the content, not made children. */
export function addImagesToColumn(columnId: string): void {
  if (readOnly()) {
    notifications.warning(VIEW_ONLY_IMAGES_NOTICE.title, VIEW_ONLY_IMAGES_NOTICE.message);
    return;
  }
  const c = column(columnId);
  if (!c) return;
  const position = { x: c.x + c.padding, y: contentBottom(c, board().elements) };
  document.dispatchEvent(new CustomEvent(PICK_IMAGES_EVENT, { detail: { position } }));
}

export function columnAddMenu(columnId: string): { label: string; action: () => void }[] {
  return [
    { label: "Note", action: () => void addNoteToColumn(columnId) },
    { label: "Todo", action: () => void addTodoToColumn(columnId) },
    { label: "Link", action: () => void addLinkToColumn(columnId) },
    { label: "Image", action: () => addImagesToColumn(columnId) },
  ];
}

/** The detach badge: the element leaves its column where it stands, and the column closes up. */
export function detachFromColumn(id: string): void {
  const patches = planColumnDrop([id], null, board().elements);
  if (patches.size > 0) board().updateElements(patches);
}
