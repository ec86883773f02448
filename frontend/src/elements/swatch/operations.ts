import { useBoard } from "../../host/boardHost";
import { isHexColor } from "../../model/color";
import { finitePosition, newElementId, nextZIndex, type Element } from "../../model/element";
import { clampText, TITLE_LIMIT } from "../../model/text";
import { TODO_TITLE_BAR } from "../todo/geometry";
import { DEFAULT_SWATCH_COLOR } from "./swatch";
import { columnNeededHeight, restackColumn } from "../column/layout";
import type { ColumnElement } from "../../model/column";

const board = () => useBoard.getState();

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

/**
 * The title dialog's save: the title (and a to-do's height) are written, and
 * a column holding the element stacks its rows again around the new label
 * band, growing when its children need more room. One store update.
 */
export function saveTitle(id: string, text: string): void {
  const s = board();
  const el = s.elements.find((e) => e.id === id);
  if (!el || !hasTitleEntries(el)) return;
  const patch = titlePatch(el, text);
  const patches = new Map<string, Record<string, unknown>>([[id, patch]]);
  const parent = s.elements.find((e): e is ColumnElement => e.type === "column" && e.children.includes(id));
  if (parent) {
    const withTitle = s.elements.map((e) => (e.id === id ? ({ ...e, ...patch } as Element) : e));
    const stacked = restackColumn(parent, withTitle);
    for (const [childId, p] of stacked) patches.set(childId, { ...patches.get(childId), ...p });
    const after = withTitle.map((e) => (stacked.has(e.id) ? ({ ...e, ...stacked.get(e.id) } as Element) : e));
    const needed = columnNeededHeight(parent, after);
    if (needed > parent.height) patches.set(parent.id, { height: needed });
  }
  s.updateElements(patches);
}

export function removeTitle(id: string): void {
  const el = board().elements.find((e) => e.id === id);
  if (el && hasTitleEntries(el) && el.title !== undefined) board().updateElement(id, removeTitlePatch());
}
