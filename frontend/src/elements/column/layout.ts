import type { MeasureContext } from "../../draw/text";
import type { Element, ElementPatch } from "../../model/element";
import { contentHeightOf, kindOf } from "../registry";
import type { ColumnElement } from "../../model/column";

// The column layout engine: children stand in rows that share the inner
// width; rows stack below the header band and the column grows to hold them.

export const HEADER_BAND = 36;
export const ROW_GAP = 8;
export const LABEL_BAND = 28;
export const ROW_TOLERANCE = 2;
export const OVERLAP_SLACK = 1;
export const MIN_CONTENT_HEIGHT = 44;
export const JOIN_MIN_ITEM_WIDTH = 88;
export const WIDTH_TOLERANCE = 0.5;

export const minChildSize = (e: Element) => kindOf(e).minSize ?? { width: 20, height: 20 };

/** Measuring for content heights; the plain estimate keeps layout usable where no canvas exists. */
export type Measurer = MeasureContext;

export const contentMinHeight = (e: Element, width: number, m?: Measurer): number => contentHeightOf(e, width, m);

export function childAspect(e: Element): number {
  const own = kindOf(e).aspect;
  if (own) return own(e);
  return e.width === 0 ? 1 : e.height / e.width;
}

const hasLabel = (e: Element) => kindOf(e).hasTitleBand?.(e) === true;
const overlaps = (a: Element, b: Element) => a.x < b.x + b.width - OVERLAP_SLACK && b.x < a.x + a.width - OVERLAP_SLACK;

/** The column's children grouped in rows, top to bottom, each row left to right. */
export function columnRows(column: ColumnElement, elements: readonly Element[]): Element[][] {
  const byId = new Map(elements.map((e) => [e.id, e]));
  const order = new Map(column.children.map((id, i) => [id, i]));
  const kids = column.children
    .map((id) => byId.get(id))
    .filter((e): e is Element => !!e)
    .sort((a, b) => a.y - b.y || order.get(a.id)! - order.get(b.id)!);
  const rows: Element[][] = [];
  for (const k of kids) {
    const row = rows[rows.length - 1];
    if (row && k.y <= row[0].y + ROW_TOLERANCE && !row.some((m) => overlaps(m, k))) row.push(k);
    else rows.push([k]);
  }
  return rows.map((r) => [...r].sort((a, b) => a.x - b.x));
}

export interface LayoutOptions {
  heights?: ReadonlyMap<string, number>;
  /** Ids moved into the column by a drop: they come up to just above the column. */
  dropped?: ReadonlySet<string>;
  measure?: Measurer;
  /** Content heights from the caller (the canvas measures with its own fonts); else measured with `measure`. */
  contentHeight?: (e: Element, width: number) => number;
}

export interface ColumnLayout {
  patches: Map<string, ElementPatch>;
  children: string[];
  height: number;
}

export function innerWidth(column: ColumnElement): number {
  return Math.max(column.width - 2 * column.padding, 1);
}

export function layoutColumnRows(column: ColumnElement, rows: readonly (readonly Element[])[], options: LayoutOptions = {}): ColumnLayout {
  const W = innerWidth(column);
  const X = column.x + column.padding;
  let T = column.y + HEADER_BAND;
  const patches = new Map<string, ElementPatch>();
  const ids: string[] = [];
  for (const row of rows) {
    if (row.length === 0) continue;
    const n = row.length;
    const w = (W - ROW_GAP * (n - 1)) / n;
    const R = T + ROW_GAP + (row.some(hasLabel) ? LABEL_BAND : 0);
    let tallest = 0;
    row.forEach((child, k) => {
      const min = options.contentHeight ? options.contentHeight(child, w) : contentMinHeight(child, w, options.measure);
      const h =
        options.heights?.get(child.id) ??
        (Math.abs(child.width - w) <= WIDTH_TOLERANCE ? Math.max(child.height, min) : Math.max(w * childAspect(child), min));
      const patch: ElementPatch = { x: X + k * (w + ROW_GAP), y: R, width: w, height: h };
      if (options.dropped?.has(child.id)) patch.zIndex = column.zIndex + 1;
      patches.set(child.id, patch);
      ids.push(child.id);
      tallest = Math.max(tallest, h);
    });
    T = R + tallest;
  }
  const kept = new Set(ids);
  const children = [...ids, ...column.children.filter((id) => !kept.has(id) && !patches.has(id))];
  return { patches, children, height: Math.max(column.height, T - column.y + column.padding) };
}

