import { getErrorMessage } from "../errors/errorMessage";
import type { Logger } from "../logging/logger";
import type { SampleBoardResult } from "../images/sampleBoard";

// What the welcome screen's two buttons do. Each action either opens a
// board and completes the welcome, or leaves the screen up with its error
// and both buttons usable again.

export const WELCOME_TEXTS = {
  title: "Welcome to Quenza",
  subtitle: "Free on this computer. No account needed.",
  sample: "Open the sample board",
  sampleBusy: "Setting up the board",
  empty: "Start with an empty board",
  emptyBusy: "Creating the board",
  emptyBoardName: "My first board",
  sampleFailed: "The sample board could not be set up. You can still create a board of your own.",
  emptyFailed: "The board could not be created. Try again, or open the sample board.",
  partialTitle: "Sample board",
  partial: "Some sample images could not be saved. The rest of the board is ready.",
} as const;

export type WelcomeBusy = "sample" | "empty" | null;

export interface WelcomeBoardRef {
  id: string;
}

export interface WelcomeDeps {
  buildSampleBoard(): Promise<SampleBoardResult<WelcomeBoardRef>>;
  createBoard(name: string): Promise<WelcomeBoardRef>;
  deleteBoard(id: string): Promise<void>;
  /** Opens the board; the open board's id (or the store's error) tells whether it worked. */
  openBoard(id: string): Promise<void>;
  openBoardId(): string | null;
  openError(): string | null;
  fitView(): void;
  completeWelcome(sampleBoardId?: string): void;
  notifyInfo(title: string, message: string): void;
  logger: Logger;
}

async function openOrFail(deps: WelcomeDeps, id: string): Promise<void> {
  await deps.openBoard(id);
  if (deps.openBoardId() !== id) throw new Error(deps.openError() || "The board did not open");
}

/** Builds (or reuses) the sample board and opens it; answers the error text to show, or null. */
export async function openSampleBoard(deps: WelcomeDeps): Promise<string | null> {
  try {
    const result = await deps.buildSampleBoard();
    await openOrFail(deps, result.board.id);
    deps.fitView();
    if (result.failed > 0) deps.notifyInfo(WELCOME_TEXTS.partialTitle, WELCOME_TEXTS.partial);
    deps.completeWelcome(result.board.id);
    return null;
  } catch (error) {
    deps.logger.error("Could not open the sample board", getErrorMessage(error));
    return WELCOME_TEXTS.sampleFailed;
  }
}

/**
 * Creates "My first board" and opens it. A board that was created but did
 * not open is deleted again, and nothing of it is remembered: the next
 * attempt starts from scratch with a new board, so a retry never reopens a
 * board that is already gone, and a failed attempt never leaves one behind.
 */
export async function startEmptyBoard(deps: WelcomeDeps): Promise<string | null> {
  let created: WelcomeBoardRef | null = null;
  try {
    created = await deps.createBoard(WELCOME_TEXTS.emptyBoardName);
    await openOrFail(deps, created.id);
    deps.completeWelcome();
    return null;
  } catch (error) {
    deps.logger.error("Could not start an empty board", getErrorMessage(error));
    if (created) {
      try {
        await deps.deleteBoard(created.id);
      } catch (cleanup) {
        deps.logger.error("Could not remove the empty board that failed to open", getErrorMessage(cleanup));
      }
    }
    return WELCOME_TEXTS.emptyFailed;
  }
}
