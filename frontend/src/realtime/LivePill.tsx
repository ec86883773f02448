import { useRealtimeStatus } from "./realtimeStatusStore";

const LOOKS = {
  connected: { text: "Live", label: "Realtime connected", tip: "Realtime sync is connected", color: "var(--success)" },
  disconnected: {
    text: "Offline",
    label: "Realtime disconnected",
    tip: "Realtime sync is offline — changes will catch up when it reconnects",
    color: "var(--text-tertiary)",
  },
  error: {
    text: "Reconnecting",
    label: "Realtime error — reconnecting",
    tip: "Realtime sync hit an error; the client is reconnecting",
    color: "var(--warning)",
  },
} as const;

/** The footer's small sign of the realtime channel; nothing until it has a status. */
export function LivePill() {
  const status = useRealtimeStatus();
  if (status === "unknown") return null;
  const look = LOOKS[status];
  return (
    <div className="pointer-events-none relative h-0">
      <span
        data-testid="realtime-live-pill"
        data-status={status}
        // The getting-started pill shares this corner: it keeps clear of the Live pill.
        data-keep-clear
        role="status"
        aria-label={look.label}
        title={look.tip}
        className="pointer-events-auto absolute bottom-2 left-2 z-10 inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-xs"
        style={{ color: look.color, background: "var(--surface)", border: "1px solid var(--border)" }}
      >
        <span aria-hidden className="inline-block h-1.5 w-1.5 rounded-full" style={{ background: look.color }} />
        {look.text}
      </span>
    </div>
  );
}
