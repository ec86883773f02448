import { clampText, TITLE_LIMIT } from "../../model/text";
import { calculateTodoHeight } from "./geometry";
import { TODO_ITEM_LIMIT, TODO_MAX_INDENT, type TodoElement, type TodoItem } from "../../model/todo";

// Pure item-list operations: each returns the patch to write, or null when
// nothing changes (or when the change is refused). Every text and item cap is
// enforced here, at the write, so no edit is saved beyond what a load keeps.

export type TodoPatch = { items: TodoItem[]; height?: number };
type Todo = Pick<TodoElement, "items" | "title">;

const withHeight = (todo: Todo, items: TodoItem[]): TodoPatch => ({ items, height: calculateTodoHeight(items.length, !!todo.title) });

export function newItemId(): string {
  return `item-${crypto.randomUUID()}`;
}

/** Adds an item at `index` (the end by default); refused at the item limit. */
export function insertItem(todo: Todo, text = "", index = todo.items.length, id = newItemId()): TodoPatch | null {
  if (todo.items.length >= TODO_ITEM_LIMIT) return null;
  const item: TodoItem = { id, text: clampText(text, TITLE_LIMIT), completed: false };
  const at = Math.max(0, Math.min(todo.items.length, index));
  return withHeight(todo, [...todo.items.slice(0, at), item, ...todo.items.slice(at)]);
}

export function setItemText(todo: Todo, itemId: string, text: string): TodoPatch | null {
  const clamped = clampText(text, TITLE_LIMIT);
  let changed = false;
  const items = todo.items.map((it) => {
    if (it.id !== itemId || it.text === clamped) return it;
    changed = true;
    return { ...it, text: clamped };
  });
  return changed ? { items } : null;
}

export function itemsFromText(todo: Todo, text: string): TodoPatch {
  const lines = text
    .split("\n")
    .filter((l) => l.trim() !== "")
    .slice(0, TODO_ITEM_LIMIT);
  const items: TodoItem[] = lines.map((line, i) => {
    const old = todo.items[i];
    return { id: old?.id ?? newItemId(), text: clampText(line, TITLE_LIMIT), completed: old?.completed ?? false };
  });
  if (items.length === 0) items.push({ id: todo.items[0]?.id ?? newItemId(), text: "", completed: false });
  return withHeight(todo, items);
}

export function toggleItem(todo: Todo, itemId: string): TodoPatch | null {
  if (!todo.items.some((it) => it.id === itemId)) return null;
  return { items: todo.items.map((it) => (it.id === itemId ? { ...it, completed: !it.completed } : it)) };
}

/** "delete" when the last item goes: an empty to-do has no reason to stay. */
export function removeItem(todo: Todo, itemId: string): TodoPatch | "delete" | null {
  if (!todo.items.some((it) => it.id === itemId)) return null;
  if (todo.items.length === 1) return "delete";
  return withHeight(todo, todo.items.filter((it) => it.id !== itemId));
}

export function clearCompleted(todo: Todo): TodoPatch | "delete" | null {
  const open = todo.items.filter((it) => !it.completed);
  if (open.length === 0) return "delete";
  if (open.length === todo.items.length) return null;
  return withHeight(todo, open);
}

export function shiftIndent(todo: Todo, itemId: string, by: 1 | -1): TodoPatch | null {
  let changed = false;
  const items = todo.items.map((it) => {
    if (it.id !== itemId) return it;
    const next = Math.max(0, Math.min(TODO_MAX_INDENT, (it.indent ?? 0) + by));
    if (next === (it.indent ?? 0)) return it;
    changed = true;
    return { ...it, indent: next };
  });
  return changed ? { items } : null;
}

export function reorderItems(todo: Todo, from: number, to: number): TodoPatch | null {
  const n = todo.items.length;
  if (from === to || from < 0 || to < 0 || from >= n || to >= n || !Number.isInteger(from) || !Number.isInteger(to)) return null;
  const items = [...todo.items];
  const [moved] = items.splice(from, 1);
  items.splice(to, 0, moved);
  return { items };
}

export function setAllCompleted(todo: Todo, completed: boolean): TodoPatch | null {
  if (todo.items.every((it) => it.completed === completed)) return null;
  return { items: todo.items.map((it) => (it.completed === completed ? it : { ...it, completed })) };
}

export const allItemsCompleted = (todo: Todo) => todo.items.length > 0 && todo.items.every((it) => it.completed);
export const completedItemCount = (todo: Todo) => todo.items.filter((it) => it.completed).length;
