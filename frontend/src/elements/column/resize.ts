import type { Element, ElementPatch } from "../../model/element";
import { columnNeededHeight, columnRows, contentMinHeight, innerWidth, LABEL_BAND, layoutColumnRows, minChildSize, ROW_GAP } from "./layout";
import type { ColumnElement } from "../../model/column";
import { kindOf } from "../registry";

// What resizing does to a column and to what stands in one. The generic
// resize computes the box the pointer asks for; these turn it into the
// column's rules: a column re-lays its children, a child stays in its row.

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Height an element's content needs at a width (notes and to-dos; 0 for the rest). */
export type ContentHeight = (e: Element, width: number) => number;

const defaultContentHeight: ContentHeight = (e, w) => contentMinHeight(e, w);
const isColumn = (e: Element | undefined): e is ColumnElement => e?.type === "column";
const hasLabel = (e: Element) => kindOf(e).hasTitleBand?.(e) === true;
const keepsAspect = (e: Element) => e.type === "image" || e.type === "swatch" || e.type === "drawing";

function childrenOf(column: ColumnElement, elements: readonly Element[]): Element[] {
  const byId = new Map(elements.map((e) => [e.id, e]));
  return column.children.map((id) => byId.get(id)).filter((e): e is Element => !!e);
}

/** The column that lists `id` among its children, else the one an image names. */
export function columnOfChild(elements: readonly Element[], id: string): ColumnElement | null {
  const listing = elements.find((e): e is ColumnElement => isColumn(e) && e.children.includes(id));
  if (listing) return listing;
  const el = elements.find((e) => e.id === id);
  if (el?.type !== "image" || !el.parentColumn) return null;
  const named = elements.find((e) => e.id === el.parentColumn);
  return isColumn(named) ? named : null;
}

/**
 * The narrowest a column may be made: its kind's 20, raised to its widest
 * unlocked child's minimum plus the padding on both sides, but never above
 * the width it had when the resize began.
 */
export function columnMinWidth(column: ColumnElement, elements: readonly Element[], kindMinimum = 20): number {
  const mins = childrenOf(column, elements)
    .filter((c) => c.locked !== true)
    .map((c) => minChildSize(c).width);
  if (mins.length === 0) return kindMinimum;
  return Math.max(kindMinimum, Math.min(column.width, Math.max(...mins) + 2 * column.padding));
}

/** The column and its children as a resize of it began; the rules work from these, not from the last step. */
export interface ColumnResizeStart {
  column: ColumnElement;
  children: readonly Element[];
}

export function columnResizeStart(column: ColumnElement, elements: readonly Element[]): ColumnResizeStart {
  return { column, children: childrenOf(column, elements) };
}

/**
 * Every patch that resizing the column to `box` makes, the column's own
 * included, for one store update.
 */
export function columnResizePatches(start: ColumnResizeStart, box: Box, contentHeight: ContentHeight = defaultContentHeight): Map<string, ElementPatch> {
  const c0 = start.column;
  const resized: ColumnElement = { ...c0, ...box };
  const rows = columnRows(c0, start.children);
  const multiRow = rows.some((r) => r.length > 1);
  const patches = new Map<string, ElementPatch>();
  const dx = box.x - c0.x;
  const dy = box.y - c0.y;

  if (multiRow && box.width !== c0.width) {
    // Rows of several share the width: they are laid out again in the new bounds, from the sizes at the start.
    const layout = layoutColumnRows(resized, rows, { contentHeight });
    for (const [id, p] of layout.patches) patches.set(id, p);
  } else if (multiRow) {
    // Only the height changed: the rows keep their shape and follow a moved top edge.
    for (const k of start.children) if (k.locked !== true && (dx !== 0 || dy !== 0)) patches.set(k.id, { x: k.x + dx, y: k.y + dy });
  } else {
    const left = box.x + c0.padding;
    const inner = innerWidth(resized);
    let shift = dy;
    for (const k of start.children) {
      if (k.locked === true) continue;
      const min = minChildSize(k);
      const width = Math.min(k.width, Math.max(inner, min.width));
      const height = keepsAspect(k)
        ? Math.max(width / (k.width / k.height || 1), min.height)
        : Math.max(k.height, contentHeight(k, width));
      patches.set(k.id, { x: left, y: k.y + shift, width, height });
      shift += height - k.height;
    }
  }
  const after = start.children.map((k) => (patches.has(k.id) ? ({ ...k, ...patches.get(k.id) } as Element) : k));
  const height = Math.max(box.height, columnNeededHeight(resized, after));
  patches.set(c0.id, { ...box, height });
  return patches;
}

/** How the pointer asks to resize a child: its box, and whether a corner drag scales the height along. */
export interface ChildResizeRequest {
  box: Box;
  /** A corner dragged with the aspect kept (no Shift): a capped width takes the height with it. */
  keepAspect: boolean;
}

/**
 * Every patch that resizing `childId` inside `column` makes: the child fitted
 * into the column's rows, the children after it stacked again, and the
 * column grown to hold them.
 */
export function columnChildResizePatches(
  column: ColumnElement,
  childId: string,
  request: ChildResizeRequest,
  elements: readonly Element[],
  contentHeight: ContentHeight = defaultContentHeight,
): Map<string, ElementPatch> {
  const patches = new Map<string, ElementPatch>();
  const child = elements.find((e) => e.id === childId);
  if (!child) return patches;
  const rows = columnRows(column, elements);
  const row = rows.find((r) => r.some((e) => e.id === childId));

  if (rows.some((r) => r.length > 1) && row) {
    // The child's width is its row's; only its height is the pointer's.
    const W = innerWidth(column);
    const rowWidth = (W - ROW_GAP * (row.length - 1)) / row.length;
    const height = Math.max(request.box.height, contentHeight(child, rowWidth));
    const layout = layoutColumnRows(column, rows, { heights: new Map([[childId, height]]), contentHeight });
    for (const [id, p] of layout.patches) patches.set(id, p);
    if (layout.height !== column.height) patches.set(column.id, { height: layout.height });
    return patches;
  }

  const min = minChildSize(child);
  const cap = Math.max(innerWidth(column), min.width);
  const width = Math.min(request.box.width, cap);
  let height = request.box.height;
  if (width < request.box.width && request.keepAspect && request.box.width > 0) height = (height * width) / request.box.width;
  height = Math.max(height, contentHeight(child, width));
  patches.set(childId, { x: column.x + column.padding, y: child.y, width, height });

  // Everything listed after the child stacks 8 below it; locked children stay, and the stack goes on below them.
  const kids = childrenOf(column, elements);
  let bottom = child.y + height;
  for (const k of kids.slice(kids.findIndex((e) => e.id === childId) + 1)) {
    if (k.locked === true) {
      bottom = Math.max(bottom, k.y + k.height);
      continue;
    }
    const y = bottom + ROW_GAP + (hasLabel(k) ? LABEL_BAND : 0);
    if (y !== k.y) patches.set(k.id, { y });
    bottom = y + k.height;
  }
  const after = elements.map((e) => (patches.has(e.id) ? ({ ...e, ...patches.get(e.id) } as Element) : e));
  const needed = columnNeededHeight(column, after);
  if (needed > column.height) patches.set(column.id, { height: needed });
  return patches;
}
