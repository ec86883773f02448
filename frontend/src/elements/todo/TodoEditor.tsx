import { MAX_SIZE } from "../../model/limits";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useBoard } from "../../host/boardHost";
import { defaultTodoPalette } from "../../settings/palette";
import { useSettingsStore } from "../../settings/settingsStore";
import { editing, useEditingStore } from "../editing/editingStore";
import { caretFromPoint, defaultMeasure } from "../note/markup";
import { resolveSlotColors } from "../slotColors";
import { itemBoxes, TODO_LINE_HEIGHT, TODO_PADDING } from "./geometry";
import { accessibleItemLabel, arrowTarget, indentItem, keepsTodo, mergeBackward, splitItem, typeInItem } from "./itemEditor";
import type { TodoElement, TodoItem } from "../../model/todo";

// The to-do's item editor: one text field per item laid over the item texts.
// Typing changes only the editing copy; structural keys (Enter, removal by
// Backspace, indenting) write the copy to the to-do at once, so the canvas
// draws the right number of checkboxes underneath.

const board = () => useBoard.getState();
const currentTodo = (id: string) => {
  const el = board().elements.find((e) => e.id === id);
  return el && el.type === "todo" ? el : undefined;
};

/** The to-do's height when its items need more room than it has (item geometry plus 12 below), else null. */
export function grownTodoHeight(todo: TodoElement, items: readonly TodoItem[]): number | null {
  const boxes = itemBoxes({ ...todo, items });
  if (boxes.length === 0) return null;
  const last = boxes[boxes.length - 1];
  // A save takes no element taller than MAX_SIZE: a list that long scrolls past its box.
  const needed = Math.min(MAX_SIZE, last.top + last.height - todo.y + TODO_PADDING);
  return needed > todo.height ? needed : null;
}

/**
 * The editing copy over the to-do as it is now: the copy owns texts, order
 * and indents, the to-do owns ticks (a checkbox can be pressed while the
 * editor is open). Items that didn't change stay the same objects.
 */
export function mergeEditedItems(current: readonly TodoItem[], copy: readonly TodoItem[]): TodoItem[] {
  const byId = new Map(current.map((it) => [it.id, it]));
  return copy.map((it) => {
    const cur = byId.get(it.id);
    if (!cur) return it;
    if (cur.text === it.text && cur.indent === it.indent) return cur;
    return it.completed === cur.completed ? it : { ...it, completed: cur.completed };
  });
}

/** Writes the editing copy to the to-do, growing it when its items need the room. */
function writeItems(id: string, copy: TodoItem[]): void {
  const todo = currentTodo(id);
  if (!todo) return;
  const items = mergeEditedItems(todo.items, copy);
  const height = grownTodoHeight(todo, items);
  board().updateElement(id, height === null ? { items } : { items, height });
}

export function TodoEditor() {
  const todoId = useEditingStore((s) => s.editingTodo);
  const todo = useBoard((s) => (todoId ? (s.elements.find((e) => e.id === todoId && e.type === "todo") as TodoElement | undefined) : undefined));
  if (!todoId || !todo) return null;
  return <TodoItemsOverlay key={todoId} todo={todo} />;
}

