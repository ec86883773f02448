import { useBoardStore } from "../../boards/boardStore";
import { isHexColor } from "../color";
import { finitePosition, newElementId, nextZIndex, type Element } from "../model";
import { clampText, TITLE_LIMIT } from "../text";
import { TODO_TITLE_BAR } from "../todo/geometry";
import { DEFAULT_SWATCH_COLOR } from "./swatch";

const board = () => useBoardStore.getState();

export function createSwatch(x: number, y: number): void {
  const p = finitePosition({ x, y });
  board().addElement({ id: newElementId(), type: "swatch", x: p.x, y: p.y, width: 80, height: 80, rotation: 0, zIndex: nextZIndex(board().elements), color: DEFAULT_SWATCH_COLOR });
}

export function updateSwatchColor(id: string, color: string): void {
  const s = board().elements.find((e) => e.id === id);
  if (!s || s.type !== "swatch") throw new Error(`Swatch with id ${id} not found`);
  if (isHexColor(color)) board().updateElement(id, { color });
}

export type TitledElement = Extract<Element, { type: "image" | "todo" | "swatch" }>;
export const hasTitleEntries = (e: Element): e is TitledElement => e.type === "image" || e.type === "todo" || e.type === "swatch";

/**
 * The patch the title dialog writes: the title cut to its limit, or removed
 * when empty; a to-do's title bar is added to or taken from its height.
 */
export function titlePatch(el: TitledElement, text: string): Record<string, unknown> {
  const title = clampText(text, TITLE_LIMIT);
  const patch: Record<string, unknown> = { title: title === "" ? undefined : title };
  if (el.type === "todo") {
    if (!el.title && title) patch.height = el.height + TODO_TITLE_BAR;
    else if (el.title && !title) patch.height = el.height - TODO_TITLE_BAR;
  }
  return patch;
}

/** "Remove Title" from the menu: only the title goes, the height stays. */
export const removeTitlePatch = (): Record<string, unknown> => ({ title: undefined });
