// Element ids this machine uploaded lately, so their own change notices
// (echoes of our writes) can be told from other people's changes.
const stamps = new Map<string, number>();

export const RECENT_WRITE_WINDOW_MS = 5_000;

/** Records that the element was just written from here. */
export function stampElementWrite(id: string, now = Date.now()): void {
  stamps.set(id, now);
}

export function stampElementWrites(ids: Iterable<string>, now = Date.now()): void {
  for (const id of ids) stamps.set(id, now);
}

/**
 * Whether the element was written from here within the window (clamped to
 * 1..10,000 ms). A stamp as old as the window is forgotten.
 */
export function isRecentWrite(id: string, windowMs = RECENT_WRITE_WINDOW_MS, now = Date.now()): boolean {
  const stamp = stamps.get(id);
  if (stamp === undefined) return false;
  const window = Math.min(10_000, Math.max(1, windowMs));
  if (now - stamp >= window) {
    stamps.delete(id);
    return false;
  }
  return true;
}

export function clearRecentWritesForTests(): void {
  stamps.clear();
}
