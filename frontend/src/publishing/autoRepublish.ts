import { useEffect, useRef } from "react";
import { useAuthStore } from "../auth/authStore";
import { useAppStore } from "../boards/appStore";
import { useBoardStore } from "../boards/boardStore";
import { createBridgedLogger, type Logger } from "../logging/logger";
import { useSyncStore } from "../sync/syncStore";
import { nativePublicationAdapter, nativeRenditionsAdapter, type PublicationAdapter, type RenditionsAdapter } from "./publicationAdapter";
import { useRepublishStore, type RepublishPhase } from "./republishStore";

// A published board is refreshed on its public page 30 s after a sync pushed
// edits of it. Saves alone change nothing in the cloud, so the run waits for
// the push that follows them; every further save or push of the board moves
// the run back, so it comes 30 s after the last of them.

export const REPUBLISH_DELAY_MS = 30_000;

export interface RepublishInputs {
  signedIn: boolean;
  /** The open board's cloud id, or null without an open synced board. */
  boardId: string | null;
  /** Rises with each completed save of the open board. */
  savedGeneration: number;
  /** Rises with each sync that pushed something. */
  pushedSyncCycles: number;
}

export interface RepublishDeps {
  publications: Pick<PublicationAdapter, "getBoardPublishState" | "regenerate">;
  renditions: RenditionsAdapter;
  status: { set(boardId: string, phase: RepublishPhase, reason?: string): void; clear(boardId: string): void };
  logger: Logger;
  delayMs?: number;
}

export interface AutoRepublish {
  update(inputs: RepublishInputs): void;
  dispose(): void;
}

export function createAutoRepublish(deps: RepublishDeps): AutoRepublish {
  const delay = deps.delayMs ?? REPUBLISH_DELAY_MS;
  let last: RepublishInputs | null = null;
  let edited = false;
  let pushedSinceRun = false;
  let pending: string | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let inFlight: string | null = null;
  let runAgain = false;
  // Each schedule makes a new generation; a run whose generation is old
  // leaves the phases alone.
  let generation = 0;

  const stopTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  const cancel = () => {
    stopTimer();
    const board = pending;
    pending = null;
    edited = false;
    pushedSinceRun = false;
    runAgain = false;
    generation++;
    if (board) deps.status.clear(board);
  };

  const startTimer = (boardId: string) => {
    stopTimer();
    timer = setTimeout(() => {
      timer = null;
      void run(boardId);
    }, delay);
  };

  const schedule = (boardId: string) => {
    pending = boardId;
    generation++;
    deps.status.set(boardId, "pending");
    if (inFlight === boardId) runAgain = true;
    else startTimer(boardId);
  };

  const run = async (boardId: string) => {
    const mine = generation;
    const current = () => mine === generation;
    pushedSinceRun = false;
    inFlight = boardId;
    try {
      const state = await deps.publications.getBoardPublishState(boardId);
      if (state.publication?.status !== "published") {
        if (current()) {
          deps.status.clear(boardId);
          pending = null;
        }
        return;
      }
      if (current()) deps.status.set(boardId, "updating");
      try {
        await deps.renditions.prepareBoard(boardId);
      } catch (error) {
        deps.logger.warn("useAutoRepublish: could not prepare the publication renditions", String(error));
      }
      await deps.publications.regenerate(boardId);
      if (current()) {
        deps.status.set(boardId, "updated");
        pending = null;
      }
    } catch (error) {
      const reason = error instanceof Error ? error.message : String(error);
      deps.logger.warn("useAutoRepublish: the automatic re-publish did not happen", reason);
      if (current()) {
        deps.status.set(boardId, "failed", reason);
        pending = null;
      }
    } finally {
      inFlight = null;
      if (runAgain) {
        runAgain = false;
        if (pending === boardId) startTimer(boardId);
      }
    }
  };

  return {
    update(next) {
      const prev = last;
      last = { ...next };
      if (prev && prev.boardId !== next.boardId) {
        edited = false;
        pushedSinceRun = false;
      }
      let changed = prev === null || prev.boardId !== next.boardId || prev.signedIn !== next.signedIn;
      if (prev && prev.boardId === next.boardId && next.savedGeneration !== prev.savedGeneration) {
        edited = true;
        changed = true;
      }
      if (prev && next.pushedSyncCycles !== prev.pushedSyncCycles) {
        changed = true;
        if (edited && next.boardId !== null) {
          pushedSinceRun = true;
          edited = false;
        }
      }
      if (!changed) return;
      if (!next.signedIn && pending !== null) return cancel();
      if ((next.boardId === null || next.boardId !== pending) && pending !== null) cancel();
      if (next.signedIn && next.boardId !== null && pushedSinceRun) schedule(next.boardId);
    },
    dispose() {
      cancel();
      last = null;
    },
  };
}

const logger = createBridgedLogger({ module: "AutoRepublish" });

/** The open board's cloud id: its own record's, else the board list's. */
export function openBoardCloudId(): string | null {
  const board = useBoardStore.getState().currentBoard;
  if (!board) return null;
  if (typeof board.cloudId === "string" && board.cloudId !== "") return board.cloudId;
  const listed = useAppStore.getState().boards.find((b) => b.id === board.id)?.cloudId;
  return typeof listed === "string" && listed !== "" ? listed : null;
}

/** Re-publishes the open published board after its edits were pushed. */
export function useAutoRepublish(
  savedGeneration: number,
  publications: PublicationAdapter = nativePublicationAdapter,
  renditions: RenditionsAdapter = nativeRenditionsAdapter,
): void {
  const signedIn = useAuthStore((s) => s.status === "authenticated" && s.session !== null);
  const boardId = useBoardStore((s) => (s.currentBoard ? openBoardCloudId() : null));
  const pushedSyncCycles = useSyncStore((s) => s.pushedSyncCycles);
  const controller = useRef<AutoRepublish | null>(null);
  useEffect(() => {
    const made = createAutoRepublish({ publications, renditions, status: useRepublishStore.getState(), logger });
    controller.current = made;
    return () => {
      made.dispose();
      if (controller.current === made) controller.current = null;
    };
  }, [publications, renditions]);
  useEffect(() => {
    controller.current?.update({ signedIn, boardId, savedGeneration, pushedSyncCycles });
  }, [signedIn, boardId, savedGeneration, pushedSyncCycles]);
}
