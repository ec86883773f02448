import { create } from "zustand";

/** What the change channels add up to; "unknown" until the first report. */
export type LiveStatus = "unknown" | "connected" | "disconnected" | "error";

export type ChangeTable = "boards" | "elements";

export interface TableCounts {
  boards: number;
  elements: number;
}

/** The part of a change notice the counters read. */
export interface CountedChange {
  table: ChangeTable;
  commitTimestamp: string;
}

export interface RealtimeStatusSnapshot {
  status: LiveStatus;
  eventsReceived: TableCounts;
  eventsDropped: TableCounts;
  reconnects: number;
  medianLatencyMs: number | null;
  latencySampleCount: number;
}

export interface RealtimeStatusState {
  status: LiveStatus;
  eventsReceived: TableCounts;
  eventsDropped: TableCounts;
  /** Transitions to "connected" after the first connection. */
  reconnects: number;
  hasConnectedOnce: boolean;
  /**
   * Whether every change channel is connected (null while none reported):
   * one that is not misses its notices, so the pull must not rely on them.
   */
  covered: boolean | null;
  /** The last 100 delays from commit to arrival, in milliseconds. */
  latencySamples: number[];
  recordEvent(change: CountedChange, now?: number): void;
  recordDropped(table: ChangeTable): void;
  recordStatus(status: LiveStatus): void;
  recordCoverage(covered: boolean | null): void;
  snapshot(): RealtimeStatusSnapshot;
  /** Clears the counters and samples; the status and `hasConnectedOnce` stay. */
  reset(): void;
}

const MAX_SAMPLES = 100;

function median(values: number[]): number | null {
  if (values.length === 0) return null;
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 === 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const zero = (): TableCounts => ({ boards: 0, elements: 0 });

export const useRealtimeStatusStore = create<RealtimeStatusState>()((set, get) => ({
  status: "unknown",
  eventsReceived: zero(),
  eventsDropped: zero(),
  reconnects: 0,
  hasConnectedOnce: false,
  covered: null,
  latencySamples: [],
  recordEvent(change, now = Date.now()) {
    const s = get();
    const eventsReceived = { ...s.eventsReceived, [change.table]: s.eventsReceived[change.table] + 1 };
    const committed = Date.parse(change.commitTimestamp);
    if (!Number.isFinite(committed)) {
      set({ eventsReceived });
      return;
    }
    const latencySamples = [...s.latencySamples, Math.max(0, now - committed)].slice(-MAX_SAMPLES);
    set({ eventsReceived, latencySamples });
  },
  recordDropped(table) {
    const s = get();
    set({ eventsDropped: { ...s.eventsDropped, [table]: s.eventsDropped[table] + 1 } });
  },
  recordStatus(status) {
    const s = get();
    if (status === s.status) return;
    if (status === "connected") {
      set({ status, hasConnectedOnce: true, reconnects: s.hasConnectedOnce ? s.reconnects + 1 : s.reconnects });
    } else {
      set({ status });
    }
  },
  recordCoverage(covered) {
    if (covered !== get().covered) set({ covered });
  },
  snapshot() {
    const s = get();
    return {
      status: s.status,
      eventsReceived: { ...s.eventsReceived },
      eventsDropped: { ...s.eventsDropped },
      reconnects: s.reconnects,
      medianLatencyMs: median(s.latencySamples),
      latencySampleCount: s.latencySamples.length,
    };
  },
  reset() {
    set({ eventsReceived: zero(), eventsDropped: zero(), reconnects: 0, latencySamples: [] });
  },
}));

/** The live status alone, for the sync's periodic pull and the footer pill. */
export function useRealtimeStatus(): LiveStatus {
  return useRealtimeStatusStore((s) => s.status);
}

/** True while the change channels are connected; outside React. */
export function isRealtimeConnected(): boolean {
  return useRealtimeStatusStore.getState().status === "connected";
}

/** True while every change channel is connected, so no notice is being missed; outside React. */
export function isRealtimeCovering(): boolean {
  const s = useRealtimeStatusStore.getState();
  return s.status === "connected" && s.covered === true;
}
