import { beforeEach, describe, expect, it } from "vitest";
import { useRealtimeStatusStore } from "./realtimeStatusStore";

const store = () => useRealtimeStatusStore.getState();

beforeEach(() => {
  useRealtimeStatusStore.setState({ status: "unknown", hasConnectedOnce: false });
  store().reset();
});

describe("realtime status store", () => {
  it("counts reconnects only after the first connection", () => {
    for (const s of ["connected", "error", "connected", "disconnected", "connected"] as const) store().recordStatus(s);
    expect(store().reconnects).toBe(2);
    expect(store().hasConnectedOnce).toBe(true);
  });

  it("takes latency samples from parsable commit times, keeps the last 100 and reports their median", () => {
    const now = Date.parse("2026-01-01T00:00:10.000Z");
    store().recordEvent({ table: "boards", commitTimestamp: "not a time" }, now);
    store().recordEvent({ table: "elements", commitTimestamp: "2026-01-01T00:00:09.900Z" }, now);
    store().recordEvent({ table: "elements", commitTimestamp: "2026-01-01T00:00:11.000Z" }, now); // clock skew: 0
    store().recordEvent({ table: "elements", commitTimestamp: "2026-01-01T00:00:09.000Z" }, now);
    const snap = store().snapshot();
    expect(snap.eventsReceived).toEqual({ boards: 1, elements: 3 });
    expect(snap.latencySampleCount).toBe(3);
    expect(snap.medianLatencyMs).toBe(100);
    for (let i = 0; i < 150; i++) store().recordEvent({ table: "boards", commitTimestamp: "2026-01-01T00:00:09.000Z" }, now);
    expect(store().snapshot().latencySampleCount).toBe(100);
  });

  it("reset clears counters and samples but keeps the status", () => {
    store().recordStatus("connected");
    store().recordStatus("error");
    store().recordStatus("connected");
    store().recordDropped("boards");
    store().reset();
    const snap = store().snapshot();
    expect(snap).toMatchObject({ status: "connected", reconnects: 0, eventsDropped: { boards: 0, elements: 0 }, medianLatencyMs: null });
    expect(store().hasConnectedOnce).toBe(true);
  });
});
