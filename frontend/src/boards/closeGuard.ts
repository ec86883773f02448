import { invoke, listen, type UnlistenFn } from "../bridge";
import { createBridgedLogger } from "../logging/logger";
import { hasUnsavedChanges } from "./autoSave";
import { flushPendingSave } from "./boardSave";
import { useBoardStore } from "./boardStore";
import { saveFailureCode, saveFailureReason, useSaveProblemStore } from "./saveProblem";
import { askLeaveUnsaved } from "./unsavedPrompt";

// While the open board holds changes that are not on disk, the page listens
// to the window's close requests, and the native side then hands each one to
// it instead of closing: the page writes the changes first and ends the
// program itself, or, when they cannot be written, asks the user.

export const CLOSE_REQUESTED_EVENT = "quenza://close-requested";

const logger = createBridgedLogger({ module: "CloseGuard" });

async function exitProgram(): Promise<void> {
  await invoke("plugin:process|exit", { code: 0 });
}

let closing: Promise<void> | null = null;

/** One close request: write what is pending, then end; ask when it cannot be written. */
export function handleCloseRequest(exit: () => Promise<void> = exitProgram): Promise<void> {
  closing ??= (async () => {
    try {
      let failure: unknown = null;
      try {
        await flushPendingSave();
      } catch (error) {
        failure = error;
      }
      if (failure === null && !hasUnsavedChanges()) {
        await exit();
        return;
      }
      const boardName = useBoardStore.getState().currentBoard?.name ?? "this board";
      const problem = useSaveProblemStore.getState().problem;
      const reason = failure !== null ? saveFailureReason(failure) : (problem?.reason ?? "The latest changes are still being written.");
      const code = failure !== null ? saveFailureCode(failure) : (problem?.code ?? null);
      const leave = await askLeaveUnsaved({ kind: "close", boardName, reason, code });
      if (leave) {
        logger.warn("Closing with changes that could not be saved");
        await exit();
      }
    } finally {
      closing = null;
    }
  })();
  return closing;
}

/** Follows the save state: listening for close requests exactly while something is unsaved. Returns the stop function. */
export function installCloseGuard(exit?: () => Promise<void>): () => void {
  let subscription: Promise<UnlistenFn | null> | null = null;
  let stopped = false;
  const follow = (unsaved: boolean) => {
    if (unsaved && !subscription) {
      subscription = listen(CLOSE_REQUESTED_EVENT, () => void handleCloseRequest(exit)).catch((error) => {
        logger.warn("Could not follow the window's close requests", error);
        return null;
      });
    } else if (!unsaved && subscription) {
      const off = subscription;
      subscription = null;
      void off.then((unlisten) => unlisten?.()).catch(() => undefined);
    }
  };
  follow(useSaveProblemStore.getState().unsaved);
  const unsubscribe = useSaveProblemStore.subscribe((s) => {
    if (!stopped) follow(s.unsaved);
  });
  return () => {
    stopped = true;
    unsubscribe();
    follow(false);
  };
}
