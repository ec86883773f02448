import { AlertTriangle } from "lucide-react";
import { useEffect, useState } from "react";
import { flushPendingSave } from "../boards/boardSave";
import { useSaveProblemStore } from "../boards/saveProblem";

function secondsUntil(at: number | null, now: number): number | null {
  return at === null ? null : Math.max(0, Math.ceil((at - now) / 1000));
}

/**
 * The lasting notice of a board whose changes could not be written: it says
 * why, that the changes are still here, and when the next try comes. It
 * stays until a save works (or another board is shown); it cannot be closed.
 */
export function SaveProblemBanner() {
  const problem = useSaveProblemStore((s) => s.problem);
  const [now, setNow] = useState(() => Date.now());
  const [trying, setTrying] = useState(false);
  useEffect(() => {
    if (!problem) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [problem]);
  if (!problem) return null;
  const wait = secondsUntil(problem.retryAt, now);
  const tryNow = () => {
    setTrying(true);
    flushPendingSave()
      .catch(() => undefined)
      .finally(() => setTrying(false));
  };
  return (
    <div
      role="alert"
      data-testid="save-problem-banner"
      className="flex items-start gap-3 border-b border-error bg-error/10 px-4 py-2 text-sm text-text-primary"
      style={{ zIndex: "var(--z-notification)" }}
    >
      <AlertTriangle size={18} aria-hidden className="mt-0.5 shrink-0 text-error" />
      <div className="min-w-0 flex-1">
        <p className="font-semibold" data-testid="save-problem-title">
          “{problem.boardName}” is not saved
        </p>
        <p className="break-words" data-testid="save-problem-reason">
          {problem.reason}
        </p>
        <p className="text-text-secondary">
          Your changes are still here, but they are not on disk yet: closing Quenza now would lose them.{" "}
          {wait === null || wait === 0 ? "Quenza is trying again." : `Quenza tries again in ${wait} s.`}
          {problem.code === "DISK_FULL" ? " The disk is full: free some space and they will be saved." : ""}
        </p>
      </div>
      <button type="button" className="btn btn-sm btn-secondary shrink-0" data-testid="save-problem-retry" disabled={trying} onClick={tryNow}>
        {trying ? "Saving…" : "Try again now"}
      </button>
    </div>
  );
}
