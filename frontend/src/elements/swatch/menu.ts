import { clipboardAdapter } from "../../adapters/clipboardAdapter";
import type { MenuItem } from "../../draw/menuItems";
import type { SwatchElement } from "../../model";
import { editing } from "../editing/editingStore";

/** A swatch's menu: picking and typing its colour, and copying it where the clipboard may be written. */
export function swatchMenuItems(el: SwatchElement, canWriteClipboard: boolean): MenuItem[] {
  const items: MenuItem[] = [
    { label: "Pick Color", action: () => editing.dispatch({ type: "pick-color", id: el.id }) },
    { label: "Edit Color", separator: true, action: () => editing.dispatch({ type: "edit-hex", id: el.id, color: el.color }) },
  ];
  if (canWriteClipboard) {
    items.push({
      label: "Copy Color",
      separator: true,
      action: () => void clipboardAdapter.writeText(el.color).catch((error) => console.error("Failed to copy the colour", error)),
    });
  }
  return items;
}
