// Work done in short slices while nothing else happens: the first slice runs
// a while after the last request, and the work pauses whenever the app is busy.

export interface IdleTimers {
  set(cb: () => void, ms: number): number;
  clear(handle: number): void;
}

const browserTimers: IdleTimers = {
  set: (cb, ms) => setTimeout(cb, ms) as unknown as number,
  clear: (h) => clearTimeout(h),
};

export type IdleSlice = "done" | "more" | "later";

/** Milliseconds of quiet before the first slice, and before trying again when busy. */
export const IDLE_DELAY_MS = 250;

export class IdleWork {
  private handle: number | null = null;

  /**
   * @param slice one slice of the work: "done" once it is, "more" to go on at
   * once, "later" to go on after another quiet while (what it works on is
   * still changing)
   * @param busy whether the app is busy now (a slice then waits)
   * @param delayMs the quiet before the first slice: 0 for work between the
   * frames of a gesture, run once the frame that asked for it is done
   */
  constructor(
    private readonly slice: () => IdleSlice,
    private readonly busy: () => boolean,
    private readonly timers: IdleTimers = browserTimers,
    private readonly delayMs = IDLE_DELAY_MS,
  ) {}

  /**
   * Runs the work a while from now, unless it is already waiting or under
   * way: a stream of requests (pictures arriving one by one) must not put it
   * off for ever.
   */
  schedule(): void {
    if (this.handle === null) this.handle = this.timers.set(this.run, this.delayMs);
  }

  cancel(): void {
    if (this.handle !== null) this.timers.clear(this.handle);
    this.handle = null;
  }

  get pending(): boolean {
    return this.handle !== null;
  }

  private run = (): void => {
    this.handle = null;
    if (this.busy()) {
      this.handle = this.timers.set(this.run, IDLE_DELAY_MS);
      return;
    }
    const next = this.slice();
    if (next !== "done") this.handle = this.timers.set(this.run, next === "more" ? 0 : IDLE_DELAY_MS);
  };
}
