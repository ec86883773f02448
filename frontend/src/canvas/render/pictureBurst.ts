// Pictures that arrive while the view rests are drawn over their own
// elements. A board that opens with hundreds of thumbnails still loading gets
// a dozen of them a frame, and on a board whose pictures overlap each
// element redrawn in those areas casts a context shadow: zoomed out, its blur
// is hundreds of pixels wide (it is divided by the zoom), and a frame of such
// repaints cost 200-900 ms. While pictures arrive in a burst the frames go
// without shadows, as they do while the view moves; once none has come for a
// short while, the full-quality frame follows. A picture arriving alone is
// drawn with its shadow at once.

/** How long after the last picture a burst is over. */
export const PICTURE_BURST_MS = 150;

export class PictureBurst {
  private lastAt = -Infinity;
  private until = -Infinity;

  /** Notes a picture that arrived at `now`; answers whether it belongs to a burst. */
  arrived(now: number): boolean {
    const inBurst = now - this.lastAt < PICTURE_BURST_MS;
    this.lastAt = now;
    if (inBurst) this.until = now + PICTURE_BURST_MS;
    return inBurst;
  }

  /**
   * Notes that a frame showing arrived pictures ended at `now`: a slow frame
   * must not space the pictures queued behind it into arrivals alone.
   */
  drawn(now: number): void {
    this.lastAt = Math.max(this.lastAt, now);
  }

  /** Whether a frame drawn at `now` may draw shadows. */
  shadowsAt(now: number): boolean {
    return now >= this.until;
  }
}
