import { clampText, TITLE_LIMIT } from "../../model/text";
import { TODO_ITEM_LIMIT, TODO_MAX_INDENT, type TodoItem } from "../../model/todo";
import { newItemId } from "./operations";

// The item editor's key handling over its editing copy of the items. Each
// step answers the new items, the item to focus and where its caret goes, or
// null when the key does nothing here; every text it writes is clamped.

export interface ItemEdit {
  items: TodoItem[];
  focus: number;
  caret: number;
}

export interface Caret {
  start: number;
  end: number;
}

/** Enter: the text after the caret moves into a new item below; at the item limit nothing happens. */
export function splitItem(items: readonly TodoItem[], index: number, caret: Caret, id: string = newItemId()): ItemEdit | null {
  const item = items[index];
  if (!item || items.length >= TODO_ITEM_LIMIT) return null;
  const before = item.text.slice(0, caret.start);
  const after = item.text.slice(caret.end);
  const next: TodoItem = { id, text: clampText(after, TITLE_LIMIT), completed: false, ...(item.indent ? { indent: item.indent } : {}) };
  const head = before === item.text ? item : { ...item, text: before };
  return { items: [...items.slice(0, index), head, next, ...items.slice(index + 1)], focus: index + 1, caret: 0 };
}

/**
 * Backspace with the caret at the start: an empty item goes (the previous
 * one, or the first, takes the focus); a filled one joins the end of the
 * previous item. The only item always stays.
 */
export function mergeBackward(items: readonly TodoItem[], index: number, caret: Caret): ItemEdit | null {
  const item = items[index];
  if (!item || caret.start !== 0 || caret.end !== 0 || items.length <= 1) return null;
  if (item.text === "") {
    const rest = items.filter((_, i) => i !== index);
    const focus = Math.max(0, index - 1);
    return { items: rest, focus, caret: index > 0 ? rest[focus].text.length : 0 };
  }
  if (index === 0) return null;
  const prev = items[index - 1];
  const joined = clampText(prev.text + item.text, TITLE_LIMIT);
  const merged = { ...prev, text: joined, completed: prev.completed };
  return {
    items: [...items.slice(0, index - 1), merged, ...items.slice(index + 1)],
    focus: index - 1,
    caret: Math.min(prev.text.length, joined.length),
  };
}

/** Tab and Shift+Tab: one indent step within 0..3; unchanged items stay the same objects. */
export function indentItem(items: readonly TodoItem[], index: number, by: 1 | -1): TodoItem[] | null {
  const item = items[index];
  if (!item) return null;
  const level = Math.max(0, Math.min(TODO_MAX_INDENT, Math.round(item.indent ?? 0) + by));
  if (level === (item.indent ?? 0)) return null;
  return items.map((it, i) => (i === index ? { ...it, indent: level } : it));
}

/** Typing: the focused item's text, clamped to the item text limit. */
export function typeInItem(items: readonly TodoItem[], index: number, text: string): TodoItem[] {
  const clamped = clampText(text, TITLE_LIMIT);
  const item = items[index];
  if (!item || item.text === clamped) return items as TodoItem[];
  return items.map((it, i) => (i === index ? { ...it, text: clamped } : it));
}

/** Arrow keys leave an item only from its ends. */
export function arrowTarget(items: readonly TodoItem[], index: number, key: "ArrowUp" | "ArrowDown", caret: Caret): number | null {
  const item = items[index];
  if (!item || caret.start !== caret.end) return null;
  if (key === "ArrowDown" && caret.start === item.text.length && index + 1 < items.length) return index + 1;
  if (key === "ArrowUp" && caret.start === 0 && index > 0) return index - 1;
  return null;
}

/** Saving keeps the to-do when any item or the title holds more than blanks. */
export const keepsTodo = (items: readonly TodoItem[], title: string | undefined) =>
  items.some((it) => it.text.trim() !== "") || (title ?? "").trim() !== "";

export function accessibleItemLabel(item: TodoItem, index: number): string {
  let label = `Todo item ${index + 1}`;
  if (item.completed) label += " (completed)";
  if (item.indent) label += ` (indented level ${item.indent})`;
  return label;
}
