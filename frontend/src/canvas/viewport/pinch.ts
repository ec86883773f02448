import { PINCH_EXPONENT, type Point } from "../../geometry/viewport";

export const PINCH_MIN_DISTANCE = 4;
export const PINCH_THRESHOLD = 0.03;

export interface PinchStep {
  dx: number;
  dy: number;
  factor: number;
  centre: Point;
}

/**
 * Two-finger pinch over the tracked touch points. A slow pinch accumulates:
 * the reference distance only moves on once a step passed the 3% threshold.
 */
export class PinchTracker {
  private centre: Point | null = null;
  private distance = 0;
  private started = false;

  begin(a: Point, b: Point): void {
    this.centre = mid(a, b);
    this.distance = dist(a, b);
    this.started = this.distance >= PINCH_MIN_DISTANCE;
  }

  get active(): boolean {
    return this.centre !== null;
  }

  move(a: Point, b: Point): PinchStep | null {
    if (!this.centre) return null;
    const centre = mid(a, b);
    const d = dist(a, b);
    if (!this.started) {
      if (d < PINCH_MIN_DISTANCE) return null;
      this.started = true;
      this.centre = centre;
      this.distance = d;
      return null;
    }
    const dx = centre.x - this.centre.x;
    const dy = centre.y - this.centre.y;
    let factor = 1;
    if (this.distance >= PINCH_MIN_DISTANCE && d >= PINCH_MIN_DISTANCE) {
      const ratio = d / this.distance;
      if (Math.abs(ratio - 1) > PINCH_THRESHOLD) factor = Math.pow(ratio, PINCH_EXPONENT);
    }
    this.centre = centre;
    if (factor !== 1) this.distance = d;
    return { dx, dy, factor, centre };
  }

  end(): void {
    this.centre = null;
    this.started = false;
  }
}

const mid = (a: Point, b: Point): Point => ({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });
const dist = (a: Point, b: Point) => Math.hypot(a.x - b.x, a.y - b.y);

/** Browser gesture events report a cumulative scale; each change applies the ratio to the previous one. */
export class GestureScale {
  private previous = 1;
  start(): void {
    this.previous = 1;
  }
  change(scale: number): number | null {
    if (!Number.isFinite(scale) || scale <= 0 || !(this.previous > 0)) return null;
    const f = scale / this.previous;
    this.previous = scale;
    return f;
  }
}
