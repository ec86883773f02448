import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useDialogStore } from "../ui/dialogStore";
import { useBoardStore } from "../boards/boardStore";
import { useIsCoarsePointer } from "../platform/platform";
import { useSettingsStore } from "../settings/settingsStore";
import { getOnboardingStore, useOnboarding } from "../milestones/onboardingStore";
import { bindTipSignals, useTipSignals } from "./tipSignals";
import { chooseTip, countOverlappingImages, tipText, type Box } from "./tips";

const CARD_WIDTH = 288;
const ANCHORS = { arrange: "toolbar", tidy: "toolbar", navigate: "footer-zoom-controls", "add-search": "toolbar" } as const;

function useAnchorRect(testId: string | null): DOMRect | null {
  const [rect, setRect] = useState<DOMRect | null>(null);
  useLayoutEffect(() => {
    if (!testId) return;
    const measure = () => {
      const el = document.querySelector(`[data-testid="${testId}"]`);
      const next = el?.getBoundingClientRect() ?? null;
      setRect(next && next.width > 0 && next.height > 0 ? next : null);
    };
    measure();
    window.addEventListener("resize", measure);
    window.addEventListener("scroll", measure, true);
    return () => {
      window.removeEventListener("resize", measure);
      window.removeEventListener("scroll", measure, true);
    };
  }, [testId]);
  return rect;
}

/** The one tip on screen, anchored to the toolbar or the zoom controls. */
export function TipCard() {
  useEffect(() => bindTipSignals(), []);
  const seen = useOnboarding((s) => s.state.hintsSeen);
  const welcomeCompleted = useOnboarding((s) => s.state.welcomeCompleted);
  const signals = useTipSignals();
  const elements = useBoardStore((s) => s.elements);
  const readOnly = useBoardStore((s) => s.sharedBoardAccess !== null);
  const dialogOpen = useDialogStore((s) => s.open !== null);
  const wheelZooms = useSettingsStore((s) => s.settings.wheelMode === "zoom");
  const coarse = useIsCoarsePointer();
  const returnFocus = useRef<Element | null>(null);

  const tidyPossible = !seen.tidy && signals.itemAdded && !coarse;
  const overlapping = useMemo(
    () => (tidyPossible ? countOverlappingImages(elements.filter((e) => e.type === "image") as unknown as Box[]) : 0),
    [elements, tidyPossible],
  );
  const tip = chooseTip(seen, { itemAdded: signals.itemAdded, canvasScrolled: signals.canvasScrolled, elementCount: elements.length, coarsePointer: coarse, overlappingImages: overlapping });
  const suppressed = !welcomeCompleted || readOnly || dialogOpen || signals.gestureActive;
  const shown = suppressed ? null : tip;
  const rect = useAnchorRect(shown ? ANCHORS[shown] : null);

  useEffect(() => {
    useTipSignals.setState({ shownTip: shown });
    if (shown) returnFocus.current = document.activeElement;
  }, [shown]);

  if (!shown || !rect) return null;
  const dismiss = () => {
    getOnboardingStore().getState().markHintSeen(shown);
    if (returnFocus.current instanceof HTMLElement) returnFocus.current.focus();
  };
  const below = rect.top + rect.height / 2 < window.innerHeight / 2;
  const left = Math.max(8, Math.min(rect.left, window.innerWidth - CARD_WIDTH - 8));
  return (
    <div
      role="dialog"
      aria-label="Tip"
      data-testid="onboarding-tip"
      className="fixed rounded-lg border border-border bg-surface p-3 text-sm shadow-lg"
      style={{ width: CARD_WIDTH, left, zIndex: "var(--z-hint)", ...(below ? { top: rect.bottom + 12 } : { bottom: window.innerHeight - rect.top + 12 }) }}
      onKeyDown={(e) => e.key === "Escape" && dismiss()}
    >
      <span className="sr-only">Tip</span>
      <p>{tipText(shown, { wheelZooms, mac: false, coarsePointer: coarse })}</p>
      <div className="mt-2 flex justify-end">
        <button type="button" className="btn btn-xs btn-primary" onClick={dismiss}>
          Got it
        </button>
      </div>
    </div>
  );
}
