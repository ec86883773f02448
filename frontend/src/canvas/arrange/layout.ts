import type { Element } from "../../model";
import { extentOf, rotatedBounds } from "../../geometry/geometry";
import { snapToGrid, snapUpToGrid } from "../grid/snapping";
import type { Point } from "../../geometry/viewport";
import { traitsOf } from "../../model/traits";
import { kindOf } from "../../elements/registry";

export const LAYOUT_MODES = [
  "align-left",
  "align-center-x",
  "align-right",
  "align-top",
  "align-center-y",
  "align-bottom",
  "distribute-horizontal",
  "distribute-vertical",
  "spread",
  "auto-arrange",
] as const;
export type LayoutMode = (typeof LAYOUT_MODES)[number];

export const LAYOUT_LABELS: Record<LayoutMode, string> = {
  "align-left": "Align Left",
  "align-center-x": "Align Center",
  "align-right": "Align Right",
  "align-top": "Align Top",
  "align-center-y": "Align Middle",
  "align-bottom": "Align Bottom",
  "distribute-horizontal": "Distribute Horizontally",
  "distribute-vertical": "Distribute Vertically",
  spread: "Spread Out",
  "auto-arrange": "Auto-arrange",
};
export const SHUFFLE_LABEL = "Shuffle layout";

export function minimumCount(mode: LayoutMode): number {
  return mode === "distribute-horizontal" || mode === "distribute-vertical" ? 3 : 2;
}

export type LayoutScope = "selection" | "board";

export interface LayoutRequest {
  mode: LayoutMode;
  scope: LayoutScope;
  shuffle?: true;
}

export interface LayoutOptions {
  gridSize: number;
  snap: boolean;
  seed?: number;
}

/** Reads the detail of an arrange request event; anything malformed gives null. */
export function parseLayoutRequest(detail: unknown): LayoutRequest | null {
  if (typeof detail === "string") return (LAYOUT_MODES as readonly string[]).includes(detail) ? { mode: detail as LayoutMode, scope: "selection" } : null;
  if (typeof detail !== "object" || detail === null) return null;
  const d = detail as Record<string, unknown>;
  if (typeof d.mode !== "string" || !(LAYOUT_MODES as readonly string[]).includes(d.mode)) return null;
  const scope = d.scope === undefined ? "selection" : d.scope;
  if (scope !== "selection" && scope !== "board") return null;
  const req: LayoutRequest = { mode: d.mode as LayoutMode, scope };
  if (d.shuffle === true) req.shuffle = true;
  return req;
}

interface LayoutBox {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
  /** From the box corner to the element's own (x, y). */
  dx: number;
  dy: number;
}

export function columnChildIds(elements: readonly Element[]): Set<string> {
  const ids = new Set<string>();
  for (const e of elements) for (const c of kindOf(e).children?.(e) ?? []) ids.add(c);
  return ids;
}

/** The scope's elements that layouts may move. */
export function arrangeableElements(elements: readonly Element[], scope: ReadonlySet<string> | null): Element[] {
  const children = columnChildIds(elements);
  return elements.filter(
    (e) => (scope === null || scope.has(e.id)) && e.locked !== true && traitsOf(e).ownBox && !children.has(e.id),
  );
}

function layoutBox(e: Element): LayoutBox {
  const b = rotatedBounds(e);
  return { id: e.id, ...b, dx: e.x - b.x, dy: e.y - b.y };
}

const cmp = (a: number, b: number) => a - b;
const idCmp = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export function readingOrder<T extends { id: string; x: number; y: number; height: number }>(boxes: readonly T[]): T[] {
  const sorted = [...boxes].sort((a, b) => cmp(a.y, b.y) || cmp(a.x, b.x) || idCmp(a.id, b.id));
  const rows: T[][] = [];
  let row: T[] = [];
  let rowBottom = -Infinity;
  for (const b of sorted) {
    if (row.length > 0 && b.y >= rowBottom) {
      rows.push(row);
      row = [];
      rowBottom = -Infinity;
    }
    row.push(b);
    rowBottom = Math.max(rowBottom, b.y + b.height);
  }
  if (row.length > 0) rows.push(row);
  return rows.flatMap((r) => r.sort((a, b) => cmp(a.x, b.x) || cmp(a.y, b.y) || idCmp(a.id, b.id)));
}

