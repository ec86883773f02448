import { Info } from "lucide-react";
import { useBoardStore } from "../boards/boardStore";

/**
 * Says on the open board that some of its elements could not be shown. They
 * stay in the board file exactly as they were and are saved with it, so
 * nothing is lost; the log has the reason for each.
 */
export function KeptAsideNotice() {
  const count = useBoardStore((s) => (s.currentBoard ? s.keptAsideElements.length : 0));
  if (count === 0) return null;
  return (
    <div
      role="status"
      data-testid="kept-aside-notice"
      className="flex items-start gap-3 border-b border-border bg-surface px-4 py-2 text-sm text-text-primary"
    >
      <Info size={18} aria-hidden className="mt-0.5 shrink-0 text-text-secondary" />
      <p className="min-w-0 flex-1">
        <span className="font-semibold">{count === 1 ? "1 element could not be shown" : `${count} elements could not be shown`}</span>{" "}
        <span className="text-text-secondary">
          This version of Quenza cannot read {count === 1 ? "it" : "them"}. {count === 1 ? "It is" : "They are"} kept in the board unchanged and
          saved with it; the log says why.
        </span>
      </p>
    </div>
  );
}
