/**
 * At most one call per `intervalMs`: a call after a quiet period goes at
 * once; calls inside the window keep only the latest, which goes at the
 * window's end.
 */
export function createThrottle<T>(intervalMs: number, send: (value: T) => void) {
  let last = -Infinity;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let pending: { value: T } | null = null;
  const flush = () => {
    timer = null;
    if (!pending) return;
    const { value } = pending;
    pending = null;
    last = Date.now();
    send(value);
  };
  return {
    push(value: T) {
      const now = Date.now();
      if (timer === null && now - last >= intervalMs) {
        last = now;
        send(value);
        return;
      }
      pending = { value };
      if (timer === null) timer = setTimeout(flush, Math.max(0, intervalMs - (now - last)));
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      pending = null;
    },
  };
}
