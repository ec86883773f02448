import { Check, MoreHorizontal } from "lucide-react";
import { useDialogStore } from "../ui/dialogStore";
import { Menu, MenuEntry } from "../ui/Menu";
import { isToolbarMounted } from "../canvas/toolbar/Toolbar";
import { openExportDialog } from "../export";
import { notifications } from "../notifications/notifications";
import { useSettingsStore } from "../settings/settingsStore";
import { useBoardStore } from "../boards/boardStore";
import type { Board } from "../storage/types";
import { useAuthStore } from "../auth/authStore";
import { activeTeamBoards, AddToTeamDialog, isTeamAdmin, RemoveFromTeamDialog, useTeamStore } from "../teams";
import { useState } from "react";

function cloudIdOf(board: Board): string | null {
  return typeof board.cloudId === "string" && board.cloudId !== "" ? board.cloudId : null;
}

export interface BoardMenuProps {
  board: Board;
  onRename(): void;
  onDelete(): void;
}

/** The per-board menu: home, sharing (and publishing), team, template, version history, export, rename, delete. */
export function BoardMenu({ board, onRename, onDelete }: BoardMenuProps) {
  const isHome = useSettingsStore((s) => s.settings.homeBoardId === board.id);
  const showDialog = useDialogStore((s) => s.show);
  const isOpenBoard = useBoardStore((s) => s.currentBoard?.id === board.id);
  const nothingToExport = useBoardStore((s) => s.elements.length === 0);
  const signedIn = useAuthStore((s) => s.status === "authenticated");
  const me = useAuthStore((s) => s.session?.userId ?? null);
  const hasTeam = useTeamStore((s) => s.teamId !== null);
  const admin = useTeamStore((s) => isTeamAdmin(s, me));
  const cloudId = cloudIdOf(board);
  const onTeam = useTeamStore((s) => cloudId !== null && activeTeamBoards(s.boards).some((b) => b.boardId === cloudId));
  const ownBoard = !board.userId || board.userId === me;
  const [teamDialog, setTeamDialog] = useState<"add" | "remove" | null>(null);

  // Actions that open something run once the menu has gone and handed the focus back.
  const after = (action: () => void) => () => setTimeout(action, 0);

  return (
    <div className="relative" onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()}>
      <Menu
        trigger={<MoreHorizontal size={16} />}
        triggerLabel="Board options"
        triggerTestId={`board-menu-button-${board.id}`}
        triggerClassName="btn-icon btn-ghost rounded-sm p-1"
      >
        <MenuEntry
          testId="board-menu-set-home"
          disabled={isHome}
          onSelect={after(() => {
            useSettingsStore.getState().setHomeBoardId(board.id);
            notifications.success("Home Board Set", "This board is now your home board.");
          })}
        >
          {isHome ? (
            <>
              <Check size={14} /> Home Board
            </>
          ) : (
            "Set as Home"
          )}
        </MenuEntry>
        {signedIn && (
          <MenuEntry testId="board-menu-share" onSelect={after(() => showDialog({ kind: "share", boardId: cloudId ?? board.id, boardName: board.name, synced: cloudId !== null }))}>
            Share
          </MenuEntry>
        )}
        {hasTeam && ownBoard && !onTeam && (
          <MenuEntry testId="board-menu-add-to-team" disabled={cloudId === null} onSelect={after(() => setTeamDialog("add"))}>
            Add to Team{cloudId === null && <span className="ml-auto text-xs text-text-secondary">Sync this board first</span>}
          </MenuEntry>
        )}
        {onTeam && (ownBoard || admin) && (
          <MenuEntry testId="board-menu-remove-from-team" onSelect={after(() => setTeamDialog("remove"))}>
            Remove from Team
          </MenuEntry>
        )}
        <MenuEntry testId="board-menu-save-template" onSelect={after(() => showDialog({ kind: "saveTemplate", boardId: board.id, boardName: board.name }))}>
          Save as Template
        </MenuEntry>
        {signedIn && cloudId && (
          <MenuEntry testId="board-menu-version-history" onSelect={after(() => showDialog({ kind: "versionHistory", boardId: cloudId, boardName: board.name }))}>
            Version history
          </MenuEntry>
        )}
        {isOpenBoard && isToolbarMounted() && (
          <MenuEntry testId="board-menu-export" disabled={nothingToExport} onSelect={after(openExportDialog)}>
            Export…{nothingToExport && <span className="ml-auto text-xs text-text-secondary">Nothing to export yet</span>}
          </MenuEntry>
        )}
        <MenuEntry testId="board-menu-rename" onSelect={after(onRename)}>
          Rename
        </MenuEntry>
        <MenuEntry testId="board-menu-delete" destructive onSelect={after(onDelete)}>
          Delete
        </MenuEntry>
      </Menu>
      {teamDialog === "add" && cloudId !== null && <AddToTeamDialog boardName={board.name} cloudId={cloudId} onClose={() => setTeamDialog(null)} />}
      {teamDialog === "remove" && cloudId !== null && (
        <RemoveFromTeamDialog boardName={board.name} cloudId={cloudId} ownBoard={ownBoard} admin={admin} onClose={() => setTeamDialog(null)} />
      )}
    </div>
  );
}
