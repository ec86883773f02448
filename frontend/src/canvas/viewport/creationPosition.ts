import type { Point } from "../../geometry/viewport";

export const STAGGER_STEP = 30;
export const STAGGER_MAX_STEPS = 10;
export const STAGGER_RESET_DISTANCE_SQ = 2500;

/**
 * Where elements made without pointing (shortcuts, toolbar buttons) go:
 * repeated creations at the same base step down and to the right so they
 * do not pile up exactly on each other.
 */
export class CreationStagger {
  private base: Point | null = null;
  private count = 0;

  next(mouse: { x: number; y: number; isInViewport: boolean }, viewportCentre: Point): Point {
    const raw = mouse.isInViewport ? mouse : viewportCentre;
    const p = { x: Number.isFinite(raw.x) ? raw.x : 0, y: Number.isFinite(raw.y) ? raw.y : 0 };
    if (this.base) {
      const dx = p.x - this.base.x;
      const dy = p.y - this.base.y;
      if (dx * dx + dy * dy > STAGGER_RESET_DISTANCE_SQ) this.base = null;
    }
    if (!this.base) {
      this.base = p;
      this.count = 0;
    }
    const step = Math.min(this.count, STAGGER_MAX_STEPS) * STAGGER_STEP;
    this.count++;
    return { x: this.base.x + step, y: this.base.y + step };
  }

  reset(): void {
    this.base = null;
    this.count = 0;
  }
}