/** The published mulberry32 generator. */
export function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export function shuffledOrder<T extends { id: string }>(boxes: readonly T[], seed: number): T[] {
  const out = [...boxes].sort((a, b) => idCmp(a.id, b.id));
  const r = mulberry32(seed);
  for (let i = out.length - 1; i >= 1; i--) {
    const j = Math.floor(r() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

type Placed = Map<string, Point>;

function align(mode: LayoutMode, boxes: LayoutBox[], opt: LayoutOptions): Placed {
  const ext = extentOf(boxes);
  const horizontal = mode === "align-left" || mode === "align-center-x" || mode === "align-right";
  let line =
    mode === "align-left"
      ? ext.left
      : mode === "align-center-x"
        ? (ext.left + ext.right) / 2
        : mode === "align-right"
          ? ext.right
          : mode === "align-top"
            ? ext.top
            : mode === "align-center-y"
              ? (ext.top + ext.bottom) / 2
              : ext.bottom;
  if (opt.snap) line = snapToGrid(line, opt.gridSize);
  const out: Placed = new Map();
  for (const b of boxes) {
    const size = horizontal ? b.width : b.height;
    const pos = mode.endsWith("left") || mode.endsWith("top") ? line : mode.includes("center") ? line - size / 2 : line - size;
    out.set(b.id, horizontal ? { x: pos, y: b.y } : { x: b.x, y: pos });
  }
  return out;
}

function distribute(horizontal: boolean, boxes: LayoutBox[]): Placed {
  const pos = (b: LayoutBox) => (horizontal ? b.x : b.y);
  const size = (b: LayoutBox) => (horizontal ? b.width : b.height);
  const sorted = [...boxes].sort((a, b) => cmp(pos(a) + size(a) / 2, pos(b) + size(b) / 2) || cmp(pos(a), pos(b)) || idCmp(a.id, b.id));
  const first = sorted[0];
  const last = sorted[sorted.length - 1];
  const total = sorted.reduce((s, b) => s + size(b), 0);
  const gap = (pos(last) + size(last) - pos(first) - total) / (sorted.length - 1);
  const out: Placed = new Map();
  let p = pos(first);
  sorted.forEach((b, i) => {
    if (i > 0 && i < sorted.length - 1) p = p + size(sorted[i - 1]) + gap;
    const at = i === sorted.length - 1 ? pos(b) : p;
    out.set(b.id, horizontal ? { x: at, y: b.y } : { x: b.x, y: at });
  });
  return out;
}

/** Shelf packing: left to right, a new row when the next box would pass the row width. */
function shelfPack(sizes: readonly { width: number; height: number }[], rowWidth: number, gap: number): Point[] {
  let x = 0;
  let y = 0;
  let rowHeight = 0;
  return sizes.map((s) => {
    if (x > 0 && x + s.width > rowWidth) {
      y += rowHeight + gap;
      x = 0;
      rowHeight = 0;
    }
    const at = { x, y };
    x += s.width + gap;
    rowHeight = Math.max(rowHeight, s.height);
    return at;
  });
}

function origin(boxes: LayoutBox[], opt: LayoutOptions): Point {
  const ext = extentOf(boxes);
  return opt.snap ? { x: snapToGrid(ext.left, opt.gridSize), y: snapToGrid(ext.top, opt.gridSize) } : { x: ext.left, y: ext.top };
}

function spread(boxes: LayoutBox[], opt: LayoutOptions): Placed {
  const gap = Math.max(0, opt.gridSize);
  const ordered = readingOrder(boxes);
  const sizes = ordered.map((b) =>
    opt.snap ? { width: snapUpToGrid(b.width, opt.gridSize), height: snapUpToGrid(b.height, opt.gridSize) } : b,
  );
  const widest = Math.max(...sizes.map((s) => s.width));
  const area = sizes.reduce((sum, s) => sum + (s.width + gap) * (s.height + gap), 0);
  const rowWidth = Math.max(widest, Math.ceil(Math.sqrt(area)));
  const at = shelfPack(sizes, rowWidth, gap);
  const o = origin(boxes, opt);
  return new Map(ordered.map((b, i) => [b.id, { x: o.x + at[i].x, y: o.y + at[i].y }]));
}

function autoArrange(boxes: LayoutBox[], opt: LayoutOptions): Placed {
  const gap = Math.max(0, opt.gridSize);
  const ordered = opt.seed === undefined ? readingOrder(boxes) : shuffledOrder(boxes, opt.seed);
  let cellW = Math.max(...boxes.map((b) => b.width));
  let cellH = Math.max(...boxes.map((b) => b.height));
  if (opt.snap) {
    cellW = snapUpToGrid(cellW, opt.gridSize);
    cellH = snapUpToGrid(cellH, opt.gridSize);
  }
  const columns = Math.ceil(Math.sqrt(ordered.length));
  const rowWidth = columns * cellW + (columns - 1) * gap;
  const at = shelfPack(
    ordered.map(() => ({ width: cellW, height: cellH })),
    rowWidth,
    gap,
  );
  const o = origin(boxes, opt);
  return new Map(ordered.map((b, i) => [b.id, { x: o.x + at[i].x, y: o.y + at[i].y }]));
}

const MOVE_EPSILON = 0.000001;

/** New (x, y) per element that moves; empty when the scope cannot take the mode. */
export function arrangeElements(
  elements: readonly Element[],
  selectedIds: ReadonlySet<string>,
  request: LayoutRequest,
  options: LayoutOptions,
): Map<string, Point> {
  const result = new Map<string, Point>();
  if (request.scope === "board" && request.mode !== "spread" && request.mode !== "auto-arrange") return result;
  const pool = arrangeableElements(elements, request.scope === "board" ? null : selectedIds);
  if (pool.length < minimumCount(request.mode)) return result;
  const boxes = pool.map(layoutBox);
  const opt = request.mode === "auto-arrange" ? options : { ...options, seed: undefined };
  const placed =
    request.mode === "distribute-horizontal" || request.mode === "distribute-vertical"
      ? distribute(request.mode === "distribute-horizontal", boxes)
      : request.mode === "spread"
        ? spread(boxes, opt)
        : request.mode === "auto-arrange"
          ? autoArrange(boxes, opt)
          : align(request.mode, boxes, opt);
  for (const b of boxes) {
    const p = placed.get(b.id);
    if (!p) continue;
    if (Math.abs(p.x - b.x) <= MOVE_EPSILON && Math.abs(p.y - b.y) <= MOVE_EPSILON) continue;
    result.set(b.id, { x: p.x + b.dx, y: p.y + b.dy });
  }
  return result;
}

export const SHUFFLE_TRIES = 16;
const GOLDEN_STEP = 2654435761;

/** Seeds for one board canvas: one random base, then a fixed stride per shuffle. */
export class ShuffleSeeds {
  private base: number | null = null;
  private n = 0;
  constructor(private readonly random: () => number = () => crypto.getRandomValues(new Uint32Array(1))[0]) {}
  next(): number {
    this.base ??= this.random() >>> 0;
    const seed = (this.base + ((this.n * GOLDEN_STEP) % 2 ** 32)) % 2 ** 32;
    this.n++;
    return seed;
  }
}

/** A shuffled auto-arrange that retries the next seeds while a layout would move nothing. */
export function shuffleArrange(
  elements: readonly Element[],
  selectedIds: ReadonlySet<string>,
  scope: LayoutScope,
  options: Omit<LayoutOptions, "seed">,
  seed: number,
): Map<string, Point> {
  for (let i = 0; i < SHUFFLE_TRIES; i++) {
    const r = arrangeElements(elements, selectedIds, { mode: "auto-arrange", scope, shuffle: true }, { ...options, seed: (seed + i) >>> 0 });
    if (r.size > 0) return r;
  }
  return new Map();
}

/** Adds the unlocked children of moved columns, moved by the column's own delta. */
export function withColumnChildren(elements: readonly Element[], moves: Map<string, Point>): Map<string, Point> {
  const byId = new Map(elements.map((e) => [e.id, e]));
  const out = new Map(moves);
  for (const [id, p] of moves) {
    const col = byId.get(id);
    const children = col ? kindOf(col).children?.(col) : undefined;
    if (!col || !children) continue;
    const dx = p.x - col.x;
    const dy = p.y - col.y;
    for (const childId of children) {
      const child = byId.get(childId);
      if (!child || child.locked === true || out.has(childId)) continue;
      out.set(childId, { x: child.x + dx, y: child.y + dy });
    }
  }
  return out;
}

/** At least two selected and at least two of them arrangeable. */
export function hasArrangeableSelection(elements: readonly Element[], selected: ReadonlySet<string>): boolean {
  return selected.size >= 2 && arrangeableElements(elements, selected).length >= 2;
}
