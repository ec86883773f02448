import { Pencil } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { renameBoard } from "../boards/boardOperations";
import { decideRename } from "../boards/renameDecision";
import { useRenameRequest } from "../boards/renameRequest";
import { createBridgedLogger } from "../logging/logger";
import { notifications } from "../notifications/notifications";
import type { Board } from "../storage/types";

const logger = createBridgedLogger({ module: "Header" });

type TitleState = { kind: "showing" } | { kind: "editing"; text: string; error: string | null } | { kind: "committing"; name: string };

export function BoardTitle({ board, canRename }: { board: Board; canRename: boolean }) {
  const [state, setState] = useState<TitleState>({ kind: "showing" });
  const input = useRef<HTMLInputElement>(null);
  const title = useRef<HTMLButtonElement>(null);
  const committing = useRef(false);
  const requested = useRenameRequest((s) => s.boardId);

  useEffect(() => {
    if (requested === null) return;
    if (requested === board.id && canRename) setState({ kind: "editing", text: board.name, error: null });
    useRenameRequest.getState().request(null);
  }, [requested, board.id, board.name, canRename]);

  const editing = state.kind === "editing";
  useEffect(() => {
    if (editing) {
      input.current?.focus();
      input.current?.select();
    }
  }, [editing]);

  const finish = async (text: string, fromBlur: boolean) => {
    if (committing.current) return;
    const decision = decideRename(text, board.name);
    if (decision.kind === "invalid") {
      if (fromBlur) setState({ kind: "showing" });
      else {
        notifications.error("Invalid board name", decision.message);
        setState({ kind: "editing", text, error: decision.message });
        input.current?.focus();
      }
      return;
    }
    if (decision.kind !== "commit") {
      setState({ kind: "showing" });
      return;
    }
    committing.current = true;
    setState({ kind: "committing", name: decision.name });
    try {
      await renameBoard(board.id, decision.name);
    } catch (error) {
      logger.error("Failed to rename board:", error);
      notifications.error("Failed to rename board", "Please try again.");
    } finally {
      committing.current = false;
      setState({ kind: "showing" });
    }
  };

  if (state.kind === "editing") {
    return (
      <input
        ref={input}
        data-testid="board-title-input"
        aria-label="Board name"
        aria-invalid={state.error !== null || undefined}
        className="min-w-0 rounded-sm border border-input bg-surface px-1 text-sm font-medium"
        value={state.text}
        onChange={(e) => setState({ kind: "editing", text: e.target.value, error: null })}
        onKeyDown={(e) => {
          if (e.key === "Enter") void finish(state.text, false);
          else if (e.key === "Escape") {
            setState({ kind: "showing" });
            setTimeout(() => title.current?.focus(), 0);
          }
        }}
        onBlur={() => void finish(state.text, true)}
      />
    );
  }
  const shown = state.kind === "committing" ? state.name : board.name;
  if (!canRename) {
    return (
      <span data-testid="board-title" className="truncate text-sm font-medium">
        {shown}
      </span>
    );
  }
  return (
    <button
      ref={title}
      type="button"
      data-testid="board-title"
      aria-label={`Board name: ${shown}, press Enter or F2 to rename`}
      className="group flex min-w-0 items-center gap-1 truncate rounded-sm px-1 text-sm font-medium hover:bg-surface-hover"
      onDoubleClick={() => setState({ kind: "editing", text: board.name, error: null })}
      onClick={(e) => {
        // Keyboard activation (Enter, Space) arrives as a click with no pointer.
        if (e.detail === 0) setState({ kind: "editing", text: board.name, error: null });
      }}
    >
      <span className="truncate">{shown}</span>
      <Pencil size={12} className="opacity-0 group-hover:opacity-60" aria-hidden />
    </button>
  );
}