/** Only the y of every child changes: rows are stacked again below the header. */
export function restackColumn(column: ColumnElement, elements: readonly Element[]): Map<string, ElementPatch> {
  const patches = new Map<string, ElementPatch>();
  let bottom = column.y + HEADER_BAND;
  for (const row of columnRows(column, elements)) {
    const top = bottom + ROW_GAP + (row.some(hasLabel) ? LABEL_BAND : 0);
    for (const child of row) patches.set(child.id, { y: top });
    bottom = top + Math.max(...row.map((c) => c.height));
  }
  return patches;
}

export function columnNeededHeight(column: ColumnElement, elements: readonly Element[]): number {
  const byId = new Map(elements.map((e) => [e.id, e]));
  let needed = MIN_CONTENT_HEIGHT;
  for (const id of column.children) {
    const c = byId.get(id);
    if (c) needed = Math.max(needed, c.y + c.height - column.y);
  }
  return needed + column.padding;
}

const isColumn = (e: Element | undefined): e is ColumnElement => e?.type === "column";

/**
 * Drops the given elements into `targetId` (or releases them from their
 * columns when it is null): every patch for one store update, empty when the
 * drop is refused.
 */
export function planColumnDrop(ids: readonly string[], targetId: string | null, elements: readonly Element[], measure?: Measurer): Map<string, ElementPatch> {
  const out = new Map<string, ElementPatch>();
  const byId = new Map(elements.map((e) => [e.id, e]));
  const target = targetId === null ? null : byId.get(targetId);
  if (targetId !== null && (!isColumn(target ?? undefined) || target?.locked === true)) return out;
  const moving = ids.map((id) => byId.get(id)).filter((e): e is Element => !!e && e.locked !== true && e.type !== "column");
  if (moving.length === 0) return out;
  const movingIds = new Set(moving.map((e) => e.id));
  const affected = elements.filter((e): e is ColumnElement => isColumn(e) && (e.id === targetId || e.children.some((c) => movingIds.has(c))));

  for (const column of affected) {
    const rows = columnRows(column, elements)
      .map((r) => r.filter((e) => !movingIds.has(e.id)))
      .filter((r) => r.length > 0);
    const isTarget = column.id === targetId;
    if (isTarget) placeInto(rows, moving, innerWidth(column));
    const base: ColumnElement = { ...column, children: column.children.filter((c) => !movingIds.has(c)) };
    const layout = layoutColumnRows(base, rows, { dropped: isTarget ? movingIds : undefined, measure });
    for (const [id, p] of layout.patches) out.set(id, { ...out.get(id), ...p });
    out.set(column.id, { children: layout.children, ...(layout.height !== column.height ? { height: layout.height } : {}) });
  }
  for (const e of moving) {
    if (e.type !== "image") continue;
    if (target) out.set(e.id, { ...out.get(e.id), parentColumn: target.id });
    else if (e.parentColumn !== undefined) out.set(e.id, { ...out.get(e.id), parentColumn: undefined });
  }
  return out;
}

function placeInto(rows: Element[][], moving: readonly Element[], W: number): void {
  if (moving.length > 1) {
    for (const e of [...moving].sort((a, b) => a.zIndex - b.zIndex)) rows.push([e]);
    return;
  }
  const e = moving[0];
  const cx = e.x + e.width / 2;
  const cy = e.y + e.height / 2;
  for (let i = 0; i < rows.length; i++) {
    const row = rows[i];
    const top = Math.min(...row.map((m) => m.y));
    const bottom = Math.max(...row.map((m) => m.y + m.height));
    const zone = 0.25 * (bottom - top);
    if (cy < top + zone) {
      rows.splice(i, 0, [e]);
      return;
    }
    if (cy <= bottom - zone) {
      if ((W - ROW_GAP * row.length) / (row.length + 1) < JOIN_MIN_ITEM_WIDTH) rows.splice(i + 1, 0, [e]);
      else {
        const at = row.findIndex((m) => m.x + m.width / 2 > cx);
        row.splice(at < 0 ? row.length : at, 0, e);
      }
      return;
    }
  }
  rows.push([e]);
}
