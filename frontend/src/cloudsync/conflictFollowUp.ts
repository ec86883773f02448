import { useAppStore } from "../boards/appStore";
import { hasUnsavedChanges } from "../boards/autoSave";
import { useBoardStore } from "../boards/boardStore";
import { notify } from "../notifications/notifications";
import type { SyncConflict } from "../sync/syncResult";
import { sameConflict, useSyncStore } from "../sync/syncStore";
import { restoreOpenBoard } from "./openBoardFollowUp";

// What a newly listed conflict means for the board on screen: the sync has
// written the cloud's version over its file and kept this computer's as a
// copy, so the user is told where their version went, and the board is
// shown as it now is on disk, unless edits not yet saved are on screen
// (replacing the board then would lose them; they are saved over the new
// version instead, and the sync sorts that out).

const CONTEXT = "conflictFollowUp";

/** The notice that a conflict copy holds this computer's version of a board; one per copy. */
export function notifyKeptAsCopy(conflict: SyncConflict): void {
  const name = conflict.boardName.trim();
  const id = `conflict-copy-${conflict.conflictCopyId ?? conflict.boardId}`;
  notify(
    name
      ? {
          id,
          type: "warning",
          title: `Your version of "${name}" was kept as a copy.`,
          message: `Another device saved "${name}" first, so it now holds that version. Yours is in the board list as "${name} (Conflict Copy)".`,
          duration: 10_000,
        }
      : {
          id,
          type: "warning",
          title: "Your version was kept as a copy.",
          message: 'Another device saved this board first, so it now holds that version. Yours is in the board list as a new "(Conflict Copy)" board.',
          duration: 10_000,
        },
  );
}

/** What the page does for a conflict that has just joined the list. */
export async function followNewConflict(conflict: SyncConflict): Promise<void> {
  if (useBoardStore.getState().currentBoard?.id !== conflict.boardId || !conflict.conflictCopyId) return;
  notifyKeptAsCopy(conflict);
  if (!hasUnsavedChanges()) await restoreOpenBoard(CONTEXT);
}

/**
 * Watches the conflict list for new entries, and the board list for boards
 * that are gone (their conflicts go with them). Answers the stop.
 */
export function followConflicts(): () => void {
  let known = useSyncStore.getState().conflicts;
  const stopSync = useSyncStore.subscribe((state) => {
    if (state.conflicts === known) return;
    const before = known;
    known = state.conflicts;
    for (const conflict of state.conflicts) if (!before.some((c) => sameConflict(c, conflict))) void followNewConflict(conflict);
  });
  const stopBoards = useAppStore.subscribe((state, previous) => {
    if (state.boards === previous.boards && state.templates === previous.templates) return;
    useSyncStore.getState().keepConflictsOf(new Set([...state.boards, ...state.templates].map((b) => b.id)));
  });
  return () => {
    stopSync();
    stopBoards();
  };
}
