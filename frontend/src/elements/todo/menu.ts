import type { MenuItem } from "../../draw/menuItems";
import type { TodoElement } from "../../model";
import { colorGrid, menuTheme, todoPalette } from "../editing/menuParts";
import { allItemsCompleted, completedItemCount } from "./operations";
import { clearAllCompletedTodos, clearCompletedItems, setAllTodoItemsCompleted } from "./store";

/** A to-do's menu: the to-do palette's colours, then ticking and clearing its items. */
export function todoMenuItems(el: TodoElement): MenuItem[] {
  const grid = colorGrid([el.id], todoPalette(), menuTheme());
  const items: MenuItem[] = [...grid];
  if (el.items.length > 0) {
    const all = allItemsCompleted(el);
    items.push({
      label: all ? "Mark All Incomplete" : "Mark All Complete",
      separator: grid.length > 0,
      action: () => setAllTodoItemsCompleted(el.id, !all),
    });
  }
  if (completedItemCount(el) > 0) items.push({ label: "Clear Completed Items", action: () => clearCompletedItems(el.id) });
  items.push({ label: "Clear All Completed Todos", separator: true, action: () => clearAllCompletedTodos() });
  return items;
}

/** The to-do palette's colours, when it has slots. */
export function todoSelectionColors(ids: readonly string[]): MenuItem[] | null {
  const grid = colorGrid(ids, todoPalette(), menuTheme());
  return grid.length > 0 ? grid : null;
}
