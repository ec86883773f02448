import { useBoardStore } from "../../boards/boardStore";
import { getElementAtPosition } from "../selection/hitTest";
import type { MenuItem } from "../../draw/menuItems";
import { isClickOnDetachHandle } from "../../elements/column/detach";
import { columnAddMenu, detachFromColumn, isClickOnPlusButton } from "../../elements/column/operations";
import type { ColumnElement } from "../../model/column";
import type { Element } from "../../model/element";
import type { Measure } from "../../elements/note/markup";
import { pickColorOnPress } from "../../elements/swatch/colorPicking";
import { gripAt } from "../../elements/todo/geometry";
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

/** The unlocked column whose add button lies under the point, topmost first. */
export function plusButtonAt(elements: readonly Element[], p: BoardPoint, zoom: number): ColumnElement | null {
  let best: ColumnElement | null = null;
  for (const e of elements) {
    if (e.type !== "column" || e.locked === true || !isClickOnPlusButton(e, p.x, p.y, zoom)) continue;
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
  if (under && isClickOnDetachHandle(under, c.p.x, c.p.y, c.zoom)) {
    detachFromColumn(under.id);
    return true;
  }
  if (under?.type === "todo" && under.locked !== true) {
    const index = gripAt(under, c.p.x, c.p.y, c.measure);
    if (index >= 0) {
      todoItemDrag.start(under, index, c.clientY, c.measure);
      capture(c);
      return true;
    }
  }
  return false;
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
    if (!cancelled && at && column?.type === "column" && column.locked !== true) add.openMenu(columnAddMenu(column.id), at);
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
