import { Check, ChevronDown, ListChecks, X } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useDialogStore, useOpenModals } from "../ui/dialogStore";
import { useIsNarrowWindow } from "../platform/platform";
import { checklistDocks, PANEL_GAP, placeChecklist, type Box, type Placement, type Size } from "./checklistPlacement";
import { CHECKLIST_ITEMS } from "../milestones/onboardingRecord";
import { getOnboardingStore, useOnboarding } from "../milestones/onboardingStore";
import { useTipSignals } from "./tipSignals";

const DISMISS_AFTER_COMPLETE_MS = 4000;
const DIALOG_GRACE_MS = 150;
const TIP_GRACE_MS = 200;

const boxOf = (el: Element | null): Box | null => {
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
};

// Until the panel has been laid out once: the list (w-64) and the pill.
const PANEL_ESTIMATE: Size = { width: 256, height: 190 };
const PILL_ESTIMATE: Size = { width: 90, height: 28 };

/**
 * The panel's place, kept clear of the controls marked `data-keep-clear`;
 * recomputed when the window, the content column or the footer change size
 * and when the page's elements change (a card or a prompt comes or goes).
 */
function usePanelPlacement(expanded: boolean, active: boolean, panel: React.RefObject<HTMLDivElement | null>): Placement | null {
  const [placement, setPlacement] = useState<Placement | null>({ left: PANEL_GAP, bottom: PANEL_GAP, compact: false });
  const sizes = useRef({ panel: PANEL_ESTIMATE, pill: PILL_ESTIMATE });
  const measureRef = useRef<() => void>(() => {});

  useLayoutEffect(() => {
    const measure = () => {
      const content = document.querySelector('[data-testid="app-shell-content"]');
      const footer = document.querySelector('[data-testid="footer"]') ?? document.querySelector('[data-testid="canvas-footer"]');
      const contentBox = boxOf(content);
      const obstacles = [...document.querySelectorAll("[data-keep-clear]")]
        .filter((el) => !panel.current?.contains(el))
        .map((el) => boxOf(el)!);
      const next = placeChecklist({
        docks: checklistDocks(contentBox, boxOf(footer), window.innerHeight),
        expanded,
        panel: sizes.current.panel,
        pill: sizes.current.pill,
        obstacles,
        area: contentBox && contentBox.width > 0 ? contentBox : { left: 0, top: 0, width: window.innerWidth, height: window.innerHeight },
        windowHeight: window.innerHeight,
      });
      setPlacement((p) => (p?.left === next?.left && p?.bottom === next?.bottom && p?.compact === next?.compact ? p : next));
    };
    measureRef.current = measure;
    if (!active) return;
    measure();
    let frame = 0;
    const soon = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        measure();
      });
    };
    window.addEventListener("resize", soon);
    const resizes = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(soon);
    for (const id of ["app-shell-content", "footer", "canvas-footer"]) {
      const el = document.querySelector(`[data-testid="${id}"]`);
      if (el) resizes?.observe(el);
    }
    const mutations = typeof MutationObserver === "undefined" ? null : new MutationObserver(soon);
    mutations?.observe(document.body, { childList: true, subtree: true });
    return () => {
      window.removeEventListener("resize", soon);
      resizes?.disconnect();
      mutations?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, [expanded, active, panel]);

  // The real size of what is shown, once laid out.
  useLayoutEffect(() => {
    const shown = panel.current?.firstElementChild;
    if (!shown || !placement) return;
    const r = shown.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0) return;
    const key = placement.compact || !expanded ? "pill" : "panel";
    const known = sizes.current[key];
    if (Math.abs(known.width - r.width) < 1 && Math.abs(known.height - r.height) < 1) return;
    sizes.current = { ...sizes.current, [key]: { width: r.width, height: r.height } };
    measureRef.current();
  });

  return placement;
}

/** The getting-started checklist, expanded or as a pill, in the lower left of the board area. */
export function ChecklistPanel() {
  const record = useOnboarding((s) => s.state);
  const expandRequest = useOnboarding((s) => s.checklistExpandRequest);
  const expandedThisSession = useOnboarding((s) => s.checklistExpandedThisSession);
  const backfillSettled = useOnboarding((s) => s.checklistBackfillSettled);
  const narrow = useIsNarrowWindow();
  const dialogOpen = useDialogStore((s) => s.open !== null);
  const modalsOpen = useOpenModals((s) => s.count > 0);
  const closedAt = Math.max(
    useDialogStore((s) => s.closedAt),
    useOpenModals((s) => s.closedAt),
  );
  const [graceOver, setGraceOver] = useState(true);
  const tipShown = useTipSignals((s) => s.shownTip !== null);
  const [tipGraceOver, setTipGraceOver] = useState(true);
  const [expanded, setExpanded] = useState(() => record.checklistShownAt === undefined || expandedThisSession);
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
  const visible = !record.checklistDismissed && !narrow && !dialogOpen && !modalsOpen && graceOver && !tipShown && tipGraceOver && firstDecisionMade;
  const placement = usePanelPlacement(expanded, visible, panel);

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

  if (!visible || !placement) return null;
  const style = { position: "fixed" as const, left: placement.left, bottom: placement.bottom, zIndex: "var(--z-checklist)" };

  if (!expanded || placement.compact) {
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
