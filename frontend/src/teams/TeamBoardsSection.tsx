import { ChevronDown, ChevronRight, MoreHorizontal, Settings2 } from "lucide-react";
import { useState } from "react";
import { useAuthStore } from "../auth/authStore";
import { useAppStore } from "../boards/appStore";
import { loadBoardData } from "../boards/boardOperations";
import { Menu, MenuEntry } from "../ui/Menu";
import { useDialogStore } from "../ui/dialogStore";
import type { TeamBoard } from "./readers";
import { RemoveFromTeamDialog } from "./TeamBoardDialogs";
import { activeTeamBoards, isTeamAdmin, useTeamStore } from "./teamStore";
import { useTeamBoardPurgeNotice, useTeamData } from "./useTeam";

/** The local board a team board row stands for: by id or by cloud id. */
function localBoardId(row: TeamBoard): string | null {
  const boards = useAppStore.getState().boards;
  return (boards.find((b) => b.id === row.boardId) ?? boards.find((b) => b.cloudId === row.boardId))?.id ?? null;
}

/** The sidebar's team boards, with the way to the team dialog. */
export function TeamBoardsSection() {
  useTeamData();
  useTeamBoardPurgeNotice();
  const me = useAuthStore((s) => s.session?.userId ?? null);
  const teamId = useTeamStore((s) => s.teamId);
  const boards = activeTeamBoards(useTeamStore((s) => s.boards));
  const admin = useTeamStore((s) => isTeamAdmin(s, me));
  const [open, setOpen] = useState(true);
  const [removing, setRemoving] = useState<TeamBoard | null>(null);
  if (!teamId) return null;
  return (
    <section data-testid="team-boards" aria-label="Team Boards" className="border-t border-border px-1 py-2">
      <div className="flex items-center">
        <button
          type="button"
          data-testid="team-boards-toggle"
          aria-expanded={open}
          className="flex flex-1 items-center gap-1 px-2 pb-1 text-xs font-semibold uppercase text-text-secondary"
          onClick={() => setOpen(!open)}
        >
          {open ? <ChevronDown size={12} /> : <ChevronRight size={12} />} Team Boards <span className="font-normal">({boards.length})</span>
        </button>
        <button type="button" data-testid="manage-team-button" aria-label="Manage Team" className="btn-icon btn-ghost rounded-sm p-1" onClick={() => useDialogStore.getState().show({ kind: "team" })}>
          <Settings2 size={14} />
        </button>
      </div>
      {open && (
        <ul>
          {boards.map((row) => {
            const name = row.board?.name || "Unknown board";
            const mine = me !== null && row.sharedBy === me;
            const canRemove = mine || admin || row.board?.ownerId === me;
            return (
              <li key={row.boardId} className="flex items-center" data-testid={`team-board-${row.boardId}`}>
                <button
                  type="button"
                  className="flex min-w-0 flex-1 items-center gap-2 rounded-md px-2 py-1 text-left text-sm hover:bg-surface-hover"
                  onClick={() => {
                    const id = localBoardId(row);
                    if (id) void loadBoardData(id);
                  }}
                >
                  <span className="min-w-0 flex-1 truncate">{name}</span>
                  {mine && <span role="img" aria-label="Shared by you" title="Shared by you" className="h-1.5 w-1.5 rounded-full bg-primary" />}
                </button>
                {canRemove && (
                  <Menu trigger={<MoreHorizontal size={14} />} triggerLabel="Team board options" triggerClassName="btn-icon btn-ghost rounded-sm p-1">
                    <MenuEntry destructive onSelect={() => setTimeout(() => setRemoving(row), 0)}>
                      Remove from Team
                    </MenuEntry>
                  </Menu>
                )}
              </li>
            );
          })}
        </ul>
      )}
      {removing && (
        <RemoveFromTeamDialog
          boardName={removing.board?.name ?? null}
          cloudId={removing.boardId}
          ownBoard={removing.board?.ownerId === me || removing.sharedBy === me}
          admin={admin}
          onClose={() => setRemoving(null)}
        />
      )}
    </section>
  );
}
