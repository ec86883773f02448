import { useEffect, useMemo } from "react";
import { useBoardStore } from "../boards/boardStore";
import { createUndoHistory, type UndoHistory } from "../history/history";
import { startHistoryRecorder } from "../history/recorder";

/** The undo history of the open board, recorded for as long as the canvas is mounted. */
export function useUndoHistory(): UndoHistory {
  const history = useMemo(() => createUndoHistory(), []);
  useEffect(() => {
    const source = {
      getState: () => {
        const s = useBoardStore.getState();
        return { boardId: s.currentBoard?.id ?? null, loadCounter: s.boardLoadGeneration, elements: s.elements };
      },
      subscribe: (l: () => void) => useBoardStore.subscribe(l),
    };
    return startHistoryRecorder(source, history);
  }, [history]);
  return history;
}
