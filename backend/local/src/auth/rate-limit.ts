// Fixed-window counters for the auth endpoints' limits.
export class RateLimiter {
  private windowStart = 0;
  private count = 0;
  constructor(private readonly limit: number, private readonly windowMs: number) {}

  /** Counts one request; false when the window's allowance is used up. */
  take(now = Date.now()): boolean {
    if (now - this.windowStart >= this.windowMs) {
      this.windowStart = now;
      this.count = 0;
    }
    if (this.count >= this.limit) return false;
    this.count++;
    return true;
  }
}
