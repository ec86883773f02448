import type { KindContainer } from "../../draw/elementKind";
import type { Element, ElementPatch } from "../../model";
import { MAX_SIZE } from "../../model/limits";
import { holderOf, kindOf } from "../../elements/registry";
import { rotateAbout } from "../../geometry/geometry";
import { snapResizedBox, type ResizeHandle } from "../grid/snapping";
import type { Point, Rect } from "../../geometry/viewport";
import { findById, type TransformHost } from "./host";
import { traitsOf } from "../../model/traits";

export type { ResizeHandle };

const DEFAULT_MIN = { width: 20, height: 20 };

export function minimumSize(type: Element["type"]): { width: number; height: number } {
  return kindOf(type).minSize ?? DEFAULT_MIN;
}

/** Edge zone in board units: 5% of the smaller side, 12..30 (20..48 for touch). It does not follow the zoom. */
export function handleZone(el: { width: number; height: number }, coarse: boolean): number {
  const [lo, hi] = coarse ? [20, 48] : [12, 30];
  return Math.min(hi, Math.max(lo, 0.05 * Math.min(Math.abs(el.width), Math.abs(el.height))));
}

export const CORNER_ZONE_FACTOR = 1.8;

export function getResizeHandle(el: Element, p: Point, coarse = false): ResizeHandle | null {
  if (!traitsOf(el).ownBox) return null;
  const c = { x: el.x + el.width / 2, y: el.y + el.height / 2 };
  const q = el.rotation ? rotateAbout(p, c, -el.rotation) : p;
  const z = handleZone(el, coarse);
  const cz = CORNER_ZONE_FACTOR * z;
  const left = el.x;
  const right = el.x + el.width;
  const top = el.y;
  const bottom = el.y + el.height;
  const near = (a: number, b: number, d: number) => Math.abs(a - b) <= d;
  if (near(q.x, left, cz) && near(q.y, top, cz)) return "nw";
  if (near(q.x, right, cz) && near(q.y, top, cz)) return "ne";
  if (near(q.x, left, cz) && near(q.y, bottom, cz)) return "sw";
  if (near(q.x, right, cz) && near(q.y, bottom, cz)) return "se";
  const withinX = q.x >= left && q.x <= right;
  const withinY = q.y >= top && q.y <= bottom;
  if (near(q.y, top, z) && withinX) return "n";
  if (near(q.y, bottom, z) && withinX) return "s";
  if (near(q.x, left, z) && withinY) return "w";
  if (near(q.x, right, z) && withinY) return "e";
  return null;
}

export function getResizeCursor(handle: ResizeHandle): string {
  switch (handle) {
    case "nw":
    case "se":
      return "nwse-resize";
    case "ne":
    case "sw":
      return "nesw-resize";
    case "n":
    case "s":
      return "ns-resize";
    default:
      return "ew-resize";
  }
}

/** The point opposite the handle, which stays put. */
function anchorOf(box: Rect, handle: ResizeHandle): Point {
  const x = handle.includes("e") ? box.x : handle.includes("w") ? box.x + box.width : box.x + box.width / 2;
  const y = handle.includes("s") ? box.y : handle.includes("n") ? box.y + box.height : box.y + box.height / 2;
  return { x, y };
}

const centreOf = (b: Rect): Point => ({ x: b.x + b.width / 2, y: b.y + b.height / 2 });

interface ResizeState {
  handle: ResizeHandle;
  id: string;
  kind: Element["type"];
  start: Point;
  box: Rect;
  rotation: number;
  anchor: Point;
  minWidth: number;
  /** A container being resized: its rules, and it and what it holds as they were at the start. */
  container?: { rules: KindContainer; start: unknown };
  /** The container the element stands in. */
  holder?: string;
}

/**
 * Resizing one element by one of its eight handles. A container and the
 * elements in one follow the container's rules (its kind's `container`),
 * which turn the box asked for here into the whole batch.
 */
export class ResizeInteraction {
  private state: ResizeState | null = null;

  constructor(private readonly host: TransformHost) {}

