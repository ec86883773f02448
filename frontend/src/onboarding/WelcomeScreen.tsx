import { useEffect, useState } from "react";
import { deleteBoardById, loadBoardData, createNewBoard } from "../boards/boardOperations";
import { useBoardStore } from "../boards/boardStore";
import { createImageBackend } from "../images/imageBackend";
import { createSampleBoard } from "../images/sampleBoard";
import { createBridgedLogger } from "../logging/logger";
import { notifications } from "../notifications/notifications";
import { StorageService } from "../storage/StorageService";
import type { Board } from "../storage/types";
import { getOnboardingStore, useOnboarding } from "../milestones/onboardingStore";
import { openSampleBoard, startEmptyBoard, WELCOME_TEXTS, type WelcomeBusy, type WelcomeDeps } from "./welcomeActions";
import { endWelcomeAgain, useSignedOutPrompt, useWelcomeGate, useWelcomeShown } from "./welcomeGate";
import { useAuthStore } from "../auth/authStore";

const logger = createBridgedLogger({ module: "onboarding" });

function appWelcomeDeps(): WelcomeDeps {
  return {
    buildSampleBoard: () =>
      createSampleBoard<Board>({
        createBoard: (name) => createNewBoard(name, { isSampleBoard: true }),
        saveBoard: (board, elements) => StorageService.saveBoard({ board, elements: elements as never, viewport: { zoom: 1, panX: 0, panY: 0 } }),
        imageBackend: createImageBackend(),
        listBoards: () => StorageService.listBoards(),
        countElements: async (id) => (await StorageService.getBoard(id)).elements.length,
        sampleBoardId: getOnboardingStore().getState().state.sampleBoardId,
        logger,
      }),
    createBoard: (name) => createNewBoard(name),
    deleteBoard: (id) => deleteBoardById(id),
    openBoard: (id) => loadBoardData(id),
    openBoardId: () => useBoardStore.getState().currentBoard?.id ?? null,
    openError: () => useBoardStore.getState().error,
    fitView: () => {
      const store = useBoardStore.getState();
      const fit = store.getFitToContentViewport();
      if (!fit) return;
      store.setZoom(fit.zoom);
      store.setPan(fit.panX, fit.panY);
    },
    completeWelcome: (id) => getOnboardingStore().getState().completeWelcome(id),
    notifyInfo: (title, message) => notifications.info(title, message),
    logger,
  };
}

/** The first-run screen over the empty canvas: the sample board, or an empty board of one's own. */
export function WelcomeView({ deps }: { deps: () => WelcomeDeps }) {
  const [busy, setBusy] = useState<WelcomeBusy>(null);
  const [error, setError] = useState<string | null>(null);
  const run = async (kind: Exclude<WelcomeBusy, null>) => {
    if (busy) return;
    setBusy(kind);
    setError(null);
    const failure = kind === "sample" ? await openSampleBoard(deps()) : await startEmptyBoard(deps());
    setBusy(null);
    setError(failure);
  };
  return (
    <div data-testid="welcome-screen" role="region" aria-label={WELCOME_TEXTS.title} className="absolute inset-0 flex items-center justify-center p-6" style={{ zIndex: 5 }}>
      <div data-keep-clear className="w-[min(420px,100%)] rounded-lg border border-border bg-surface p-6 text-center shadow-lg">
        <h1 className="text-xl font-semibold">{WELCOME_TEXTS.title}</h1>
        <p className="mt-1 text-sm text-text-secondary">{WELCOME_TEXTS.subtitle}</p>
        <div className="mt-5 flex flex-col gap-2">
          <button type="button" data-testid="welcome-sample-board" className="btn btn-primary" disabled={busy !== null} aria-busy={busy === "sample"} onClick={() => void run("sample")}>
            {busy === "sample" ? WELCOME_TEXTS.sampleBusy : WELCOME_TEXTS.sample}
          </button>
          <button type="button" data-testid="welcome-empty-board" className="btn btn-ghost" disabled={busy !== null} aria-busy={busy === "empty"} onClick={() => void run("empty")}>
            {busy === "empty" ? WELCOME_TEXTS.emptyBusy : WELCOME_TEXTS.empty}
          </button>
        </div>
        {error && (
          <p role="alert" data-testid="welcome-error" className="mt-3 text-sm text-error">
            {error}
          </p>
        )}
      </div>
    </div>
  );
}

/**
 * Shows the welcome screen when the welcome decision says so, while no board
 * is open. A board the user opens some other way (the sidebar) ends the
 * welcome as well: it is the first board of their own.
 */
export function WelcomeScreen() {
  const gate = useWelcomeGate();
  const completed = useOnboarding((s) => s.state.welcomeCompleted);
  const openId = useBoardStore((s) => s.currentBoard?.id ?? null);
  const signedIn = useAuthStore((s) => s.status === "authenticated");
  const shown = useWelcomeShown();
  useSignedOutPrompt();
  const pending = gate.decided && gate.shouldShow && !completed;
  useEffect(() => {
    if (openId === null) return;
    endWelcomeAgain();
    if (!pending) return;
    const store = getOnboardingStore().getState();
    if (openId !== store.state.sampleBoardId) store.completeWelcome();
  }, [pending, openId]);
  // Signing in from the welcome ends it: the account's boards are coming.
  useEffect(() => {
    if (!signedIn) return;
    endWelcomeAgain();
    if (pending) getOnboardingStore().getState().completeWelcome();
  }, [pending, signedIn]);
  if (!shown) return null;
  return <WelcomeView deps={appWelcomeDeps} />;
}
