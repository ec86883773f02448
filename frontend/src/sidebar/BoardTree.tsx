import { useMemo, useRef } from "react";
import { useAppStore } from "../boards/appStore";
import { buildBoardTree, flattenBoardTree } from "../boards/boardOrder";
import { useBoardStore } from "../boards/boardStore";
import { useBoardsListProblemStore } from "../boards/loadProblem";
import { getViewerId } from "../boards/viewer";
import { useWelcomeShown } from "../onboarding/welcomeGate";
import { useSettingsStore } from "../settings/settingsStore";
import { useOrphanedBoardsStore } from "../sync/orphanedBoardsStore";
import { BoardRow } from "./BoardRow";
import { BoardsListProblemNotice } from "./BoardsListProblemNotice";
import { useBoardDrag } from "./useBoardDrag";
import type { RowActions } from "./useRowActions";
import { ROW_HEIGHT, useVisibleRange } from "./useVisibleRange";

/**
 * The user's boards as a tree of folders, drawn only around what is in
 * sight, with drag and drop to reorder and the drop zone at its end; in its
 * place the problem of a boards list that could not be read, or the prompt
 * of an empty one.
 */
export function BoardTree({ actions, creating }: { actions: RowActions; creating: boolean }) {
  const boards = useAppStore((s) => s.boards);
  const activeId = useBoardStore((s) => s.currentBoard?.id ?? null);
  const homeBoardId = useSettingsStore((s) => s.settings.homeBoardId);
  // Boards the cloud has deleted, marked in the tree until the user decides.
  const orphaned = useOrphanedBoardsStore((s) => s.ids);
  const listProblem = useBoardsListProblemStore((s) => s.problem);
  // The welcome over the canvas is the one prompt while it shows.
  const welcomeShown = useWelcomeShown();

  const rows = useMemo(() => flattenBoardTree(buildBoardTree(boards, getViewerId())), [boards]);
  const drag = useBoardDrag(rows);
  const scroller = useRef<HTMLElement>(null);
  // A confirmation panel makes its row taller; the whole list is drawn then.
  const [first, last] = useVisibleRange(scroller, rows.length, !actions.confirming);
  const dragging = drag.state.phase === "dragging" ? drag.state : null;

  return (
    <nav ref={scroller} className="mt-2 min-h-0 flex-1 overflow-y-auto px-1" aria-label="Boards">
      {listProblem ? (
        <BoardsListProblemNotice problem={listProblem} />
      ) : rows.length === 0 && !creating ? (
        !welcomeShown && <p className="px-3 py-4 text-sm text-text-secondary" data-testid="sidebar-empty">No boards yet. Create one to get started!</p>
      ) : (
        <ul data-testid="board-tree" style={{ paddingTop: first * ROW_HEIGHT, paddingBottom: (rows.length - last) * ROW_HEIGHT }}>
          {rows.slice(first, last).map((row, offset) => {
            const index = first + offset;
            return (
              <BoardRow
                key={row.board.id}
                board={row.board}
                index={index}
                depth={row.depth}
                hasChildren={row.hasChildren}
                isActive={row.board.id === activeId}
                isHome={row.board.id === homeBoardId}
                isOrphaned={orphaned.has(row.board.id)}
                isOpening={row.board.id === actions.openingId}
                mode={actions.modeOf(row.board.id)}
                dropIndicator={dragging && dragging.overIndex === index ? dragging.zone : null}
                onOpen={actions.onOpen}
                onToggleCollapse={actions.onToggleCollapse}
                onStartRename={actions.onStartRename}
                onCommitRename={actions.onCommitRename}
                onCancelRename={actions.onCancel}
                onStartDelete={actions.onStartDelete}
                onConfirmDelete={actions.onConfirmDelete}
                onCancelDelete={actions.onCancel}
                onDragStart={drag.onDragStart}
                onDragEnd={drag.onDragEnd}
                onDragOver={drag.onRowDragOver}
                onDragLeave={drag.onRowDragLeave}
                onDrop={drag.onRowDrop}
              />
            );
          })}
        </ul>
      )}
      {rows.length > 0 && (
        <div
          role="region"
          aria-label="Drop board here to move to end of list"
          data-testid="bottom-dropzone"
          data-active={dragging?.bottomActive ? "true" : undefined}
          className={`mx-1 my-2 rounded-md border border-dashed ${dragging?.bottomActive ? "border-primary bg-surface-hover" : "border-border"}`}
          style={{ minHeight: 60 }}
          onDragEnter={drag.onBottomDragOver}
          onDragOver={drag.onBottomDragOver}
          onDragLeave={drag.onBottomDragLeave}
          onDrop={drag.onBottomDrop}
        />
      )}
    </nav>
  );
}
