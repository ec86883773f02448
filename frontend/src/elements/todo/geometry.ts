import { wrapWithBreaks, defaultMeasure, type Measure } from "../note/markup";
import type { TodoItem } from "../../model/todo";

// One geometry for every user of to-dos: the drawing, the hit tests, the item
// editor and the column layout must agree on where each item sits.

export const TODO_PADDING = 12;
export const TODO_CHECKBOX = 20;
export const TODO_CHECKBOX_RADIUS = 4;
export const TODO_TEXT_GAP = 12;
export const TODO_INDENT_STEP = 20;
export const TODO_LINE_HEIGHT = 24;
export const TODO_ITEM_GAP = 8;
export const TODO_TITLE_BAR = 28;
export const TODO_MIN_HEIGHT = 48;
export const TODO_RADIUS = 8;

export const titleBarHeight = (hasTitle: boolean) => (hasTitle ? TODO_TITLE_BAR : 0);
const indentOf = (item: Pick<TodoItem, "indent">) => Math.max(0, Math.min(3, Math.round(item.indent ?? 0)));

export function calculateTodoHeight(count: number, hasTitle: boolean): number {
  const n = Math.max(1, count);
  return Math.max(TODO_MIN_HEIGHT, titleBarHeight(hasTitle) + 24 + 24 * n + TODO_ITEM_GAP * (n - 1));
}

export function itemTextWidth(width: number, item: Pick<TodoItem, "indent">): number {
  return width - TODO_PADDING - TODO_CHECKBOX - TODO_TEXT_GAP - TODO_PADDING - TODO_INDENT_STEP * indentOf(item);
}

export interface ItemBox {
  top: number;
  height: number;
  checkboxX: number;
  textX: number;
  textWidth: number;
  lines: number;
}

/** Item boxes in board units for a to-do at (x, y); `measure` is the 16px item font. */
export function itemBoxes(
  todo: { x: number; y: number; width: number; title?: string; items: readonly TodoItem[] },
  measure: Measure = defaultMeasure,
): ItemBox[] {
  let top = todo.y + titleBarHeight(!!todo.title) + TODO_PADDING;
  return todo.items.map((item) => {
    const k = indentOf(item);
    const textWidth = itemTextWidth(todo.width, item);
    const lines = Math.max(1, wrapWithBreaks(item.text, textWidth, measure).length);
    const box = {
      top,
      height: TODO_LINE_HEIGHT * lines,
      checkboxX: todo.x + TODO_PADDING + TODO_INDENT_STEP * k,
      textX: todo.x + TODO_PADDING + TODO_INDENT_STEP * k + TODO_CHECKBOX + TODO_TEXT_GAP,
      textWidth,
      lines,
    };
    top += box.height + TODO_ITEM_GAP;
    return box;
  });
}

/** The least height the to-do's items need; columns use it for a to-do's content. */
export function todoContentHeight(items: readonly TodoItem[], width: number, hasTitle: boolean, measure: Measure = defaultMeasure): number {
  let lines = 0;
  for (const item of items) lines += Math.max(1, wrapWithBreaks(item.text, itemTextWidth(width, item), measure).length);
  return titleBarHeight(hasTitle) + 24 + TODO_LINE_HEIGHT * lines + TODO_ITEM_GAP * Math.max(0, items.length - 1);
}

export interface TodoHitTarget {
  x: number;
  y: number;
  width: number;
  height: number;
  title?: string;
  items: readonly TodoItem[];
}

/** The index of the item whose checkbox holds the point, or -1. */
export function checkboxAt(todo: TodoHitTarget, px: number, py: number, measure?: Measure): number {
  if (px < todo.x || py < todo.y || px > todo.x + todo.width || py > todo.y + todo.height) return -1;
  return itemBoxes(todo, measure).findIndex((b) => px >= b.checkboxX && px <= b.checkboxX + TODO_CHECKBOX && py >= b.top && py <= b.top + TODO_CHECKBOX);
}

/** The index of the item whose grip holds the point, or -1; a single item has no grip. */
export function gripAt(todo: TodoHitTarget, px: number, py: number, measure?: Measure): number {
  if (todo.items.length < 2) return -1;
  if (px < todo.x + todo.width - 28 || px > todo.x + todo.width - 12) return -1;
  return itemBoxes(todo, measure).findIndex((b) => py >= b.top && py <= b.top + b.height);
}

/** The item at a height: the first whose bottom plus the gap lies below the point, else the last. */
export function itemAtHeight(todo: TodoHitTarget, py: number, measure?: Measure): number {
  const boxes = itemBoxes(todo, measure);
  const i = boxes.findIndex((b) => b.top + b.height + TODO_ITEM_GAP > py);
  return i >= 0 ? i : boxes.length - 1;
}

/** Where a dragged item lands after `travel` board units of vertical movement. */
export function reorderTarget(boxes: readonly ItemBox[], from: number, travel: number): number {
  const centre = (b: ItemBox) => b.top + b.height / 2;
  const moved = centre(boxes[from]) + travel;
  if (travel > 0) {
    let target = from;
    for (let i = from + 1; i < boxes.length; i++) if (centre(boxes[i]) < moved) target = i;
    return target;
  }
  if (travel < 0) {
    for (let i = 0; i < from; i++) if (centre(boxes[i]) > moved) return i;
  }
  return from;
}
