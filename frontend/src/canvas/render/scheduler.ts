export interface FrameClock {
  request(cb: () => void): number;
  cancel(handle: number): void;
}

export const animationFrames: FrameClock = {
  request: (cb) => requestAnimationFrame(cb),
  cancel: (h) => cancelAnimationFrame(h),
};

/**
 * At most one draw per animation frame however many requests arrive; a
 * request made while a frame runs gets exactly one more frame after it.
 */
export class RenderScheduler {
  private pending: number | null = null;
  private drawing = false;
  private dirty = false;

  constructor(
    private readonly draw: () => void,
    private readonly clock: FrameClock = animationFrames,
  ) {}

  /**
   * Grows with every request but view-only ones, so a frame can tell whether
   * anything but the view changed since the one before it.
   */
  sceneVersion = 0;

  requestRender = (): void => {
    this.sceneVersion++;
    this.requestViewFrame();
  };

  /** A frame for a view that moved while the board stayed as it was (pans and zooms). */
  requestViewFrame = (): void => {
    if (this.drawing) {
      this.dirty = true;
      return;
    }
    if (this.pending !== null) return;
    this.pending = this.clock.request(this.run);
  };

  /** Draws now (first draw, resize) and drops a pending frame. */
  drawNow(): void {
    this.cancel();
    this.run();
  }

  cancel(): void {
    if (this.pending !== null) this.clock.cancel(this.pending);
    this.pending = null;
  }

  private run = (): void => {
    this.pending = null;
    this.drawing = true;
    this.dirty = false;
    try {
      this.draw();
    } finally {
      this.drawing = false;
    }
    if (this.dirty) {
      this.dirty = false;
      this.pending = this.clock.request(this.run);
    }
  };
}
