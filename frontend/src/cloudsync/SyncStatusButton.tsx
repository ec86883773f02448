import * as Tooltip from "@radix-ui/react-tooltip";
import { Check, CloudOff, LoaderCircle, TriangleAlert } from "lucide-react";
import { useOfflineStore } from "../offline/offlineStore";
import { useRealtimeConnection } from "../sync/realtimeConnection";
import { useSyncStore } from "../sync/syncStore";
import { displayStatus, statusButtonTexts, type DisplayStatus } from "./statusTexts";

const COLOUR: Record<DisplayStatus, string> = {
  pending: "var(--warning)",
  conflict: "var(--warning)",
  idle: "var(--success)",
  syncing: "var(--primary)",
  error: "var(--error)",
  offline: "var(--warning)",
};

function StatusIcon({ display }: { display: DisplayStatus }) {
  switch (display) {
    case "pending":
      return <span aria-hidden className="inline-block rounded-full" style={{ width: 6, height: 6, background: "currentColor" }} />;
    case "conflict":
    case "error":
      return <TriangleAlert aria-hidden size={12} />;
    case "idle":
      return <Check aria-hidden size={12} />;
    case "syncing":
      return <LoaderCircle aria-hidden size={12} className="animate-spin" />;
    case "offline":
      return <CloudOff aria-hidden size={12} />;
  }
}

/** The footer's sync state: a click syncs, or with conflicts opens their list. */
export function SyncStatusButton({ onClick }: { onClick(): void }) {
  const progress = useSyncStore((s) => s.progress);
  const pending = useSyncStore((s) => s.pendingChanges);
  const conflicts = useSyncStore((s) => s.conflicts.length);
  const cycles = useSyncStore((s) => s.completedSyncCycles);
  const offline = useOfflineStore((s) => !s.online);
  const waiting = useOfflineStore((s) => s.waiting);
  const stale = useRealtimeConnection((s) => s.stale);
  const display = displayStatus(progress.status, pending, conflicts, offline, stale);
  const texts = statusButtonTexts(display, progress, pending, conflicts, undefined, waiting);
  return (
    <Tooltip.Root>
      <Tooltip.Trigger asChild>
        <button
          type="button"
          data-testid="sync-status-button"
          data-status={display}
          data-sync-cycles={cycles}
          data-offline-waiting={waiting}
          data-error={display === "error" ? (progress.error ?? "") : undefined}
          aria-label={texts.label}
          disabled={display === "syncing"}
          onClick={onClick}
          className="btn btn-xs btn-ghost flex items-center gap-1"
          style={{ color: COLOUR[display] }}
        >
          <StatusIcon display={display} />
          <span data-testid="sync-status-text">{texts.text}</span>
        </button>
      </Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content
          side="top"
          sideOffset={6}
          collisionPadding={8}
          data-testid="sync-status-tooltip"
          className="pointer-events-none select-none whitespace-pre-line rounded-sm border border-border bg-surface px-2 py-1 text-xs text-text-primary shadow-md"
          style={{ zIndex: "var(--z-tooltip)" as unknown as number, maxWidth: 280 }}
        >
          {texts.tooltip.join("\n")}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}