function TodoItemsOverlay({ todo }: { todo: TodoElement }) {
  const viewport = useBoard((s) => s.viewport);
  const focus = useEditingStore((s) => s.focusedTodoItemIndex);
  const palette = useSettingsStore((s) => s.settings.todoColorPalette);
  const theme = document.documentElement.dataset.theme === "dark" ? "dark" : "light";
  const [items, setItems] = useState<TodoItem[]>(() => todo.items);
  const itemsRef = useRef(items);
  itemsRef.current = items;
  const fields = useRef<(HTMLTextAreaElement | null)[]>([]);
  const pendingCaret = useRef<number | null>(null);
  const closed = useRef(false);
  const { zoom, panX, panY, canvasWidth, canvasHeight } = viewport;
  const style = resolveSlotColors(todo, palette.length > 0 ? palette : defaultTodoPalette(), theme, { background: "var(--surface)", text: "var(--text-primary)" });

  const handleTodoSave = () => {
    if (closed.current) return;
    closed.current = true;
    const current = currentTodo(todo.id);
    if (current) {
      if (keepsTodo(itemsRef.current, current.title)) writeItems(todo.id, itemsRef.current);
      else board().deleteElement(todo.id);
    }
    editing.dispatch({ type: "close", what: "todo", id: todo.id });
  };

  // Opening by double-click puts the caret at the clicked character; otherwise at the end.
  useLayoutEffect(() => {
    const at = editing.state().editClickCanvasPos;
    const index = Math.min(focus, items.length - 1);
    const item = items[index];
    if (at && item) {
      const box = itemBoxes({ ...todo, items })[index];
      pendingCaret.current = caretFromPoint(item.text, at.x - box.textX, at.y - box.top, { wrapWidth: box.textWidth, lineHeight: TODO_LINE_HEIGHT, inset: 0 }, defaultMeasure);
    }
    // Only when the editor opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The focused field takes the focus whenever the focused index changes.
  useLayoutEffect(() => {
    const index = Math.min(focus, itemsRef.current.length - 1);
    const field = fields.current[index];
    if (!field) return;
    const caret = pendingCaret.current;
    pendingCaret.current = null;
    // A field the user clicked into keeps the caret where the click put it.
    if (document.activeElement !== field) {
      field.focus();
      const at = caret ?? field.value.length;
      field.setSelectionRange(at, at);
    } else if (caret !== null) field.setSelectionRange(caret, caret);
  }, [focus, items.length]);

  useEffect(() => {
    const h = grownTodoHeight(todo, items);
    if (h !== null) board().updateElement(todo.id, { height: h });
  }, [items, todo]);

  const structural = (next: TodoItem[], focusIndex: number, caret: number) => {
    setItems(next);
    itemsRef.current = next;
    pendingCaret.current = caret;
    writeItems(todo.id, next);
    editing.dispatch({ type: "focus-todo-item", index: focusIndex });
    // Focus may stay on the same index while the field under it changed.
    requestAnimationFrame(() => {
      pendingCaret.current = null;
      const f = fields.current[focusIndex];
      if (f && document.activeElement !== f) {
        f.focus();
        f.setSelectionRange(caret, caret);
      }
    });
  };

  const onKeyDown = (index: number) => (e: React.KeyboardEvent<HTMLTextAreaElement>) => {
    e.stopPropagation();
    const field = e.currentTarget;
    const caret = { start: field.selectionStart, end: field.selectionEnd };
    const list = itemsRef.current;
    switch (e.key) {
      case "Escape":
        e.preventDefault();
        handleTodoSave();
        return;
      case "Enter": {
        if (e.shiftKey) return;
        e.preventDefault();
        const step = splitItem(list, index, caret);
        if (step) structural(step.items, step.focus, step.caret);
        return;
      }
      case "Backspace": {
        const step = mergeBackward(list, index, caret);
        if (!step) return;
        e.preventDefault();
        structural(step.items, step.focus, step.caret);
        return;
      }
      case "Tab": {
        e.preventDefault();
        const next = indentItem(list, index, e.shiftKey ? -1 : 1);
        if (next) structural(next, index, caret.start);
        return;
      }
      case "ArrowUp":
      case "ArrowDown": {
        const target = arrowTarget(list, index, e.key, caret);
        if (target === null) return;
        e.preventDefault();
        pendingCaret.current = e.key === "ArrowUp" ? list[target].text.length : 0;
        editing.dispatch({ type: "focus-todo-item", index: target });
        return;
      }
    }
  };

  const isField = (node: Element | null) => !!node && fields.current.includes(node as HTMLTextAreaElement);
  const onBlur = (e: React.FocusEvent) => {
    if (isField(e.relatedTarget as Element | null)) return;
    // A field removed by Backspace loses the focus on its way out; the field
    // that takes over is focused in the same turn, so look again after it.
    setTimeout(() => {
      if (!isField(document.activeElement)) handleTodoSave();
    }, 0);
  };

  // A press anywhere else saves before that press does anything (a checkbox
  // ticks the saved items; another board loads only after this one's text).
  useEffect(() => {
    const onPress = (e: PointerEvent) => {
      if (!isField(e.target instanceof Element ? e.target : null)) handleTodoSave();
    };
    window.addEventListener("pointerdown", onPress, true);
    return () => window.removeEventListener("pointerdown", onPress, true);
  });

  const boxes = itemBoxes({ ...todo, items });
  const screenX = (bx: number) => (bx - panX) * zoom + canvasWidth / 2;
  const screenY = (by: number) => (by - panY) * zoom + canvasHeight / 2;
  fields.current.length = items.length;

  return (
    <>
      {items.map((item, i) => {
        const box = boxes[i];
        return (
          <textarea
            key={item.id}
            ref={(el) => {
              fields.current[i] = el;
            }}
            data-testid="todo-item-editor"
            aria-label={accessibleItemLabel(item, i)}
            value={item.text}
            rows={1}
            onChange={(e) => {
              const next = typeInItem(itemsRef.current, i, e.target.value);
              itemsRef.current = next;
              setItems(next);
            }}
            onFocus={() => {
              if (editing.state().focusedTodoItemIndex !== i) editing.dispatch({ type: "focus-todo-item", index: i });
            }}
            onKeyDown={onKeyDown(i)}
            onBlur={onBlur}
            onPointerDown={(e) => e.stopPropagation()}
            onContextMenu={(e) => e.preventDefault()}
            spellCheck={false}
            className="absolute z-10 resize-none overflow-hidden border-0 bg-transparent p-0 outline-none"
            style={{
              left: screenX(box.textX),
              top: screenY(box.top),
              width: box.textWidth * zoom,
              height: box.height * zoom,
              color: style.text,
              opacity: item.completed ? 0.55 : 1,
              textDecoration: item.completed ? "line-through" : undefined,
              background: style.background,
              fontSize: 16 * zoom,
              lineHeight: `${TODO_LINE_HEIGHT * zoom}px`,
              fontFamily: "Inter, sans-serif",
              boxSizing: "border-box",
            }}
          />
        );
      })}
    </>
  );
}
