import { ArrowLeft, ChevronRight, Home, PanelLeft } from "lucide-react";
import { CollaboratorAvatars } from "../realtime/CollaboratorAvatars";
import { useAppStore } from "../boards/appStore";
import { useBoardHistoryStore } from "../boards/boardHistoryStore";
import { loadBoardData, useBoardOperations } from "../boards/boardOperations";
import { useBoardStore } from "../boards/boardStore";
import { UserMenu } from "../auth/UserMenu";
import { HelpMenu } from "../onboarding/HelpMenu";
import { useIsNarrowWindow } from "../platform/platform";
import { useSettingsStore } from "../settings/settingsStore";
import { BoardTitle } from "./BoardTitle";

export function Header() {
  useBoardOperations();
  const narrow = useIsNarrowWindow();
  const board = useBoardStore((s) => s.currentBoard);
  const shared = useBoardStore((s) => s.sharedBoardAccess);
  const boards = useAppStore((s) => s.boards);
  const sidebarOpen = useAppStore((s) => s.sidebarOpen);
  const canGoBack = useBoardHistoryStore((s) => s.history.length > 0);
  const homeBoardId = useSettingsStore((s) => s.settings.homeBoardId);
  const homeListed = homeBoardId !== null && boards.some((b) => b.id === homeBoardId);
  const ancestors = board ? useAppStore.getState().getBoardAncestors(board.id) : [];

  return (
    <header
      data-testid="app-header"
      className="flex shrink-0 items-center gap-1 border-b border-border bg-surface px-2"
      style={{ height: "var(--header-height)" }}
    >
      {narrow && (
        <button
          type="button"
          className="btn-icon btn-ghost rounded-sm p-1"
          aria-label={sidebarOpen ? "Close sidebar" : "Open sidebar"}
          onClick={() => useAppStore.getState().setSidebarOpen(!sidebarOpen)}
        >
          <PanelLeft size={16} />
        </button>
      )}
      {board && (
        <button
          type="button"
          data-testid="back-button"
          className="btn-icon btn-ghost rounded-sm p-1"
          disabled={!canGoBack}
          aria-label={canGoBack ? "Go to previous board" : "No previous board"}
          onClick={() => {
            const id = useBoardHistoryStore.getState().pop();
            if (id) void loadBoardData(id, false);
          }}
        >
          <ArrowLeft size={16} />
        </button>
      )}
      {homeListed && (
        <button
          type="button"
          data-testid="home-button"
          className="btn-icon btn-ghost rounded-sm p-1"
          disabled={board?.id === homeBoardId}
          aria-label={board?.id === homeBoardId ? "Already on home board" : "Go to home board"}
          onClick={() => void loadBoardData(homeBoardId!)}
        >
          <Home size={16} />
        </button>
      )}
      <div className="flex min-w-0 flex-1 items-center">
        {board ? (
          <nav aria-label="Board navigation" className="flex min-w-0 items-center">
            <ol className="flex min-w-0 items-center gap-0.5">
              {ancestors.map((ancestor) => (
                <li key={ancestor.id} className="flex items-center gap-0.5">
                  <button
                    type="button"
                    className="truncate rounded-sm px-1 text-sm text-text-secondary hover:bg-surface-hover"
                    aria-label={`Navigate to ${ancestor.name}`}
                    onClick={() => void loadBoardData(ancestor.id)}
                  >
                    {ancestor.name}
                  </button>
                  <ChevronRight size={12} aria-hidden className="text-text-tertiary" />
                </li>
              ))}
              <li className="min-w-0">
                <BoardTitle board={board} canRename={shared === null || !shared.readOnly} />
              </li>
            </ol>
            {shared && (
              <span
                data-testid="shared-access-badge"
                data-read-only={shared.readOnly ? "true" : "false"}
                aria-label={shared.accessLevel === "edit" ? "Shared edit access" : "View only access"}
                className="ml-2 rounded-full border border-border px-2 text-xs text-text-secondary"
                title={shared.readOnly ? "Opened read-only" : undefined}
              >
                {shared.accessLevel === "edit" ? "Shared Edit" : "View Only"}
              </span>
            )}
          </nav>
        ) : (
          <span data-testid="no-board" className="px-2 text-sm text-text-secondary">
            No board selected
          </span>
        )}
      </div>
      <CollaboratorAvatars />
      <HelpMenu />
      <UserMenu />
    </header>
  );
}
