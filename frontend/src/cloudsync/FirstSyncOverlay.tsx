import { Cloud } from "lucide-react";
import { useEffect } from "react";
import { useSyncStore } from "../sync/syncStore";
import { useOpenModals } from "../ui/dialogStore";
import "./firstSyncOverlay.css";

function phaseText(phase: "upload" | "download" | null): string {
  if (phase === "upload") return "Uploading your boards...";
  if (phase === "download") return "Downloading your boards...";
  return "Preparing sync...";
}

function Shown() {
  const phase = useSyncStore((s) => s.syncPhase);
  const boardName = useSyncStore((s) => s.syncLastCompletedBoardName);
  // The board's shortcuts keep quiet while this covers the window.
  useEffect(() => useOpenModals.getState().opened(), []);
  return (
    <div
      data-testid="first-sync-overlay"
      role="status"
      className="pointer-events-none fixed inset-0 flex items-center justify-center bg-black/40"
      style={{ zIndex: "var(--z-modal)" }}
    >
      <div className="flex w-80 flex-col items-center gap-3 rounded-lg border border-border bg-surface p-6 text-center shadow-xl">
        <Cloud aria-hidden size={32} style={{ color: "var(--primary)" }} />
        <div className="font-semibold">Setting up cloud sync</div>
        <div className="text-sm text-text-secondary">{phaseText(phase)}</div>
        <div className="relative h-1 w-full overflow-hidden rounded-full bg-border">
          <div className="quenza-first-sync-bar absolute inset-y-0 w-1/3 rounded-full" style={{ background: "var(--primary)" }} />
        </div>
        {boardName && <div className="truncate text-xs text-text-secondary">{boardName}</div>}
        <div className="text-xs text-text-secondary">This only happens once</div>
      </div>
    </div>
  );
}

/** The full-window notice while this account's first sync on this machine runs. */
export function FirstSyncOverlay() {
  const shown = useSyncStore((s) => s.isFirstSync && s.isSyncing);
  return shown ? <Shown /> : null;
}
