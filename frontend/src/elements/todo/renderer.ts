import { registerKindRenderer } from "../../canvas/render/kinds";
import { defaultTodoPalette } from "../../settings/palette";
import { useSettingsStore } from "../../settings/settingsStore";
import { drawTodo } from "./draw";

export function installTodoRenderer(): void {
  registerKindRenderer("todo", (d) => {
    if (d.element.type !== "todo") return;
    const palette = useSettingsStore.getState().settings.todoColorPalette;
    drawTodo(d.ctx, d.element, {
      zoom: d.zoom,
      theme: d.theme,
      colors: d.colors,
      palette: palette.length > 0 ? palette : defaultTodoPalette(),
      selected: d.selected,
      // Item texts give way only to an item editor laid over them; none is mounted on the canvas.
      editing: false,
    });
  });
}
