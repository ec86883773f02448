import { extentOf } from "./geometry";
// The window onto the board: zoom is CSS pixels per board unit, (panX, panY)
// the board point at the canvas centre.

export interface Viewport {
  zoom: number;
  panX: number;
  panY: number;
  canvasWidth: number;
  canvasHeight: number;
}

export interface Point {
  x: number;
  y: number;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The canvas element's bounding rectangle in CSS pixels. */
export interface CanvasRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const MIN_ZOOM = 0.1;
export const MAX_ZOOM = 5;
export const MAX_PAN = 100_000;
export const ZOOM_BUTTON_FACTOR = 1.2;
export const WHEEL_ZOOM_IN = 1.1;
export const WHEEL_ZOOM_OUT = 0.9;
export const PINCH_EXPONENT = 0.6;
export const INITIAL_VIEWPORT: Viewport = { zoom: 1, panX: 0, panY: 0, canvasWidth: 800, canvasHeight: 600 };

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
/**
 * `z` within the limits, where `floor` is the lowest zoom the view may keep
 * beyond the minimum: a fit may zoom a large board out past it, and steps
 * from there (or back down to there) must not jump to the minimum. Callers
 * pass the lower of the view's zoom and the board's fit.
 */
export const clampZoomFrom = (floor: number, z: number) => clamp(z, Number.isFinite(floor) && floor > 0 ? Math.min(MIN_ZOOM, floor) : MIN_ZOOM, MAX_ZOOM);
export const clampPan = (p: number) => clamp(p, -MAX_PAN, MAX_PAN);

export function screenToBoard(clientX: number, clientY: number, vp: Pick<Viewport, "zoom" | "panX" | "panY">, rect: CanvasRect): Point {
  return {
    x: (clientX - rect.left - rect.width / 2) / vp.zoom + vp.panX,
    y: (clientY - rect.top - rect.height / 2) / vp.zoom + vp.panY,
  };
}

export function boardToScreen(x: number, y: number, vp: Pick<Viewport, "zoom" | "panX" | "panY">, rect: CanvasRect): Point {
  return {
    x: (x - vp.panX) * vp.zoom + rect.width / 2 + rect.left,
    y: (y - vp.panY) * vp.zoom + rect.height / 2 + rect.top,
  };
}

/** The context transform from board units to backing-store pixels, as [a, b, c, d, e, f]. */
export function renderTransform(
  vp: Pick<Viewport, "zoom" | "panX" | "panY">,
  pixelRatio: number,
  widthPx: number,
  heightPx: number,
): [number, number, number, number, number, number] {
  const s = vp.zoom * pixelRatio;
  return [s, 0, 0, s, widthPx / 2 - vp.panX * s, heightPx / 2 - vp.panY * s];
}

/** The board rectangle the canvas shows. */
export function visibleBoardRect(vp: Viewport): Rect {
  const w = vp.canvasWidth / vp.zoom;
  const h = vp.canvasHeight / vp.zoom;
  return { x: vp.panX - w / 2, y: vp.panY - h / 2, width: w, height: h };
}

export type ViewState = Pick<Viewport, "zoom" | "panX" | "panY">;

/**
 * One step of wheel, pinch, gesture or drag panning: pan by the screen delta,
 * then zoom by `factor` about `pointer` (canvas-relative CSS pixels), no
 * further out than the minimum or `floor` (the board's fit), whichever is
 * lower. Returns null when nothing would change, so callers write nothing.
 */
export function applyViewportStep(
  vp: ViewState,
  canvas: { width: number; height: number },
  dx: number,
  dy: number,
  factor: number,
  pointer: Point,
  floor: number = vp.zoom,
): ViewState | null {
  if (!Number.isFinite(dx) || !Number.isFinite(dy) || !Number.isFinite(factor)) return null;
  if (!(factor > 0) || !(vp.zoom > 0)) return null;
  let panX = vp.panX - dx / vp.zoom;
  let panY = vp.panY - dy / vp.zoom;
  let zoom = vp.zoom;
  if (factor !== 1) {
    zoom = clampZoomFrom(Math.min(floor, vp.zoom), vp.zoom * factor);
    const px = (pointer.x - canvas.width / 2) / vp.zoom + panX;
    const py = (pointer.y - canvas.height / 2) / vp.zoom + panY;
    const r = zoom / vp.zoom;
    panX = px - (px - panX) / r;
    panY = py - (py - panY) / r;
  }
  panX = clampPan(panX);
  panY = clampPan(panY);
  if (zoom === vp.zoom && panX === vp.panX && panY === vp.panY) return null;
  return { zoom, panX, panY };
}

export type WheelMode = "zoom" | "pan";

export function readWheelMode(value: unknown): WheelMode {
  return value === "pan" ? "pan" : "zoom";
}

export interface WheelInput {
  deltaX: number;
  deltaY: number;
  /** 0 pixels, 1 lines, 2 pages, as WheelEvent.deltaMode. */
  deltaMode: number;
  ctrlKey: boolean;
}

/** What a wheel event asks of the viewport step, or null when it asks nothing. */
export function wheelStep(ev: WheelInput, mode: WheelMode): { dx: number; dy: number; factor: number } | null {
  const unit = ev.deltaMode === 1 ? 16 : ev.deltaMode === 2 ? 400 : 1;
  const dx = ev.deltaX * unit;
  const dy = ev.deltaY * unit;
  if (!Number.isFinite(dx) || !Number.isFinite(dy)) return null;
  if (ev.ctrlKey) {
    // Trackpad pinches arrive as Ctrl+wheel with large deltas: clamp them so
    // one event cannot jump the zoom.
    if (dy === 0) return null;
    return { dx: 0, dy: 0, factor: Math.exp(-clamp(dy, -20, 20) * 0.01) };
  }
  if (mode === "zoom") {
    if (dy === 0) return null;
    return { dx: 0, dy: 0, factor: dy > 0 ? WHEEL_ZOOM_OUT : WHEEL_ZOOM_IN };
  }
  if (dx === 0 && dy === 0) return null;
  return { dx: -dx, dy: -dy, factor: 1 };
}

export function zoomIn(zoom: number, floor = zoom): number {
  return clampZoomFrom(Math.min(floor, zoom), zoom * ZOOM_BUTTON_FACTOR);
}

export function zoomOut(zoom: number, floor = zoom): number {
  return clampZoomFrom(Math.min(floor, zoom), zoom / ZOOM_BUTTON_FACTOR);
}

/** The device pixel ratio the canvas draws at: finite and above 0, clamped to 1..2, else 1. */
export function effectivePixelRatio(devicePixelRatio: unknown): number {
  return typeof devicePixelRatio === "number" && Number.isFinite(devicePixelRatio) && devicePixelRatio > 0
    ? clamp(devicePixelRatio, 1, 2)
    : 1;
}

export const FIT_TOLERANCE = 0.001;

/**
 * The view that shows every box with 10% margins, never magnified above 1.
 * Null for an empty board, and also for a canvas without area: dividing by
 * an unmeasured canvas would give zoom 0 and a NaN pan, so the caller keeps
 * its current view.
 */
export function fitToContent(boxes: readonly Rect[], canvasWidth: number, canvasHeight: number): ViewState | null {
  if (boxes.length === 0) return null;
  if (!(canvasWidth > 0) || !(canvasHeight > 0) || !Number.isFinite(canvasWidth) || !Number.isFinite(canvasHeight)) {
    return null;
  }
  const { left: minX, top: minY, right: maxX, bottom: maxY } = extentOf(boxes);
  if (![minX, minY, maxX, maxY].every(Number.isFinite)) return null;
  const top = canvasHeight * 0.1;
  const bottom = top;
  const left = canvasWidth * 0.1;
  const right = left;
  const availW = Math.max(canvasWidth - left - right, 0);
  const availH = Math.max(canvasHeight - top - bottom, 0);
  const boxW = maxX - minX;
  const boxH = maxY - minY;
  let zoom = 1;
  if (boxW > 0) zoom = Math.min(zoom, availW / boxW);
  if (boxH > 0) zoom = Math.min(zoom, availH / boxH);
  if (!(zoom > 0)) return null;
  return {
    zoom,
    panX: (minX + maxX) / 2 - (left - right) / 2 / zoom,
    panY: (minY + maxY) / 2 - (top - bottom) / 2 / zoom,
  };
}

export function isFitted(vp: ViewState, fit: ViewState | null): boolean {
  if (fit === null) return vp.zoom === 1 && vp.panX === 0 && vp.panY === 0;
  return (
    Math.abs(vp.zoom - fit.zoom) <= FIT_TOLERANCE &&
    Math.abs(vp.panX - fit.panX) <= FIT_TOLERANCE &&
    Math.abs(vp.panY - fit.panY) <= FIT_TOLERANCE
  );
}

export function isAtOrigin(vp: ViewState): boolean {
  return vp.zoom === 1 && vp.panX === 0 && vp.panY === 0;
}

/**
 * What "fit to content" sets: the fit of the boxes, the origin for an empty
 * board, and the current view while the canvas has no area yet.
 */
export function fitOrKeep(boxes: readonly Rect[], vp: Viewport): ViewState {
  if (boxes.length === 0) return { zoom: 1, panX: 0, panY: 0 };
  return fitToContent(boxes, vp.canvasWidth, vp.canvasHeight) ?? { zoom: vp.zoom, panX: vp.panX, panY: vp.panY };
}
