import { ChevronDown, ChevronLeft, ChevronRight, Keyboard, Moon, MoreHorizontal, Plus, Settings, Sun } from "lucide-react";
import { isToolbarMounted } from "../canvas/toolbar/Toolbar";
import { openExportDialog } from "../export";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useOrphanedBoardsStore } from "../sync/orphanedBoardsStore";
import { invoke } from "../bridge";
import { useDialogStore } from "../ui/dialogStore";
import { Menu, MenuEntry } from "../ui/Menu";
import { Tip } from "../ui/Tip";
import { useAppStore } from "../boards/appStore";
import { buildBoardTree, flattenBoardTree } from "../boards/boardOrder";
import { createNewBoard, loadBoardData, renameBoard, toggleBoardCollapse, useBoardOperations } from "../boards/boardOperations";
import { useBoardStore } from "../boards/boardStore";
import { useBoardsListProblemStore } from "../boards/loadProblem";
import { deleteConfirmedBoard } from "../boards/deleteBoard";
import { decideRename } from "../boards/renameDecision";
import { getViewerId } from "../boards/viewer";
import { createBridgedLogger } from "../logging/logger";
import { ImportPureRefDialog, usePureRefImport } from "../pureref";
import { notifications } from "../notifications/notifications";
import { useSettingsStore } from "../settings/settingsStore";
import type { Board } from "../storage/types";
import { validateBoardName } from "../storage/validation";
import { BoardRow, type RowMode } from "./BoardRow";
import { BoardsListProblemNotice } from "./BoardsListProblemNotice";
import { useBoardDrag } from "./useBoardDrag";
import { CheckForUpdatesButton } from "../updates";
import { HelpButton } from "../feedback";
import { loadShareBase, SharedWithMeSection } from "../sharing";
import { TeamBoardsSection } from "../teams";
import { useWelcomeShown } from "../onboarding/welcomeGate";

const logger = createBridgedLogger({ module: "Sidebar" });


export const FALLBACK_VERSION = "0.4.0";

// Rows are drawn only around the visible part of the tree: a folder list of
// thousands of boards would otherwise take hundreds of milliseconds to draw.
const ROW_HEIGHT = 32;
const OVERSCAN = 12;

function useVisibleRange(scroller: React.RefObject<HTMLElement | null>, count: number, windowed: boolean): [number, number] {
  const [view, setView] = useState<{ top: number; height: number }>({ top: 0, height: 0 });
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setView((v) => (v.top === el.scrollTop && v.height === el.clientHeight ? v : { top: el.scrollTop, height: el.clientHeight }));
    el.addEventListener("scroll", measure, { passive: true });
    // The observer reports the first size after layout; reading it here
    // would force a layout of the whole page in the middle of the commit.
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    if (observer) observer.observe(el);
    else measure();
    return () => {
      el.removeEventListener("scroll", measure);
      observer?.disconnect();
    };
  }, [scroller]);
  if (!windowed) return [0, count];
  // Before the first layout (and where nothing is laid out) the window's
  // height stands in for the list's.
  const height = view.height > 0 ? view.height : window.innerHeight;
  const first = Math.max(0, Math.floor(view.top / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(count, Math.ceil((view.top + height) / ROW_HEIGHT) + OVERSCAN);
  return [first, last];
}

type RowState = { kind: "none" } | { kind: "renaming"; boardId: string } | { kind: "confirmingDelete"; boardId: string };

function useAppVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    invoke<string>("plugin:app|version")
      .then((v) => live && setVersion(v))
      .catch((error) => {
        logger.error("Failed to get app version:", error);
        if (live) setVersion(FALLBACK_VERSION);
      });
    return () => {
      live = false;
    };
  }, []);
  return version;
}

function Logo({ size = 28 }: { size?: number }) {
  return (
    <span
      data-testid="sidebar-logo"
      role="img"
      aria-label="Quenza logo"
      className="inline-flex shrink-0 items-center justify-center rounded-full bg-primary font-bold text-primary-foreground"
      style={{ width: size, height: size, fontSize: size * 0.6 }}
    >
      Q
    </span>
  );
}

