import { AlertTriangle, ChevronDown, Home, Loader2 } from "lucide-react";
import { memo, useEffect, useRef, useState, type DragEvent } from "react";
import { BoardMenu } from "./BoardMenu";
import type { Board } from "../storage/types";
import type { DropZone } from "./dragMaths";

export type RowMode = "normal" | "renaming" | "confirmingDelete";

export interface BoardRowProps {
  board: Board;
  index: number;
  depth: number;
  hasChildren: boolean;
  isActive: boolean;
  isHome: boolean;
  isOrphaned: boolean;
  isOpening: boolean;
  mode: RowMode;
  dropIndicator: DropZone | null;
  onOpen(board: Board): void;
  onToggleCollapse(board: Board): void;
  onStartRename(board: Board): void;
  onCommitRename(board: Board, text: string): Promise<boolean>;
  onCancelRename(): void;
  onStartDelete(board: Board): void;
  onConfirmDelete(board: Board): void;
  onCancelDelete(): void;
  onDragStart(event: DragEvent<HTMLElement>, boardId: string): void;
  onDragEnd(event: DragEvent<HTMLElement>): void;
  onDragOver(event: DragEvent<HTMLElement>, index: number): void;
  onDragLeave(index: number): void;
  onDrop(event: DragEvent<HTMLElement>, index: number): void;
}

function RenameField({ board, onCommit, onCancel }: { board: Board; onCommit(text: string): Promise<boolean>; onCancel(): void }) {
  const [text, setText] = useState(board.name);
  const input = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const commit = async () => {
    if (done.current) return;
    done.current = true;
    const closed = await onCommit(text);
    if (!closed) {
      done.current = false;
      input.current?.focus();
    }
  };
  return (
    <input
      ref={input}
      aria-label="Board name"
      data-testid="board-name-input"
      className="min-w-0 flex-1 rounded-sm border border-input bg-surface px-1 text-sm"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") void commit();
        else if (e.key === "Escape") {
          done.current = true;
          onCancel();
        }
      }}
      onBlur={() => void commit()}
    />
  );
}

function DeleteConfirmation({ board, onConfirm, onCancel }: { board: Board; onConfirm(): void; onCancel(): void }) {
  const [typed, setTyped] = useState("");
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  const matches = typed === board.name;
  return (
    <div className="mx-2 mb-1 rounded-md border border-destructive p-2 text-xs" onClick={(e) => e.stopPropagation()}>
      <label className="mb-1 block">
        Type "{board.name}" to confirm deletion:
        <input
          ref={input}
          className="mt-1 block w-full rounded-sm border border-input bg-surface px-1 py-0.5 text-sm"
          placeholder={board.name}
          value={typed}
          data-testid="delete-confirm-input"
          onChange={(e) => setTyped(e.target.value)}
          onKeyDown={(e) => {
            e.stopPropagation();
            if (e.key === "Enter" && matches) onConfirm();
            if (e.key === "Escape") onCancel();
          }}
        />
      </label>
      <div className="flex justify-end gap-2">
        <button type="button" className="btn btn-xs btn-ghost" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="btn btn-xs btn-danger" data-testid="delete-confirm-button" disabled={!matches} onClick={onConfirm}>
          Delete
        </button>
      </div>
    </div>
  );
}

const INDICATOR: Record<DropZone, string> = {
  above: "shadow-[inset_0_2px_0_var(--color-primary)]",
  below: "shadow-[inset_0_-2px_0_var(--color-primary)]",
  center: "ring-2 ring-inset ring-primary",
};

export const BoardRow = memo(function BoardRow(props: BoardRowProps) {
  const { board, index, depth, hasChildren, isActive, isHome, isOrphaned, isOpening, mode, dropIndicator } = props;
  const collapsed = board.isCollapsed === true;
  const busy = mode !== "normal";
  return (
    <li>
      <div
        role="button"
        tabIndex={0}
        data-testid={`board-item-${board.id}`}
        data-depth={depth}
        aria-current={isActive ? "page" : undefined}
        draggable={!busy}
        className={`group flex h-8 cursor-pointer items-center gap-1 rounded-md pr-1 text-sm ${isActive ? "bg-surface-active font-medium" : "hover:bg-surface-hover"} ${dropIndicator ? INDICATOR[dropIndicator] : ""}`}
        style={{ paddingLeft: 4 + depth * 24 }}
        onClick={() => !busy && props.onOpen(board)}
        onKeyDown={(e) => {
          if (busy || e.target !== e.currentTarget) return;
          if (e.key === "Enter" || e.key === " ") {
            e.preventDefault();
            props.onOpen(board);
          }
        }}
        onDragStart={(e) => props.onDragStart(e, board.id)}
        onDragEnd={props.onDragEnd}
        onDragEnter={(e) => props.onDragOver(e, index)}
        onDragOver={(e) => props.onDragOver(e, index)}
        onDragLeave={() => props.onDragLeave(index)}
        onDrop={(e) => props.onDrop(e, index)}
      >
        {hasChildren ? (
          <button
            type="button"
            className="btn-icon btn-ghost flex h-5 w-5 shrink-0 items-center justify-center rounded-sm"
            aria-label={collapsed ? `Expand ${board.name}` : `Collapse ${board.name}`}
            data-testid={`board-collapse-${board.id}`}
            onClick={(e) => {
              e.stopPropagation();
              props.onToggleCollapse(board);
            }}
          >
            <ChevronDown size={14} style={{ transform: collapsed ? "rotate(-90deg)" : undefined }} />
          </button>
        ) : (
          <span className="h-5 w-5 shrink-0" />
        )}
        {isHome && <Home size={12} aria-label="Home board" className="shrink-0 text-text-secondary" />}
        {mode === "renaming" ? (
          <RenameField board={board} onCommit={(text) => props.onCommitRename(board, text)} onCancel={props.onCancelRename} />
        ) : (
          <BoardName id={board.id} name={board.name} />
        )}
        {isOrphaned && <AlertTriangle size={12} aria-label="This board was deleted from the cloud" className="shrink-0 text-warning" />}
        {isOpening ? (
          <Loader2 size={14} aria-label="Loading board..." className="shrink-0 animate-spin" />
        ) : (
          <BoardMenu board={board} onRename={() => props.onStartRename(board)} onDelete={() => props.onStartDelete(board)} />
        )}
      </div>
      {mode === "confirmingDelete" && (
        <DeleteConfirmation board={board} onConfirm={() => props.onConfirmDelete(board)} onCancel={props.onCancelDelete} />
      )}
    </li>
  );
});

// A conflict copy is told from its source by the suffix alone, so a narrow
// row shortens the name before it and keeps the suffix whole.
const CONFLICT_SUFFIX = /(?: \(Conflict Copy\))+$/;

function BoardName({ id, name }: { id: string; name: string }) {
  const suffix = CONFLICT_SUFFIX.exec(name)?.[0] ?? "";
  const stem = name.slice(0, name.length - suffix.length);
  if (!suffix || !stem)
    return (
      <span className="min-w-0 flex-1 truncate" data-testid={`board-name-${id}`}>
        {name}
      </span>
    );
  return (
    <span className="flex min-w-0 flex-1 whitespace-pre" title={name} data-testid={`board-name-${id}`}>
      <span className="min-w-0 truncate">{stem}</span>
      <span className="shrink-0" data-testid={`conflict-suffix-${id}`}>
        {suffix}
      </span>
    </span>
  );
}