  startResize(id: string, point: Point, handle: ResizeHandle): void {
    const el = findById(this.host, id);
    if (!el || el.locked === true) return;
    const elements = this.host.getElements();
    const kind = kindOf(el);
    const parent = kind.children ? null : holderOf(elements, el.id);
    const inColumn = parent !== null || kind.inContainer?.(el) === true;
    const rotation = traitsOf(el).turns && !inColumn ? el.rotation || 0 : 0;
    const box = { x: el.x, y: el.y, width: el.width, height: el.height };
    const anchor = rotation ? rotateAbout(anchorOf(box, handle), centreOf(box), rotation) : anchorOf(box, handle);
    const rules = kind.children ? kind.container : undefined;
    const container = rules ? { rules, start: rules.resizeStart(el, elements) } : undefined;
    const ownMinimum = minimumSize(el.type).width;
    const minWidth = container ? container.rules.minWidth(container.start, elements, ownMinimum) : ownMinimum;
    this.state = { handle, id, kind: el.type, start: point, box, rotation, anchor, minWidth, container, holder: parent?.holder.id };
  }

  updateResize(point: Point, keepAspect: boolean, free: boolean): void {
    const s = this.state;
    if (!s) return;
    const el = findById(this.host, s.id);
    if (!el) return;
    let d = { x: point.x - s.start.x, y: point.y - s.start.y };
    if (s.rotation) d = rotateAbout(d, { x: 0, y: 0 }, -s.rotation);
    const { x: X, y: Y, width: W, height: H } = s.box;
    const A = W / H;
    let x = X;
    let y = Y;
    let w = W;
    let h = H;
    const hd = s.handle;
    if (hd.includes("w")) {
      x = X + d.x;
      w = W - d.x;
    }
    if (hd.includes("e")) w = W + d.x;
    if (hd.includes("n")) {
      y = Y + d.y;
      h = H - d.y;
    }
    if (hd.includes("s")) h = H + d.y;
    const corner = hd.length === 2;
    if (corner && keepAspect && Number.isFinite(A) && A !== 0) {
      h = w / A;
      if (hd === "nw" || hd === "ne") y = Y + H - h;
    }
    const grid = this.host.getGrid();
    if (grid.enabled && !free && kindOf(s.kind).resizeSnapsToGrid !== false) {
      ({ x, y, width: w, height: h } = snapResizedBox({ x, y, width: w, height: h }, hd, grid.size));
    }
    if (w < s.minWidth) {
      w = s.minWidth;
      if (hd.includes("w")) x = X + W - w;
    }
    const minHeight = Math.max(minimumSize(s.kind).height, this.host.contentHeight?.(el, w) ?? 0);
    if (h < minHeight) {
      h = minHeight;
      if (hd.includes("n")) y = Y + H - h;
    }
    // Never wider or taller than a save takes; the anchored side stays put.
    if (w > MAX_SIZE) {
      w = MAX_SIZE;
      if (hd.includes("w")) x = X + W - w;
    }
    if (h > MAX_SIZE) {
      h = MAX_SIZE;
      if (hd.includes("n")) y = Y + H - h;
    }
    const columnPatches = this.columnRules(s, { x, y, width: w, height: h }, corner && keepAspect);
    if (columnPatches) {
      this.host.updateElements(columnPatches);
      return;
    }
    if (s.rotation) {
      const box = { x, y, width: w, height: h };
      const moved = rotateAbout(anchorOf(box, hd), centreOf(box), s.rotation);
      x += s.anchor.x - moved.x;
      y += s.anchor.y - moved.y;
    }
    const patch: ElementPatch = { x, y, width: w, height: h };
    this.host.updateElements(new Map([[s.id, patch]]));
  }

  /** The batch a container, or an element in one, writes instead of its bare box; null for everything else. */
  private columnRules(s: ResizeState, box: Rect, keepAspect: boolean): Map<string, ElementPatch> | null {
    const contentHeight = (e: Element, width: number) => this.host.contentHeight?.(e, width) ?? 0;
    const measured = this.host.contentHeight ? contentHeight : undefined;
    if (s.container) return s.container.rules.resizePatches(s.container.start, box, measured);
    if (!s.holder) return null;
    const elements = this.host.getElements();
    const holder = elements.find((e) => e.id === s.holder);
    const rules = holder && kindOf(holder).children ? kindOf(holder).container : undefined;
    if (!holder || !rules) return null;
    return rules.childResizePatches(holder, s.id, { box, keepAspect }, elements, measured);
  }

  endResize(): void {
    this.state = null;
  }

  isResizing(): boolean {
    return this.state !== null;
  }

  activeHandle(): ResizeHandle | null {
    return this.state?.handle ?? null;
  }
}
