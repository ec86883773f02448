import { RotateCcw, Trash2 } from "lucide-react";
import type { TeamBoard } from "./readers";
import { attempt } from "./attempt";
import { teamBoardAction, trashedTeamBoards, useTeamStore } from "./teamStore";
import { shortDate } from "./texts";

function TrashRow({ row }: { row: TeamBoard }) {
  const name = row.board?.name || "";
  const restore = () => attempt(() => teamBoardAction((a, teamId) => a.restoreBoard(teamId, row.boardId)), "Board restored", "Failed to restore board");
  const destroy = async () => {
    if (!window.confirm(`Permanently delete "${name || "this board"}"? This cannot be undone.`)) return;
    await attempt(() => teamBoardAction((a, teamId) => a.hardDeleteBoard(teamId, row.boardId)), "Board permanently deleted", "Failed to permanently delete board");
  };
  return (
    <li data-testid={`team-trash-${row.boardId}`} className="flex items-center gap-2 rounded-md border border-border p-2">
      <div className="min-w-0 flex-1">
        <p className="truncate font-medium">{name || "Unknown board"}</p>
        {shortDate(row.deletedAt) && <p className="text-xs text-text-secondary">Deleted {shortDate(row.deletedAt)}</p>}
      </div>
      <button type="button" className="btn-icon btn-ghost rounded-sm p-1" aria-label={`Restore ${name || "board"}`} onClick={() => void restore()}>
        <RotateCcw size={14} />
      </button>
      <button type="button" className="btn-icon btn-ghost rounded-sm p-1" aria-label={`Permanently delete ${name || "board"}`} onClick={() => void destroy()}>
        <Trash2 size={14} />
      </button>
    </li>
  );
}

/** The team's deleted boards, each to restore or delete for good. */
export function TrashTab() {
  const trash = trashedTeamBoards(useTeamStore((s) => s.boards));
  if (trash.length === 0) return <p className="text-sm text-text-secondary">No boards in trash</p>;
  return (
    <div className="text-sm">
      <p className="mb-2 text-text-secondary">Boards in trash will be permanently deleted after 30 days.</p>
      <ul className="flex flex-col gap-2">
        {trash.map((row) => (
          <TrashRow key={row.boardId} row={row} />
        ))}
      </ul>
    </div>
  );
}