function CreationField({ onSubmit, onCancel }: { onSubmit(name: string): Promise<boolean>; onCancel(): void }) {
  const [text, setText] = useState("");
  const input = useRef<HTMLInputElement>(null);
  const submitting = useRef(false);
  const justSubmitted = useRef(false);
  useEffect(() => input.current?.focus(), []);
  return (
    <input
      ref={input}
      className="mx-2 mt-2 w-[calc(100%-1rem)] rounded-md border border-input bg-surface px-2 py-1 text-sm"
      placeholder="Board name..."
      aria-label="New board name"
      data-testid="board-creation-input"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={async (e) => {
        if (e.key === "Escape") onCancel();
        if (e.key !== "Enter" || submitting.current) return;
        submitting.current = true;
        justSubmitted.current = true;
        try {
          await onSubmit(text);
        } finally {
          submitting.current = false;
          setTimeout(() => {
            justSubmitted.current = false;
          }, 0);
        }
      }}
      onBlur={() => {
        if (!justSubmitted.current && !submitting.current) onCancel();
      }}
    />
  );
}

/** The open shared board's options: what can be done with a board one cannot change. */
function SharedBoardMenu() {
  const nothingToExport = useBoardStore((s) => s.elements.length === 0);
  if (!isToolbarMounted()) return null;
  return (
    <Menu trigger={<MoreHorizontal size={16} />} triggerLabel="Shared board options" triggerTestId="shared-board-menu-button" triggerClassName="btn-icon btn-ghost rounded-sm p-1">
      <MenuEntry testId="shared-board-menu-export" disabled={nothingToExport} onSelect={() => setTimeout(openExportDialog, 0)}>
        Export…
      </MenuEntry>
    </Menu>
  );
}

export interface SidebarProps {
  variant?: "docked" | "drawer";
}

