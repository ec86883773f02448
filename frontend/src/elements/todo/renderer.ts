import { registerKindRenderer } from "../../draw/kinds";
import { defaultTodoPalette } from "../../settings/palette";
import { useSettingsStore } from "../../settings/settingsStore";
import { useEditingStore } from "../editing/editingStore";
import { drawTodo } from "./draw";
import { drawItemDragFeedback, todoItemDrag } from "./itemDrag";

export function installTodoRenderer(): void {
  registerKindRenderer("todo", (d) => {
    if (d.element.type !== "todo") return;
    const palette = useSettingsStore.getState().settings.todoColorPalette;
    const drag = todoItemDrag.feedback();
    const reordering = drag?.todoId === d.element.id;
    const edited = useEditingStore.getState().editingTodo === d.element.id;
    drawTodo(d.ctx, d.element, {
      zoom: d.zoom,
      theme: d.theme,
      colors: d.colors,
      palette: palette.length > 0 ? palette : defaultTodoPalette(),
      selected: d.selected,
      reordering,
      // The item editor lays its own text over the items.
      editing: edited,
    });
    if (reordering && drag) drawItemDragFeedback(d.ctx, drag, d.colors.primary, d.zoom);
  });
}
