import { useCallback, useState, type DragEvent } from "react";
import { useAppStore } from "../boards/appStore";
import { refreshBoardList } from "../boards/boardOperations";
import { useBoardStore } from "../boards/boardStore";
import { getViewerId } from "../boards/viewer";
import { createBridgedLogger } from "../logging/logger";
import { StorageService } from "../storage/StorageService";
import type { Board } from "../storage/types";
import { dropZoneAt, moveForRowDrop, moveToEnd, type DropZone } from "./dragMaths";
import type { BoardMove } from "../boards/boardOrder";

const logger = createBridgedLogger({ module: "useBoardDrag" });

export type DragState =
  | { phase: "idle" }
  | { phase: "dragging"; boardId: string; overIndex: number | null; zone: DropZone | null; bottomActive: boolean };

const IDLE: DragState = { phase: "idle" };

/**
 * The open board's record follows its new place, so the next autosave of it
 * writes the parent and key the list now holds.
 */
function syncOpenBoardPlacement(boardId: string): void {
  const open = useBoardStore.getState().currentBoard;
  if (open?.id !== boardId) return;
  const listed = useAppStore.getState().boards.find((b) => b.id === boardId);
  if (!listed) return;
  useBoardStore.getState().setCurrentBoard({ ...open, parentId: listed.parentId ?? null, sortKey: listed.sortKey });
}

export async function runBoardMove(move: BoardMove): Promise<void> {
  const writes = useAppStore.getState().moveBoard(move);
  if (!writes) return;
  const own = writes.find((w) => w.id === move.boardId);
  if (!own) return;
  syncOpenBoardPlacement(move.boardId);
  try {
    const siblings = writes.filter((w) => w.id !== move.boardId).map((w) => ({ id: w.id, sortKey: w.sortKey }));
    await StorageService.setBoardPlacement(move.boardId, move.parentId ?? null, own.sortKey, siblings);
    await refreshBoardList("useBoardDrag move");
  } catch (error) {
    logger.error("Failed to persist board placement:", error);
  }
}

export async function nestBoard(boardId: string, parentId: string): Promise<void> {
  if (!useAppStore.getState().setBoardParent(boardId, parentId)) return;
  syncOpenBoardPlacement(boardId);
  try {
    await StorageService.updateBoardParent(boardId, parentId);
  } catch (error) {
    logger.error("Failed to persist board parent change:", error);
  }
}

/** The drag-and-drop state machine of the board rows (idle ↔ dragging) and its handlers. */
export function useBoardDrag(rows: readonly { board: Board }[]) {
  const [state, setState] = useState<DragState>(IDLE);

  const onDragStart = useCallback((event: DragEvent<HTMLElement>, boardId: string) => {
    event.dataTransfer.effectAllowed = "move";
    event.dataTransfer.setData("text/plain", boardId);
    const row = event.currentTarget;
    // Dimmed only once the browser has taken its drag image of the row.
    setTimeout(() => {
      row.style.opacity = "0.5";
    }, 0);
    setState({ phase: "dragging", boardId, overIndex: null, zone: null, bottomActive: false });
  }, []);

  const onDragEnd = useCallback((event: DragEvent<HTMLElement>) => {
    event.currentTarget.style.opacity = "";
    setState(IDLE);
  }, []);

  const onRowDragOver = useCallback(
    (event: DragEvent<HTMLElement>, index: number) => {
      if (state.phase !== "dragging" || rows[index]?.board.id === state.boardId) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = "move";
      const rect = event.currentTarget.getBoundingClientRect();
      const zone = dropZoneAt(event.clientY - rect.top, rect.height);
      if (state.overIndex !== index || state.zone !== zone || state.bottomActive) {
        setState({ ...state, overIndex: index, zone, bottomActive: false });
      }
    },
    [rows, state],
  );

  const onRowDragLeave = useCallback(
    (index: number) => {
      if (state.phase === "dragging" && state.overIndex === index) setState({ ...state, overIndex: null, zone: null });
    },
    [state],
  );

  const onRowDrop = useCallback(
    (event: DragEvent<HTMLElement>, index: number) => {
      event.preventDefault();
      if (state.phase !== "dragging") return;
      const target = rows[index]?.board;
      const draggedId = state.boardId;
      const rect = event.currentTarget.getBoundingClientRect();
      const zone = rect.height > 0 ? dropZoneAt(event.clientY - rect.top, rect.height) : (state.zone ?? "center");
      setState(IDLE);
      if (!target || target.id === draggedId) return;
      if (zone === "center") {
        void nestBoard(draggedId, target.id);
        return;
      }
      const move = moveForRowDrop(useAppStore.getState().boards, draggedId, target.id, zone, getViewerId());
      if (move) void runBoardMove(move);
    },
    [rows, state],
  );

  const onBottomDragOver = useCallback(
    (event: DragEvent<HTMLElement>) => {
      if (state.phase !== "dragging") return;
      event.preventDefault();
      event.dataTransfer.dropEffect = "move";
      if (!state.bottomActive) setState({ ...state, bottomActive: true, overIndex: null, zone: null });
    },
    [state],
  );

  const onBottomDragLeave = useCallback(
    (event: DragEvent<HTMLElement>) => {
      const next = event.relatedTarget as Node | null;
      if (next && event.currentTarget.contains(next)) return;
      if (state.phase === "dragging" && state.bottomActive) setState({ ...state, bottomActive: false });
    },
    [state],
  );

  const onBottomDrop = useCallback(
    (event: DragEvent<HTMLElement>) => {
      event.preventDefault();
      if (state.phase !== "dragging") return;
      const draggedId = state.boardId;
      setState(IDLE);
      const move = moveToEnd(useAppStore.getState().boards, draggedId, getViewerId());
      if (move) void runBoardMove(move);
    },
    [state],
  );

  return { state, onDragStart, onDragEnd, onRowDragOver, onRowDragLeave, onRowDrop, onBottomDragOver, onBottomDragLeave, onBottomDrop };
}
