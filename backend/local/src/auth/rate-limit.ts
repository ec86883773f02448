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

/** How many callers' allowance the server-wide ceiling of a limit is. */
export const SERVER_WIDE_CALLERS = 20;

/** Above this many keys, windows that have ended are dropped before a new key is counted. */
const SWEEP_ABOVE = 10_000;

/**
 * A fixed window per key (a caller's address, an e-mail address tried), so
 * one caller using up its allowance leaves everyone else theirs, under a
 * server-wide ceiling well above one caller's that bounds the sum.
 */
export class KeyedRateLimiter {
  private readonly windows = new Map<string, { start: number; count: number }>();
  private readonly ceiling: RateLimiter;

  constructor(private readonly limit: number, private readonly windowMs: number, serverWide = limit * SERVER_WIDE_CALLERS) {
    this.ceiling = new RateLimiter(serverWide, windowMs);
  }

  private window(key: string, now: number): { start: number; count: number } {
    let w = this.windows.get(key);
    if (w && now - w.start < this.windowMs) return w;
    if (!w && this.windows.size >= SWEEP_ABOVE) {
      for (const [k, v] of this.windows) if (now - v.start >= this.windowMs) this.windows.delete(k);
    }
    w = { start: now, count: 0 };
    this.windows.set(key, w);
    return w;
  }

  /** Whether the key's allowance is used up, without counting anything. */
  exhausted(key: string, now = Date.now()): boolean {
    const w = this.windows.get(key);
    return w !== undefined && now - w.start < this.windowMs && w.count >= this.limit;
  }

  /** Counts one request of the key; false when its allowance or the server's is used up. */
  take(key: string, now = Date.now()): boolean {
    const w = this.window(key, now);
    if (w.count >= this.limit) return false;
    if (!this.ceiling.take(now)) return false;
    w.count++;
    return true;
  }

  /** Counts one event of the key (a wrong password) without a server-wide ceiling: it is only ever a reason to refuse. */
  count(key: string, now = Date.now()): void {
    this.window(key, now).count++;
  }
}
