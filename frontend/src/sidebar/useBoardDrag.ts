import { useCallback, useRef, useState, type DragEvent } from "react";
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

/**
 * The drag-and-drop state machine of the board rows (idle ↔ dragging) and
 * its handlers. The handlers read the state through a ref, so they stay the
 * same functions and only the rows whose indicator changes render again.
 */
export function useBoardDrag(rows: readonly { board: Board }[]) {
  const [state, setRenderedState] = useState<DragState>(IDLE);
  const current = useRef<DragState>(IDLE);
  const rowsRef = useRef(rows);
  rowsRef.current = rows;
  const setState = useCallback((next: DragState) => {
    current.current = next;
    setRenderedState(next);
  }, []);

  const onDragStart = useCallback((event: DragEvent<HTMLElement>, boardId: string) => {
    event.dataTransfer.effectAllowed = "move";
    event.dataTransfer.setData("text/plain", boardId);
    const row = event.currentTarget;
    // Dimmed only once the browser has taken its drag image of the row.
    setTimeout(() => {
      row.style.opacity = "0.5";
    }, 0);
    setState({ phase: "dragging", boardId, overIndex: null, zone: null, bottomActive: false });
  }, [setState]);

  const onDragEnd = useCallback((event: DragEvent<HTMLElement>) => {
    event.currentTarget.style.opacity = "";
    setState(IDLE);
  }, [setState]);

  const onRowDragOver = useCallback((event: DragEvent<HTMLElement>, index: number) => {
    const s = current.current;
    if (s.phase !== "dragging" || rowsRef.current[index]?.board.id === s.boardId) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "move";
    const rect = event.currentTarget.getBoundingClientRect();
    const zone = dropZoneAt(event.clientY - rect.top, rect.height);
    if (s.overIndex !== index || s.zone !== zone || s.bottomActive) setState({ ...s, overIndex: index, zone, bottomActive: false });
  }, [setState]);

  const onRowDragLeave = useCallback((index: number) => {
    const s = current.current;
    if (s.phase === "dragging" && s.overIndex === index) setState({ ...s, overIndex: null, zone: null });
  }, [setState]);

  const onRowDrop = useCallback((event: DragEvent<HTMLElement>, index: number) => {
    event.preventDefault();
    const s = current.current;
    if (s.phase !== "dragging") return;
    const target = rowsRef.current[index]?.board;
    const draggedId = s.boardId;
    const rect = event.currentTarget.getBoundingClientRect();
    const zone = rect.height > 0 ? dropZoneAt(event.clientY - rect.top, rect.height) : (s.zone ?? "center");
    setState(IDLE);
    if (!target || target.id === draggedId) return;
    if (zone === "center") {
      void nestBoard(draggedId, target.id);
      return;
    }
    const move = moveForRowDrop(useAppStore.getState().boards, draggedId, target.id, zone, getViewerId());
    if (move) void runBoardMove(move);
  }, [setState]);

  const onBottomDragOver = useCallback((event: DragEvent<HTMLElement>) => {
    const s = current.current;
    if (s.phase !== "dragging") return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "move";
    if (!s.bottomActive) setState({ ...s, bottomActive: true, overIndex: null, zone: null });
  }, [setState]);

  const onBottomDragLeave = useCallback((event: DragEvent<HTMLElement>) => {
    const next = event.relatedTarget as Node | null;
    if (next && event.currentTarget.contains(next)) return;
    const s = current.current;
    if (s.phase === "dragging" && s.bottomActive) setState({ ...s, bottomActive: false });
  }, [setState]);

  const onBottomDrop = useCallback((event: DragEvent<HTMLElement>) => {
    event.preventDefault();
    const s = current.current;
    if (s.phase !== "dragging") return;
    setState(IDLE);
    const move = moveToEnd(useAppStore.getState().boards, s.boardId, getViewerId());
    if (move) void runBoardMove(move);
  }, [setState]);

  return { state, onDragStart, onDragEnd, onRowDragOver, onRowDragLeave, onRowDrop, onBottomDragOver, onBottomDragLeave, onBottomDrop };
}
