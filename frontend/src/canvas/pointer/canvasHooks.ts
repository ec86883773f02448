import { useBoardStore } from "../../boards/boardStore";
import { getElementAtPosition } from "../selection/hitTest";
import type { MenuItem } from "../../draw/menuItems";
import { containerKinds, kindOf, releaseFromContainers } from "../../elements/registry";
import type { Element } from "../../model/element";
import type { Measure } from "../../elements/note/markup";
import { pickColorOnPress } from "../../elements/swatch/colorPicking";
import { todoItemDrag } from "../../elements/todo/itemDrag";
import { reorderTodoItems } from "../../elements/todo/store";
import { editing, type BoardPoint } from "../../elements/editing/editingStore";
import { clickToEdit, doubleClickEdit } from "../../elements/editing/entry";

// The board canvas hands these the gestures that belong to element editing:
// opening editors, the colour pick, a column's add button and item reorder.

const board = () => useBoardStore.getState();

/** A double-click on an element: records where it landed and opens that kind's editor. */
export function editOnDoubleClick(el: Element, at: BoardPoint, readOnly: boolean): void {
  const event = doubleClickEdit(el, at, readOnly);
  if (event) editing.dispatch(event);
}

/** The click-to-edit delay ran out on the only selected element. */
export function editOnSecondPress(el: Element, readOnly: boolean): void {
  const event = clickToEdit(el, readOnly);
  if (event) editing.dispatch(event);
}

/** The unlocked element whose add button (a column's) lies under the point, topmost first. */
export function plusButtonAt(elements: readonly Element[], p: BoardPoint, zoom: number): Element | null {
  let best: Element | null = null;
  for (const e of elements) {
    if (e.locked === true || !kindOf(e).onAddButton?.(e, p, zoom)) continue;
    if (!best || e.zIndex >= best.zIndex) best = e;
  }
  return best;
}

export interface PressContext {
  canvas: HTMLCanvasElement | null;
  clientX: number;
  clientY: number;
  pointerId: number;
  /** The board point under the pointer. */
  p: BoardPoint;
  zoom: number;
  editable: boolean;
  measure?: Measure;
  openMenu(items: MenuItem[], at: { x: number; y: number }): void;
}

// A press on a column's add button opens its menu only when it is released,
// so the release cannot land on the menu that opened under the pointer.
let pendingAddMenu: { columnId: string; openMenu: PressContext["openMenu"] } | null = null;

function capture(c: PressContext): void {
  try {
    c.canvas?.setPointerCapture(c.pointerId);
  } catch {
    // The pointer may be gone already.
  }
}

/** A primary press on the canvas: true when one of these gestures took it. */
export function pressForEditing(c: PressContext): boolean {
  pendingAddMenu = null;
  if (pickColorOnPress(c.canvas, c.clientX, c.clientY, c.editable)) return true;
  if (!c.editable) return false;
  const elements = board().elements;
  const plus = plusButtonAt(elements, c.p, c.zoom);
  if (plus) {
    pendingAddMenu = { columnId: plus.id, openMenu: c.openMenu };
    // The release comes back here even when it lands off the canvas.
    capture(c);
    return true;
  }
  const under = getElementAtPosition(elements, c.p, c.zoom);
  if (under && containerKinds().some((k) => k.container.onReleaseBadge(under, c.p, c.zoom))) {
    const patches = releaseFromContainers([under.id], board().elements);
    if (patches.size > 0) board().updateElements(patches);
    return true;
  }
  // The kind's own presses: a to-do's item grip and checkboxes.
  const press = under && under.locked !== true ? kindOf(under).press : undefined;
  return press?.(under!, { elements, p: c.p, zoom: c.zoom, editable: c.editable, measure: c.measure, clientY: c.clientY, capture: () => capture(c) }) === true;
}

/** Pointer moves while an item is being dragged; false when no item drag runs. */
export function moveForEditing(clientY: number, zoom: number): boolean {
  if (!todoItemDrag.isDragging()) return false;
  todoItemDrag.move(clientY, zoom);
  return true;
}

/**
 * The release of a press these gestures took: an add button opens its menu at
 * the pointer, an item drag writes the move. False when none of them ran.
 */
export function releaseForEditing(cancelled: boolean, at?: { x: number; y: number }): boolean {
  const add = pendingAddMenu;
  pendingAddMenu = null;
  if (add) {
    const column = board().elements.find((e) => e.id === add.columnId);
    const menu = column && column.locked !== true ? kindOf(column).addMenu : undefined;
    if (!cancelled && at && menu) add.openMenu(menu(column!), at);
    return true;
  }
  if (!todoItemDrag.isDragging()) return false;
  if (cancelled) {
    todoItemDrag.cancel();
    return true;
  }
  const move = todoItemDrag.end();
  if (move) reorderTodoItems(move.todoId, move.from, move.to);
  return true;
}
