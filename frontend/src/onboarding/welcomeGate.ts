import { useEffect, useState } from "react";
import { create } from "zustand";
import { useAuthStore } from "../auth/authStore";
import { useAppStore } from "../boards/appStore";
import { useBoardStore } from "../boards/boardStore";
import { createBridgedLogger } from "../logging/logger";
import { StorageService } from "../storage/StorageService";
import { getOnboardingStore, useOnboarding } from "../milestones/onboardingStore";

const logger = createBridgedLogger({ module: "WelcomeGate" });

export interface WelcomeDecision {
  shouldShow: boolean;
  decided: boolean;
}

let decision: Promise<boolean> | null = null;

/** Whether the first-run welcome screen shows; asked once per page. */
export function decideWelcome(): Promise<boolean> {
  decision ??= (async () => {
    const onboarding = getOnboardingStore().getState();
    if (onboarding.state.welcomeCompleted) {
      onboarding.settleChecklistBackfill();
      return false;
    }
    try {
      const boards = await StorageService.listBoards();
      const sample = getOnboardingStore().getState().state.sampleBoardId;
      if (boards.some((b) => b.id !== sample)) {
        const store = getOnboardingStore().getState();
        store.completeWelcome();
        store.backfillExistingInstall(["create-board"]);
        store.settleChecklistBackfill();
        return false;
      }
      getOnboardingStore().getState().settleChecklistBackfill();
      return true;
    } catch (error) {
      logger.warn("Could not read the board list; skipping the welcome screen this launch", error);
      return false;
    }
  })();
  return decision;
}

export function useWelcomeGate(): WelcomeDecision {
  const [state, setState] = useState<WelcomeDecision>({ shouldShow: false, decided: false });
  useEffect(() => {
    let live = true;
    void decideWelcome().then((shouldShow) => live && setState({ shouldShow, decided: true }));
    return () => {
      live = false;
    };
  }, []);
  return state;
}

// After sign-out the window is where a first start leaves it: the welcome
// when this device has no boards of its own, else the boards list.
const useWelcomeAgain = create<{ again: boolean }>()(() => ({ again: false }));

useAuthStore.subscribe((now, before) => {
  if (before.status === "authenticated" && now.status === "unauthenticated") useWelcomeAgain.setState({ again: true });
});

/**
 * Once a sign-out has finished and the list of this device's boards is read
 * again: boards of its own open the sidebar on them; none leaves the welcome on.
 */
export function useSignedOutPrompt(): void {
  const again = useWelcomeAgain((s) => s.again);
  const settling = useAuthStore((s) => s.isLoading);
  const boards = useAppStore((s) => s.boards.length);
  useEffect(() => {
    if (!again || settling || boards === 0) return;
    useWelcomeAgain.setState({ again: false });
    const app = useAppStore.getState();
    if (!app.sidebarOpen && !app.compactMode) app.setSidebarOpen(true);
  }, [again, settling, boards]);
}

/**
 * Whether the welcome screen is on: the first-run decision (or a sign-out
 * that left no boards), while no board is open and nobody is signed in.
 * The sidebar keeps its own empty-list prompt back meanwhile, so the window
 * asks one thing at a time.
 */
export function useWelcomeShown(): boolean {
  const gate = useWelcomeGate();
  const completed = useOnboarding((s) => s.state.welcomeCompleted);
  const again = useWelcomeAgain((s) => s.again);
  const noBoards = useAppStore((s) => s.boards.length === 0);
  const openId = useBoardStore((s) => s.currentBoard?.id ?? null);
  const signedIn = useAuthStore((s) => s.status === "authenticated");
  const settling = useAuthStore((s) => s.isLoading);
  const firstRun = gate.decided && gate.shouldShow && !completed;
  const afterSignOut = again && noBoards && !settling;
  return (firstRun || afterSignOut) && openId === null && !signedIn;
}

/** A board opened, or a sign-in: the welcome asked for by a sign-out is over. */
export function endWelcomeAgain(): void {
  useWelcomeAgain.setState({ again: false });
}

export function resetWelcomeDecisionForTests(): void {
  decision = null;
  useWelcomeAgain.setState({ again: false });
}
