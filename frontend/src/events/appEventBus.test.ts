import { afterEach, describe, expect, it, vi } from "vitest";
import { emitAppEvent, subscribeAppEvents, type AppEvent } from "./appEventBus";

const cleanups: Array<() => void> = [];
function subscribe(listener: (event: AppEvent) => void) {
  const off = subscribeAppEvents(listener);
  cleanups.push(off);
  return off;
}
afterEach(() => {
  while (cleanups.length) cleanups.pop()!();
});

const created: AppEvent = { type: "board.created", boardId: "b1" };

describe("application event bus", () => {
  it("drops an event nobody listens to", () => {
    expect(() => emitAppEvent({ type: "note.created" })).not.toThrow();
  });

  it("delivers in subscription order and keeps one entry per function", () => {
    const order: string[] = [];
    const a = () => order.push("a");
    subscribe(a);
    subscribe(() => order.push("b"));
    subscribe(a);
    emitAppEvent(created);
    expect(order).toEqual(["a", "b"]);
  });

  it("stops delivering after unsubscribe", () => {
    const seen: AppEvent[] = [];
    const off = subscribe((e) => seen.push(e));
    emitAppEvent(created);
    off();
    emitAppEvent({ type: "arrange.used" });
    expect(seen).toEqual([created]);
  });

  it("a throwing listener is reported and later listeners still run", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const failure = new Error("checklist broke");
    const seen: AppEvent[] = [];
    subscribe(() => {
      throw failure;
    });
    subscribe((e) => seen.push(e));
    expect(() => emitAppEvent(created)).not.toThrow();
    expect(seen).toEqual([created]);
    expect(error).toHaveBeenCalledWith("[onboarding] event listener failed", failure);
  });

  it("skips a listener that an earlier listener removed during the delivery", () => {
    const seen: string[] = [];
    let offB = () => {};
    subscribe(() => {
      seen.push("a");
      offB();
    });
    offB = subscribe(() => seen.push("b"));
    emitAppEvent(created);
    expect(seen).toEqual(["a"]);
  });

  it("does not hand the current event to a listener added during its delivery", () => {
    const seen: string[] = [];
    subscribe(() => {
      seen.push("a");
      subscribe(() => seen.push("late"));
    });
    emitAppEvent(created);
    expect(seen).toEqual(["a"]);
  });
});
