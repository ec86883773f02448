import { registerKindRenderer } from "../../draw/kinds";
import { useSettingsStore } from "../../settings/settingsStore";
import { defaultNotePalette } from "../../settings/palette";
import { drawNote } from "./note";

export function installNoteRenderer(): void {
  registerKindRenderer("note", (d) => {
    if (d.element.type !== "note") return;
    const palette = useSettingsStore.getState().settings.noteColorPalette;
    drawNote(d.ctx, d.element, d.zoom, d.theme, palette.length > 0 ? palette : defaultNotePalette(), d.selected, d.readOnly === true);
  });
}
