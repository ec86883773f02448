import { Check, ChevronDown, ListChecks, X } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useDialogStore } from "../app/dialogStore";
import { useIsNarrowWindow } from "../platform/platform";
import { CHECKLIST_ITEMS } from "./onboardingRecord";
import { getOnboardingStore, useOnboarding } from "./onboardingStore";
import { useTipSignals } from "./tipSignals";

const DISMISS_AFTER_COMPLETE_MS = 4000;
const DIALOG_GRACE_MS = 150;
const TIP_GRACE_MS = 200;

function usePanelPosition(): { left: number; bottom: number } {
  const [position, setPosition] = useState({ left: 16, bottom: 16 });
  useLayoutEffect(() => {
    const measure = () => {
      const content = document.querySelector('[data-testid="app-shell-content"]');
      const footer = document.querySelector('[data-testid="footer"]');
      const left = content ? content.getBoundingClientRect().left + 16 : 16;
      const bottom = footer ? window.innerHeight - footer.getBoundingClientRect().top + 16 : 16;
      setPosition((p) => (p.left === left && p.bottom === bottom ? p : { left, bottom }));
    };
    measure();
    window.addEventListener("resize", measure);
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    for (const id of ["app-shell-content", "footer"]) {
      const el = document.querySelector(`[data-testid="${id}"]`);
      if (el) observer?.observe(el);
    }
    return () => {
      window.removeEventListener("resize", measure);
      observer?.disconnect();
    };
  }, []);
  return position;
}

/** The getting-started checklist, expanded or as a pill, in the lower left of the board area. */
export function ChecklistPanel() {
  const record = useOnboarding((s) => s.state);
  const expandRequest = useOnboarding((s) => s.checklistExpandRequest);
  const expandedThisSession = useOnboarding((s) => s.checklistExpandedThisSession);
  const backfillSettled = useOnboarding((s) => s.checklistBackfillSettled);
  const narrow = useIsNarrowWindow();
  const dialogOpen = useDialogStore((s) => s.open !== null);
  const closedAt = useDialogStore((s) => s.closedAt);
  const [graceOver, setGraceOver] = useState(true);
  const tipShown = useTipSignals((s) => s.shownTip !== null);
  const [tipGraceOver, setTipGraceOver] = useState(true);
  const [expanded, setExpanded] = useState(() => record.checklistShownAt === undefined || expandedThisSession);
  const position = usePanelPosition();
  const panel = useRef<HTMLDivElement>(null);
  const focusBefore = useRef<Element | null>(null);

  const doneCount = CHECKLIST_ITEMS.filter((item) => record.checklist[item.id].done).length;
  const complete = doneCount === CHECKLIST_ITEMS.length;

  useEffect(() => {
    if (Date.now() - closedAt >= DIALOG_GRACE_MS) return;
    setGraceOver(false);
    const timer = setTimeout(() => setGraceOver(true), DIALOG_GRACE_MS);
    return () => clearTimeout(timer);
  }, [closedAt]);

  // The checklist and a tip never share the screen, nor follow each other at once.
  useEffect(() => {
    if (tipShown) {
      setTipGraceOver(false);
      return;
    }
    const timer = setTimeout(() => setTipGraceOver(true), TIP_GRACE_MS);
    return () => clearTimeout(timer);
  }, [tipShown]);

  useEffect(() => {
    if (expandRequest > 0) setExpanded(true);
  }, [expandRequest]);

  const firstDecisionMade = record.checklistShownAt !== undefined || backfillSettled || expandRequest > 0;
  const visible = !record.checklistDismissed && !narrow && !dialogOpen && graceOver && !tipShown && tipGraceOver && firstDecisionMade;

  useEffect(() => {
    if (visible && expanded && !complete) getOnboardingStore().getState().markChecklistShown();
  }, [visible, expanded, complete]);

  useEffect(() => {
    if (!visible || !complete) return;
    const timer = setTimeout(() => getOnboardingStore().getState().dismissChecklist(), DISMISS_AFTER_COMPLETE_MS);
    return () => clearTimeout(timer);
  }, [visible, complete]);

  useEffect(() => {
    if (!visible) return;
    focusBefore.current = document.activeElement;
    const node = panel.current;
    return () => {
      if (node?.contains(document.activeElement) && focusBefore.current instanceof HTMLElement) focusBefore.current.focus();
    };
  }, [visible]);

  if (!visible) return null;
  const style = { position: "fixed" as const, left: position.left, bottom: position.bottom, zIndex: "var(--z-checklist)" };

  if (!expanded) {
    return (
      <div ref={panel} style={style}>
        <button
          type="button"
          data-testid="activation-checklist-pill"
          aria-label="Open the getting started list"
          className="flex items-center gap-2 rounded-full border border-border bg-surface px-3 py-1 text-xs shadow-md"
          onClick={() => setExpanded(true)}
        >
          <ListChecks size={14} /> {doneCount} of {CHECKLIST_ITEMS.length}
        </button>
      </div>
    );
  }
  return (
    <div ref={panel} style={style}>
      <section data-testid="activation-checklist" aria-label="Getting started" className="w-64 rounded-lg border border-border bg-surface p-3 text-sm shadow-lg">
        <div className="mb-2 flex items-center gap-2">
          <h2 className="flex-1 font-semibold">Getting started</h2>
          <span data-testid="activation-checklist-progress" className="text-xs text-text-secondary">
            {doneCount} of {CHECKLIST_ITEMS.length}
          </span>
          <button type="button" aria-label="Collapse the getting started list" className="btn-icon btn-ghost rounded-sm p-0.5" onClick={() => setExpanded(false)}>
            <ChevronDown size={14} />
          </button>
          <button type="button" aria-label="Close the getting started list" className="btn-icon btn-ghost rounded-sm p-0.5" onClick={() => getOnboardingStore().getState().dismissChecklist()}>
            <X size={14} />
          </button>
        </div>
        {complete ? (
          <p role="status" aria-live="polite" data-testid="activation-checklist-complete">
            That is all five. The list will not come back.
          </p>
        ) : (
          <ul className="space-y-1">
            {CHECKLIST_ITEMS.map((item) => {
              const done = record.checklist[item.id].done;
              return (
                <li key={item.id} data-testid={`activation-checklist-item-${item.id}`} data-done={done} className={`flex items-center gap-2 ${done ? "text-text-secondary line-through" : ""}`}>
                  {done ? <Check size={12} aria-hidden /> : <span className="h-3 w-3 rounded-full border border-border" aria-hidden />}
                  <span>{item.label}</span>
                  <span className="sr-only">{done ? "Done" : "Not done yet"}</span>
                </li>
              );
            })}
          </ul>
        )}
      </section>
    </div>
  );
}
