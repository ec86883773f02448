import type { Element } from "../../model";
import { nextZIndex } from "../../model";
import { kindOf } from "../../elements/registry";
import { isPointInElement } from "../selection/hitTest";
import type { Rect } from "../../geometry/viewport";

export const DEFAULT_GRID_SIZE = 20;
export const GRID_SIZE_RANGE = [10, 100] as const;
export const MAJOR_EVERY = 5;
export const MINOR_LINES_FROM_ZOOM = 0.5;

export interface GridState {
  enabled: boolean;
  size: number;
}

/** Halves go upward (Math.round), so -10 snaps to -0 and 10 to 20 at size 20. */
export function snapToGrid(value: number, size: number): number {
  if (!(size > 0)) return value;
  return Math.round(value / size) * size;
}

export function snapUpToGrid(value: number, size: number): number {
  if (!(size > 0)) return value;
  return Math.ceil(value / size) * size;
}

/** A stored grid size as the canvas uses it. */
export function clampGridSize(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return DEFAULT_GRID_SIZE;
  return Math.min(GRID_SIZE_RANGE[1], Math.max(GRID_SIZE_RANGE[0], value));
}

/** The grid is snapped to exactly when it is shown. */
export function gridFromSettings(showGrid: unknown, gridSize: unknown): GridState {
  return { enabled: showGrid !== false, size: clampGridSize(gridSize) };
}

export type ResizeHandle = "nw" | "n" | "ne" | "e" | "se" | "s" | "sw" | "w";

/** Puts the edges the handle moves on the grid, keeping the opposite edges. */
export function snapResizedBox(box: Rect, handle: ResizeHandle, size: number): Rect {
  let left = box.x;
  let right = box.x + box.width;
  let top = box.y;
  let bottom = box.y + box.height;
  if (handle.includes("w")) left = snapToGrid(left, size);
  if (handle.includes("e")) right = snapToGrid(right, size);
  if (handle.includes("n")) top = snapToGrid(top, size);
  if (handle.includes("s")) bottom = snapToGrid(bottom, size);
  return { x: left, y: top, width: right - left, height: bottom - top };
}

/** Grid line positions in one axis for the stroked drawing path. */
export function gridLinePositions(from: number, to: number, size: number, zoom: number): { minor: number[]; major: number[] } {
  const minor: number[] = [];
  const major: number[] = [];
  if (!(size > 0) || !(to >= from)) return { minor, major };
  const majorSize = size * MAJOR_EVERY;
  for (let v = Math.ceil(from / majorSize) * majorSize; v <= to; v += majorSize) major.push(v);
  if (zoom >= MINOR_LINES_FROM_ZOOM) {
    for (let i = Math.ceil(from / size); i * size <= to; i++) {
      if (i % MAJOR_EVERY !== 0) minor.push(i * size);
    }
  }
  return { minor, major };
}

/**
 * A composition grid dragged alone snaps onto the image it covers. The state
 * remembers the grid as it was when the move started, so leaving the image
 * gives the grid back its own size, turn and mirroring.
 */
export interface CompositionSnapState {
  start: { width: number; height: number; rotation: number; mirroredX: boolean; mirroredY: boolean; zIndex: number };
  images: Element[];
  front: number;
  snapped: boolean;
  target: Element | null;
}

export function startCompositionSnap(grid: Element, elements: readonly Element[]): CompositionSnapState {
  return {
    start: {
      width: grid.width,
      height: grid.height,
      rotation: grid.rotation,
      mirroredX: grid.mirroredX === true,
      mirroredY: grid.mirroredY === true,
      zIndex: grid.zIndex,
    },
    images: elements.filter((e) => kindOf(e).compositionTarget === true && e.id !== grid.id),
    front: nextZIndex(elements),
    snapped: false,
    target: null,
  };
}

/** The topmost image whose turned box holds the centre of a start-sized grid at (x, y). */
export function findCompositionTarget(state: CompositionSnapState, x: number, y: number): Element | null {
  const c = { x: x + state.start.width / 2, y: y + state.start.height / 2 };
  let best: { el: Element; i: number } | null = null;
  state.images.forEach((el, i) => {
    if (!isPointInElement(c, el)) return;
    if (!best || el.zIndex > best.el.zIndex || (el.zIndex === best.el.zIndex && i > best.i)) best = { el, i };
  });
  return best ? (best as { el: Element }).el : null;
}

/**
 * The patch for the dragged grid at its new position (x, y), or only the
 * position when it neither snaps nor leaves a snap. Mutates `state`.
 */
export function compositionSnapPatch(
  state: CompositionSnapState,
  x: number,
  y: number,
  shiftHeld: boolean,
): Record<string, number | boolean> {
  const target = shiftHeld ? null : findCompositionTarget(state, x, y);
  state.target = target;
  if (target) {
    state.snapped = true;
    const patch: Record<string, number | boolean> = {
      x: target.x,
      y: target.y,
      width: target.width,
      height: target.height,
      rotation: target.rotation,
      mirroredX: target.mirroredX === true,
      mirroredY: target.mirroredY === true,
    };
    if (state.start.zIndex <= target.zIndex) patch.zIndex = state.front;
    return patch;
  }
  if (state.snapped) {
    state.snapped = false;
    return {
      x,
      y,
      width: state.start.width,
      height: state.start.height,
      rotation: state.start.rotation,
      mirroredX: state.start.mirroredX,
      mirroredY: state.start.mirroredY,
    };
  }
  return { x, y };
}
