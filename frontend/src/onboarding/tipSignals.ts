import { create } from "zustand";
import { subscribeAppEvents } from "../events/appEventBus";
import { useBoardStore } from "../boards/boardStore";
import { getOnboardingStore } from "../milestones/onboardingStore";
import type { TipId } from "../milestones/onboardingRecord";

// What the user has done on the open board that the tips care about. The
// canvas reports scrolling, dragging and pointer gestures here.
export interface TipSignalState {
  boardId: string | null;
  itemAdded: boolean;
  canvasScrolled: boolean;
  gestureActive: boolean;
  /** The tip on screen, so a signal that satisfies it marks it seen. */
  shownTip: TipId | null;
}

export const useTipSignals = create<TipSignalState>()(() => ({
  boardId: null,
  itemAdded: false,
  canvasScrolled: false,
  gestureActive: false,
  shownTip: null,
}));

function satisfy(tip: TipId): void {
  if (useTipSignals.getState().shownTip === tip) getOnboardingStore().getState().markHintSeen(tip);
}

export function reportCanvasScrolled(): void {
  useTipSignals.setState({ canvasScrolled: true });
  satisfy("navigate");
}

export function reportCanvasDrag(): void {
  satisfy("arrange");
}

export function setPointerGesture(active: boolean): void {
  if (useTipSignals.getState().gestureActive !== active) useTipSignals.setState({ gestureActive: active });
}

/** Follows the app events and forgets the board's signals when another board opens. */
export function bindTipSignals(): () => void {
  const offEvents = subscribeAppEvents((event) => {
    const open = useBoardStore.getState().currentBoard?.id ?? null;
    if (event.type === "item.added" && event.boardId === open) useTipSignals.setState({ itemAdded: true });
    if (event.type === "arrange.used") satisfy("tidy");
  });
  const offBoard = useBoardStore.subscribe((state) => {
    const id = state.currentBoard?.id ?? null;
    if (id !== useTipSignals.getState().boardId) useTipSignals.setState({ boardId: id, itemAdded: false, canvasScrolled: false });
  });
  return () => {
    offEvents();
    offBoard();
  };
}
