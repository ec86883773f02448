import { useEffect, useState } from "react";
import { createBridgedLogger } from "../logging/logger";
import { StorageService } from "../storage/StorageService";
import { getOnboardingStore } from "../milestones/onboardingStore";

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

export function resetWelcomeDecisionForTests(): void {
  decision = null;
}
