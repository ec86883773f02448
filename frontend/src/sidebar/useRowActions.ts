import { useCallback, useState } from "react";
import { loadBoardData, renameBoard, toggleBoardCollapse } from "../boards/boardOperations";
import { deleteConfirmedBoard } from "../boards/deleteBoard";
import { decideRename } from "../boards/renameDecision";
import { createBridgedLogger } from "../logging/logger";
import { notifications } from "../notifications/notifications";
import type { Board } from "../storage/types";
import type { RowMode } from "./BoardRow";

const logger = createBridgedLogger({ module: "Sidebar" });

type RowState = { kind: "none" } | { kind: "renaming"; boardId: string } | { kind: "confirmingDelete"; boardId: string };

/**
 * What the rows of the board tree do: open a board, fold a folder, rename
 * in place and delete after confirming. At most one row is renaming or
 * confirming at a time.
 */
export function useRowActions() {
  const [rowState, setRowState] = useState<RowState>({ kind: "none" });
  const [openingId, setOpeningId] = useState<string | null>(null);

  const onOpen = useCallback(async (board: Board) => {
    setOpeningId(board.id);
    try {
      await loadBoardData(board.id);
    } catch (error) {
      logger.error("Failed to load board:", error);
    } finally {
      setOpeningId((id) => (id === board.id ? null : id));
    }
  }, []);

  const onCommitRename = useCallback(async (board: Board, text: string): Promise<boolean> => {
    const decision = decideRename(text, board.name);
    if (decision.kind === "invalid") {
      notifications.error("Invalid board name", decision.message);
      return false;
    }
    setRowState({ kind: "none" });
    if (decision.kind !== "commit") return true;
    try {
      await renameBoard(board.id, decision.name);
    } catch (error) {
      logger.error("Failed to rename board:", error);
      notifications.error("Failed to rename board", "Please try again.");
    }
    return true;
  }, []);

  const onToggleCollapse = useCallback((board: Board) => void toggleBoardCollapse(board.id), []);
  const onStartRename = useCallback((board: Board) => setRowState({ kind: "renaming", boardId: board.id }), []);
  const onCancel = useCallback(() => setRowState({ kind: "none" }), []);
  const onStartDelete = useCallback((board: Board) => setRowState({ kind: "confirmingDelete", boardId: board.id }), []);
  const onConfirmDelete = useCallback(async (board: Board) => {
    if (await deleteConfirmedBoard(board.id)) setRowState({ kind: "none" });
  }, []);

  const modeOf = (id: string): RowMode => (rowState.kind !== "none" && rowState.boardId === id ? rowState.kind : "normal");

  return {
    /** Whether some row is renaming or confirming a deletion. */
    busy: rowState.kind !== "none",
    /** A confirmation panel makes its row taller than the others. */
    confirming: rowState.kind === "confirmingDelete",
    openingId,
    modeOf,
    onOpen,
    onToggleCollapse,
    onStartRename,
    onCommitRename,
    onCancel,
    onStartDelete,
    onConfirmDelete,
  };
}

export type RowActions = ReturnType<typeof useRowActions>;
