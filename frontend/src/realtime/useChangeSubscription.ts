import { useEffect, useRef } from "react";
import type { RealtimeChange } from "../adapters/types";
import { useRealtimeStatusStore } from "./realtimeStatusStore";

export const CHANGE_COALESCE_MS = 250;

/**
 * Keeps one change subscription while `subscribe` is given and the page is
 * visible; changes wait 250 ms (each new one restarts the wait) and only the
 * newest is delivered, the ones it replaced counted as dropped.
 */
export function useChangeSubscription<C extends { table: string } = RealtimeChange>(
  subscribe: ((handler: (change: C) => void) => () => void) | null,
  deliver: (change: C) => void,
  counted: (change: C) => RealtimeChange | null = (change) => change as unknown as RealtimeChange,
): void {
  const deliverRef = useRef(deliver);
  deliverRef.current = deliver;
  useEffect(() => {
    if (!subscribe) return;
    let pending: C | null = null;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const status = useRealtimeStatusStore.getState();
    const onChange = (change: C) => {
      const row = counted(change);
      if (row) status.recordEvent(row);
      const replaced = pending ? counted(pending) : null;
      if (replaced) status.recordDropped(replaced.table);
      pending = change;
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        const next = pending;
        pending = null;
        if (next) deliverRef.current(next);
      }, CHANGE_COALESCE_MS);
    };
    let unsubscribe: (() => void) | null = null;
    const sync = () => {
      const visible = document.visibilityState !== "hidden";
      if (visible && !unsubscribe) unsubscribe = subscribe(onChange);
      if (!visible && unsubscribe) {
        unsubscribe();
        unsubscribe = null;
      }
    };
    sync();
    document.addEventListener("visibilitychange", sync);
    return () => {
      document.removeEventListener("visibilitychange", sync);
      if (timer !== null) clearTimeout(timer);
      unsubscribe?.();
    };
  }, [subscribe]);
}
