import { z } from "zod";
import { clampText, TITLE_LIMIT } from "./text";
import { commonFields, copyOptional, finite, hexColor, orDefault, reconstructCommon, withChanges, type Raw } from "./common";
import { BOXED_KIND, type KindTraits } from "./kindTraits";

export const TODO_ITEM_LIMIT = 500;
export const TODO_MAX_INDENT = 3;

export const todoItemSchema = z.object({
  id: z.string(),
  text: z.string(),
  completed: z.boolean(),
  indent: finite.optional(),
});

export const todoSchema = z.object({
  ...commonFields,
  type: z.literal("todo"),
  items: z.array(todoItemSchema),
  color: hexColor.optional(),
  colorSlotIndex: finite.optional(),
  title: z.string().optional(),
});

export type TodoItem = z.infer<typeof todoItemSchema>;
export type TodoElement = z.infer<typeof todoSchema>;

export function reconstructTodo(raw: Raw): Raw {
  const out = reconstructCommon(raw, 200, 150);
  out.items = orDefault(raw.items, []);
  return copyOptional(raw, out, ["color", "colorSlotIndex", "title"]);
}

function sanitizeItem(item: unknown): unknown {
  if (typeof item !== "object" || item === null) return item;
  const it = item as Record<string, unknown>;
  const indent =
    typeof it.indent === "number" && Number.isFinite(it.indent)
      ? Math.min(TODO_MAX_INDENT, Math.max(0, Math.round(it.indent)))
      : undefined;
  return withChanges(it, { text: clampText(it.text, TITLE_LIMIT), indent });
}

export function sanitizeTodo(el: TodoElement): TodoElement {
  const raw = el as unknown as Record<string, unknown>;
  const source: unknown[] = Array.isArray(raw.items) ? (raw.items as unknown[]) : [];
  const kept = source.slice(0, TODO_ITEM_LIMIT);
  const items = kept.map(sanitizeItem);
  const itemsChanged = source !== raw.items || kept.length !== source.length || items.some((it, i) => it !== kept[i]);
  return withChanges(el, {
    items: itemsChanged ? items : raw.items,
    title: typeof el.title === "string" ? clampText(el.title, TITLE_LIMIT) : el.title,
  });
}

export const todoTraits: KindTraits = BOXED_KIND;
