import type { MenuItem } from "../../draw/menuItems";
import { reloadImageElement } from "../../images";
import type { ImageElement } from "../../model";
import { editing } from "../editing/editingStore";
import { createGuidesOnImages } from "../guide/controller";
import { hasCrop } from "./crop";
import { resetCrop, resetImageSize } from "./operations";

/** A picture's menu: its size, a composition grid on it, and (once it is loaded) reloading and cropping. */
export function imageMenuItems(el: ImageElement): MenuItem[] {
  const items: MenuItem[] = [
    { label: "Reset Size", action: () => resetImageSize(el.id) },
    { label: "Add composition grid", separator: true, action: () => void createGuidesOnImages(el) },
  ];
  if (!el.isPlaceholder) {
    items.push({ label: "Reload Image", separator: true, action: () => reloadImageElement(el.id) });
    items.push({ label: "Crop…", separator: true, action: () => editing.dispatch({ type: "crop", id: el.id }) });
    if (hasCrop(el)) items.push({ label: "Reset Crop", action: () => resetCrop(el.id) });
  }
  return items;
}
