import { useAppStore } from "../../boards/appStore";
import { useBoard } from "../../host/boardHost";
import type { MenuItem } from "../../draw/menuItems";
import { defaultNotePalette, type PaletteSlot } from "../../settings/palette";
import { useSettingsStore } from "../../settings/settingsStore";
import { removeTitle, type TitledElement } from "../swatch/operations";
import { editing } from "./editingStore";

// The pieces the kinds' context menus are made of: the colour chips of a
// palette and a title's entries.

const board = () => useBoard.getState();

/** The app's theme, whose half of each palette slot the chips show. */
export const menuTheme = (): "light" | "dark" => (useAppStore.getState().theme === "light" ? "light" : "dark");

/** One "Color {n}" chip per palette slot; choosing one sets the colour and remembers the slot. */
export function colorGrid(ids: readonly string[], palette: readonly PaletteSlot[], mode: "light" | "dark"): MenuItem[] {
  return palette.map((slot, i) => ({
    label: `Color ${i + 1}`,
    layout: "grid" as const,
    toolbarSlot: "color" as const,
    iconColor: slot[mode].background,
    iconBorderColor: slot[mode].border,
    action: () => board().updateElements(new Map(ids.map((id) => [id, { color: slot[mode].background, colorSlotIndex: i }]))),
  }));
}

export function titleEntries(el: TitledElement): MenuItem[] {
  if (el.title) {
    return [
      { label: "Edit Title", separator: true, action: () => editing.dispatch({ type: "edit-title", id: el.id }) },
      { label: "Remove Title", action: () => removeTitle(el.id) },
    ];
  }
  return [{ label: "Add Title", separator: true, action: () => editing.dispatch({ type: "edit-title", id: el.id }) }];
}

export const notePalette = () => {
  const p = useSettingsStore.getState().settings.noteColorPalette;
  return p.length > 0 ? p : defaultNotePalette();
};
export const todoPalette = () => useSettingsStore.getState().settings.todoColorPalette;
