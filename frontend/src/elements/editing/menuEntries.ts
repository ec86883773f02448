import { useAppStore } from "../../boards/appStore";
import { useBoard } from "../../host/boardHost";
import { reloadImageElement } from "../../images";
import { clipboardAdapter } from "../../adapters/clipboardAdapter";
import { registerKindMenuItems, registerSelectionColorItems, type MenuItem } from "../../draw/menuItems";
import { defaultNotePalette, type PaletteSlot } from "../../settings/palette";
import { useSettingsStore } from "../../settings/settingsStore";
import { createGuidesOnImages } from "../guide/controller";
import { hasCrop } from "../image/crop";
import { resetCrop, resetImageSize } from "../image/operations";
import type { Element } from "../../model/element";
import { hasTitleEntries, removeTitle, type TitledElement } from "../swatch/operations";
import { clearAllCompletedTodos, clearCompletedItems, setAllTodoItemsCompleted } from "../todo/store";
import { allItemsCompleted, completedItemCount } from "../todo/operations";
import { editing } from "./editingStore";

// The context-menu entries of notes, to-dos, swatches and images; the
// generic entries that follow them belong to the canvas menu.

const board = () => useBoard.getState();
const theme = (): "light" | "dark" => (useAppStore.getState().theme === "light" ? "light" : "dark");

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

const notePalette = () => {
  const p = useSettingsStore.getState().settings.noteColorPalette;
  return p.length > 0 ? p : defaultNotePalette();
};
const todoPalette = () => useSettingsStore.getState().settings.todoColorPalette;

export function kindMenuItems(el: Element, canWriteClipboard = true): MenuItem[] {
  const items: MenuItem[] = [];
  switch (el.type) {
    case "note":
      items.push(...colorGrid([el.id], notePalette(), theme()));
      break;
    case "todo": {
      const grid = colorGrid([el.id], todoPalette(), theme());
      items.push(...grid);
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
      break;
    }
    case "swatch":
      items.push(
        { label: "Pick Color", action: () => editing.dispatch({ type: "pick-color", id: el.id }) },
        { label: "Edit Color", separator: true, action: () => editing.dispatch({ type: "edit-hex", id: el.id, color: el.color }) },
      );
      if (canWriteClipboard) {
        items.push({
          label: "Copy Color",
          separator: true,
          action: () => void clipboardAdapter.writeText(el.color).catch((error) => console.error("Failed to copy the colour", error)),
        });
      }
      break;
    case "image":
      items.push({ label: "Reset Size", action: () => resetImageSize(el.id) });
      items.push({ label: "Add composition grid", separator: true, action: () => void createGuidesOnImages(el) });
      if (!el.isPlaceholder) {
        items.push({ label: "Reload Image", separator: true, action: () => reloadImageElement(el.id) });
        items.push({ label: "Crop…", separator: true, action: () => editing.dispatch({ type: "crop", id: el.id }) });
        if (hasCrop(el)) items.push({ label: "Reset Crop", action: () => resetCrop(el.id) });
      }
      break;
    default:
      return items;
  }
  if (hasTitleEntries(el)) items.push(...titleEntries(el));
  return items;
}

/** Colours for a selection of only notes, or only to-dos (when their palette has slots). */
export function selectionColorItems(els: readonly Element[]): MenuItem[] | null {
  if (els.length < 2) return null;
  const ids = els.map((e) => e.id);
  if (els.every((e) => e.type === "note")) return colorGrid(ids, notePalette(), theme());
  if (els.every((e) => e.type === "todo")) {
    const grid = colorGrid(ids, todoPalette(), theme());
    return grid.length > 0 ? grid : null;
  }
  return null;
}

export function installEditingMenus(): void {
  for (const kind of ["note", "todo", "swatch", "image"] as const) registerKindMenuItems(kind, (el) => kindMenuItems(el));
  registerSelectionColorItems((els) => selectionColorItems(els));
}
