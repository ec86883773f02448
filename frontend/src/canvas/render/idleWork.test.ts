import { describe, expect, it } from "vitest";
import { IDLE_DELAY_MS, IdleWork, type IdleTimers } from "./idleWork";

/** Timers run by hand: `advance` fires whatever falls due, in order. */
function manualTimers() {
  let now = 0;
  let next = 1;
  const due = new Map<number, { at: number; cb: () => void }>();
  const timers: IdleTimers = {
    set: (cb, ms) => (due.set(next, { at: now + ms, cb }), next++),
    clear: (h) => void due.delete(h),
  };
  const advance = (ms: number) => {
    const end = now + ms;
    for (;;) {
      const [h, t] = [...due].sort((a, b) => a[1].at - b[1].at)[0] ?? [];
      if (h === undefined || t!.at > end) break;
      due.delete(h);
      now = t!.at;
      t!.cb();
    }
    now = end;
  };
  return { timers, advance, pending: () => due.size };
}

describe("idle work", () => {
  it("work between a gesture's frames, made without delay, runs once the frame that asked for it is done, once however often it was asked", () => {
    const { timers, advance } = manualTimers();
    let slices = 0;
    const work = new IdleWork(() => (slices++, "done"), () => false, timers, 0);
    work.schedule();
    work.schedule();
    expect(slices).toBe(0);
    advance(0);
    expect(slices).toBe(1);
    work.schedule();
    advance(0);
    expect(slices).toBe(2);
  });

  it("runs a while after it is asked for, slice after slice until done, and is not put off by more requests", () => {
    const { timers, advance, pending } = manualTimers();
    let slices = 0;
    const work = new IdleWork(() => (++slices >= 3 ? "done" : "more"), () => false, timers);
    work.schedule();
    advance(IDLE_DELAY_MS / 2);
    work.schedule(); // a stream of requests must not postpone it
    advance(IDLE_DELAY_MS / 2 - 1);
    expect(slices).toBe(0);
    advance(1);
    expect(slices).toBe(3); // the later slices follow at once
    expect(pending()).toBe(0);
    expect(work.pending).toBe(false);
  });

  it("waits another quiet while when a slice asks to go on later", () => {
    const { timers, advance } = manualTimers();
    const answers = ["later", "more", "done"] as const;
    let slices = 0;
    const work = new IdleWork(() => answers[slices++], () => false, timers);
    work.schedule();
    advance(IDLE_DELAY_MS);
    expect(slices).toBe(1);
    advance(IDLE_DELAY_MS - 1);
    expect(slices).toBe(1);
    advance(1);
    expect(slices).toBe(3);
  });

  it("waits while the app is busy, and stops when cancelled", () => {
    const { timers, advance } = manualTimers();
    let busy = true;
    let slices = 0;
    // Each slice but the tenth leaves work over; the fourth makes the app busy again.
    const work = new IdleWork(() => (++slices === 4 && (busy = true), slices >= 10 ? "done" : "more"), () => busy, timers);
    work.schedule();
    advance(3 * IDLE_DELAY_MS);
    expect(slices).toBe(0);
    busy = false;
    advance(IDLE_DELAY_MS);
    expect(slices).toBe(4);
    busy = false;
    work.cancel();
    advance(10 * IDLE_DELAY_MS);
    expect(slices).toBe(4);
    work.schedule();
    advance(IDLE_DELAY_MS);
    expect(slices).toBe(10);
  });
});