export function Sidebar({ variant = "docked" }: SidebarProps) {
  useBoardOperations();
  const boards = useAppStore((s) => s.boards);
  const theme = useAppStore((s) => s.theme);
  const sidebarOpen = useAppStore((s) => s.sidebarOpen);
  const activeId = useBoardStore((s) => s.currentBoard?.id ?? null);
  const homeBoardId = useSettingsStore((s) => s.settings.homeBoardId);
  // Boards the cloud has deleted, marked in the tree until the user decides.
  const orphaned = useOrphanedBoardsStore((s) => s.ids);
  const showDialog = useDialogStore((s) => s.show);
  const version = useAppVersion();
  const pureRef = usePureRefImport();
  const listProblem = useBoardsListProblemStore((s) => s.problem);
  // The welcome over the canvas is the one prompt while it shows.
  const welcomeShown = useWelcomeShown();
  useEffect(() => void loadShareBase(), []);

  const rows = useMemo(() => flattenBoardTree(buildBoardTree(boards, getViewerId())), [boards]);
  const drag = useBoardDrag(rows);
  const [rowState, setRowState] = useState<RowState>({ kind: "none" });
  const [openingId, setOpeningId] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);

  const openBoard = useCallback(async (board: Board) => {
    setOpeningId(board.id);
    try {
      await loadBoardData(board.id);
    } catch (error) {
      logger.error("Failed to load board:", error);
    } finally {
      setOpeningId((id) => (id === board.id ? null : id));
    }
  }, []);

  const commitRename = useCallback(async (board: Board, text: string): Promise<boolean> => {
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

  const createBoard = useCallback(async (text: string): Promise<boolean> => {
    const name = text.trim();
    if (name === "") {
      setCreating(false);
      return true;
    }
    const check = validateBoardName(name);
    if (!check.ok) {
      notifications.error("Invalid board name", check.message);
      return false;
    }
    try {
      const board = await createNewBoard(name);
      await loadBoardData(board.id);
      setCreating(false);
    } catch (error) {
      logger.error("Failed to create board:", error);
      notifications.error("Failed to create board", "Please try again.");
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

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "?") return;
      const target = event.target as HTMLElement | null;
      if (target && (target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName))) return;
      if (creating || rowState.kind !== "none" || useDialogStore.getState().open) return;
      showDialog({ kind: "shortcuts" });
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [creating, rowState, showDialog]);

  const scroller = useRef<HTMLElement>(null);
  // A confirmation panel makes its row taller; the whole list is drawn then.
  const [first, last] = useVisibleRange(scroller, rows.length, rowState.kind !== "confirmingDelete");

  const modeOf = (id: string): RowMode => (rowState.kind !== "none" && rowState.boardId === id ? rowState.kind : "normal");
  const dragging = drag.state.phase === "dragging" ? drag.state : null;
  const hidden = variant === "docked" && !sidebarOpen;

  return (
    <aside
      data-testid="sidebar"
      aria-label="Board navigation"
      className="relative flex h-full shrink-0 flex-col border-r border-border bg-surface"
      style={{ width: variant === "docked" ? (sidebarOpen ? 240 : 0) : "100%", zIndex: "var(--z-sidebar)" }}
    >
      {variant === "docked" && (
        <Tip text={sidebarOpen ? "Collapse sidebar" : "Expand sidebar"} side="right">
          <button
            type="button"
            data-testid="sidebar-toggle"
            aria-label={sidebarOpen ? "Collapse sidebar" : "Expand sidebar"}
            className="absolute -right-3 top-1/2 z-10 flex h-10 w-3 items-center justify-center rounded-r-md border border-l-0 border-border bg-surface"
            onClick={() => useAppStore.getState().toggleSidebar()}
          >
            {sidebarOpen ? <ChevronLeft size={10} /> : <ChevronRight size={10} />}
          </button>
        </Tip>
      )}
      <div className={hidden ? "hidden" : "flex min-h-0 flex-1 flex-col overflow-hidden"}>
        <div className="flex items-center gap-2 px-3 py-3">
          <Logo />
          <span className="flex-1 font-semibold" style={{ fontFamily: "var(--font-display)" }}>
            Quenza
          </span>
          <Tip text="Keyboard shortcuts">
            <button type="button" aria-label="Keyboard shortcuts" className="btn-icon btn-ghost rounded-sm p-1" onClick={() => showDialog({ kind: "shortcuts" })}>
              <Keyboard size={16} />
            </button>
          </Tip>
          <Tip text="Settings">
            <button type="button" aria-label="Settings" className="btn-icon btn-ghost rounded-sm p-1" onClick={() => showDialog({ kind: "settings" })}>
              <Settings size={16} />
            </button>
          </Tip>
          <Tip text={theme === "dark" ? "Switch to light mode" : "Switch to dark mode"}>
            <button
              type="button"
              data-testid="theme-toggle"
              aria-label={`Theme: switch to ${theme === "dark" ? "light" : "dark"} mode`}
              className="btn-icon btn-ghost rounded-sm p-1"
              onClick={() => useAppStore.getState().toggleTheme()}
            >
              {theme === "dark" ? <Sun size={16} /> : <Moon size={16} />}
            </button>
          </Tip>
        </div>

        <div className="relative flex px-2">
          <button type="button" data-testid="new-board-button" className="btn btn-sm btn-primary flex-1 rounded-r-none" onClick={() => setCreating(true)}>
            <Plus size={14} /> New Board
          </button>
          <Menu
            trigger={<ChevronDown size={14} />}
            triggerLabel="More new board options"
            triggerTestId="new-board-options-button"
            triggerClassName="btn btn-sm btn-primary rounded-l-none border-l border-primary-dark px-2"
          >
            <MenuEntry onSelect={() => showDialog({ kind: "templatePicker" })}>From Template</MenuEntry>
            <MenuEntry onSelect={() => pureRef.openDialog()}>Import PureRef board…</MenuEntry>
          </Menu>
          {pureRef.isDialogOpen && <ImportPureRefDialog isImporting={pureRef.isImporting} onChoose={() => void pureRef.chooseFileAndImport()} onClose={pureRef.closeDialog} />}
        </div>
        {creating && <CreationField onSubmit={createBoard} onCancel={() => setCreating(false)} />}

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
                  isOpening={row.board.id === openingId}
                  mode={modeOf(row.board.id)}
                  dropIndicator={dragging && dragging.overIndex === index ? dragging.zone : null}
                  onOpen={openBoard}
                  onToggleCollapse={onToggleCollapse}
                  onStartRename={onStartRename}
                  onCommitRename={commitRename}
                  onCancelRename={onCancel}
                  onStartDelete={onStartDelete}
                  onConfirmDelete={onConfirmDelete}
                  onCancelDelete={onCancel}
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
        <TeamBoardsSection />
        <SharedWithMeSection openRowMenu={<SharedBoardMenu />} />

        <footer className="flex items-center justify-between border-t border-border px-3 py-2 text-xs text-text-secondary">
          <span data-testid="sidebar-version">v{version ?? "..."}</span>
          <span className="flex items-center gap-1">
            <HelpButton onOpen={() => useDialogStore.getState().show({ kind: "feedback" })} />
            <CheckForUpdatesButton />
          </span>
        </footer>
      </div>
    </aside>
  );
}
