import { useBoard } from "../../host/boardHost";
import { findElement, newElementId, nextZIndex, finitePosition, type Element } from "../../model/element";
import type { TodoElement } from "../../model/todo";
import * as ops from "./operations";

// The to-do operations over the open board.

const board = () => useBoard.getState();
const todo = (id: string) => findElement(board().elements, id, "todo") as TodoElement | undefined;

function write(id: string, result: ops.TodoPatch | "delete" | null): boolean {
  if (result === null) return false;
  if (result === "delete") board().deleteElement(id);
  else board().updateElement(id, result);
  return true;
}

export function createTodo(x: number, y: number, color: string): TodoElement | null {
  const p = finitePosition({ x, y });
  const id = newElementId();
  board().addElement({
    id,
    type: "todo",
    x: p.x,
    y: p.y,
    width: 300,
    height: 48,
    rotation: 0,
    zIndex: nextZIndex(board().elements),
    items: [{ id: newElementId(), text: "", completed: false }],
    color,
    colorSlotIndex: 0,
  });
  return todo(id) ?? null;
}

export function addTodoItem(id: string, text = ""): string | undefined {
  const t = todo(id);
  if (!t) return undefined;
  const patch = ops.insertItem(t, text);
  if (!patch) return undefined;
  write(id, patch);
  return patch.items[patch.items.length - 1].id;
}

export const updateTodoItem = (id: string, itemId: string, text: string) => {
  const t = todo(id);
  if (t) write(id, ops.setItemText(t, itemId, text));
};
export const setTodoItemsFromText = (id: string, text: string) => {
  const t = todo(id);
  if (t) write(id, ops.itemsFromText(t, text));
};
export const toggleTodoItem = (id: string, itemId: string) => {
  const t = todo(id);
  if (t) write(id, ops.toggleItem(t, itemId));
};
export const removeTodoItem = (id: string, itemId: string) => {
  const t = todo(id);
  if (t) write(id, ops.removeItem(t, itemId));
};
export const clearCompletedItems = (id: string) => {
  const t = todo(id);
  if (t) write(id, ops.clearCompleted(t));
};
export const indentTodoItem = (id: string, itemId: string) => {
  const t = todo(id);
  if (t) write(id, ops.shiftIndent(t, itemId, 1));
};
export const outdentTodoItem = (id: string, itemId: string) => {
  const t = todo(id);
  if (t) write(id, ops.shiftIndent(t, itemId, -1));
};
export const reorderTodoItems = (id: string, from: number, to: number) => {
  const t = todo(id);
  if (t) write(id, ops.reorderItems(t, from, to));
};
export const setAllTodoItemsCompleted = (id: string, completed: boolean) => {
  const t = todo(id);
  if (t) write(id, ops.setAllCompleted(t, completed));
};
export const areAllItemsCompleted = (id: string) => {
  const t = todo(id);
  return t ? ops.allItemsCompleted(t) : false;
};
export const getCompletedItemCount = (id: string) => {
  const t = todo(id);
  return t ? ops.completedItemCount(t) : 0;
};

export function clearAllCompletedTodos(): void {
  const done = board()
    .elements.filter((e: Element): e is TodoElement => e.type === "todo" && ops.allItemsCompleted(e))
    .map((e) => e.id);
  if (done.length > 0) board().deleteElements(done);
}
