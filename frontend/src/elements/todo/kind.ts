import type { ElementKind } from "../../draw/elementKind";
import type { TodoElement } from "../../model";
import { todoTraits } from "../../model/todo";
import { newElementId } from "../../model/element";
import { useSettingsStore } from "../../settings/settingsStore";
import { checkboxAt, gripAt, itemAtHeight, todoContentHeight } from "./geometry";
import { todoItemDrag } from "./itemDrag";
import { todoMenuItems, todoSelectionColors } from "./menu";
import { installTodoRenderer } from "./renderer";
import { plainCard } from "../../draw/plainForms";
import { toggleTodoItem } from "./store";

export const todoKind: ElementKind<TodoElement> = {
  type: "todo",
  traits: todoTraits,
  install: installTodoRenderer,
  plain: (d) =>
    plainCard(d, d.element.color ?? "#FCF3DA", d.element.title ?? "", d.element.items.map((i) => `${i.completed ? "☑" : "☐"} ${i.text}`).join("\n")),
  shadowSprite: () => ({ radius: 8, outset: 0.5 }),
  minSize: { width: 88, height: 48 },
  contentHeight: (el, width, measure) => todoContentHeight(el.items, width, !!el.title, (t) => measure.measureText(t).width),
  editsOnSecondPress: true,
  menuItems: todoMenuItems,
  selectionColors: todoSelectionColors,
  doubleClickEdit: (el, at) => ({ type: "edit-todo", id: el.id, focus: Math.max(0, itemAtHeight(el, at.y)), at }),
  clickEdit: (el) => ({ type: "edit-todo", id: el.id, focus: 0 }),
  creationEdit: (el) => ({ type: "edit-todo", id: el.id, focus: 0 }),
  // A press on an item's grip starts reordering; one on a checkbox ticks it at once and leaves the selection alone.
  press: (el, c) => {
    if (!c.editable) return false;
    const grip = gripAt(el, c.p.x, c.p.y, c.measure);
    if (grip >= 0) {
      todoItemDrag.start(el, grip, c.clientY, c.measure);
      c.capture();
      return true;
    }
    const box = checkboxAt(el, c.p.x, c.p.y, c.measure);
    if (box < 0) return false;
    toggleTodoItem(el.id, el.items[box].id);
    return true;
  },
  create: (base, board) => ({
    ...base,
    type: "todo",
    width: 300,
    height: 48,
    items: [{ id: newElementId(), text: "", completed: false }],
    color: board.defaultTodoColor || useSettingsStore.getState().settings.defaultTodoColor || "#FCF3DA",
    colorSlotIndex: 0,
  }),
};
