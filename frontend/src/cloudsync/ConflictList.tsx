import { Cloud, Folder, TriangleAlert } from "lucide-react";
import { useMemo, useState } from "react";
import type { SyncConflict } from "../sync/syncResult";
import { conflictKindText, filterSince, relativeTime, type ConflictFilter } from "./statusTexts";

const FILTERS: { value: ConflictFilter; label: string }[] = [
  { value: "all", label: "All time" },
  { value: "today", label: "Today" },
  { value: "week", label: "This week" },
  { value: "month", label: "This month" },
];

export const FILTER_MIN_CONFLICTS = 5;

/** The board's conflicts, newest first, each with its way to the resolver. */
export function ConflictList({ conflicts, onResolve, onOpen }: { conflicts: readonly SyncConflict[]; onResolve(conflict: SyncConflict): void; onOpen(boardId: string): void }) {
  const [filter, setFilter] = useState<ConflictFilter>("all");
  const showFilter = conflicts.length >= FILTER_MIN_CONFLICTS;
  const rows = useMemo(() => {
    const since = showFilter ? filterSince(filter) : null;
    return [...conflicts]
      .filter((c) => since === null || (c.detectedAt !== undefined && Date.parse(c.detectedAt) >= since))
      .sort((a, b) => ((b.detectedAt ?? "") < (a.detectedAt ?? "") ? -1 : (b.detectedAt ?? "") > (a.detectedAt ?? "") ? 1 : 0));
  }, [conflicts, filter, showFilter]);
  if (conflicts.length === 0) {
    return (
      <div data-testid="conflict-list-empty" className="p-3 text-sm">
        <div className="font-medium">No conflicts</div>
        <div className="text-text-secondary">All your boards are synced and up to date.</div>
      </div>
    );
  }
  return (
    <div data-testid="conflict-list" className="flex max-h-80 w-80 flex-col gap-2 overflow-y-auto p-3 text-sm">
      <div className="flex items-center gap-2 font-semibold">
        <TriangleAlert aria-hidden size={14} style={{ color: "var(--warning)" }} />
        Sync Conflicts
      </div>
      {showFilter && (
        <select data-testid="conflict-filter" aria-label="Show conflicts detected" value={filter} onChange={(e) => setFilter(e.target.value as ConflictFilter)} className="rounded-sm border border-border bg-surface px-1 py-0.5 text-xs">
          {FILTERS.map((f) => (
            <option key={f.value} value={f.value}>
              {f.label}
            </option>
          ))}
        </select>
      )}
      <ul className="flex flex-col gap-2">
        {rows.map((c) => {
          const name = c.boardName || "Unnamed Board";
          const deletion = c.type === "deleted_remotely" || c.type === "deleted_locally";
          return (
            <li key={c.boardId} data-testid={`conflict-row-${c.boardId}`} className="flex items-center gap-2 rounded-md border border-border p-2">
              {deletion ? <Cloud aria-hidden size={14} /> : <Folder aria-hidden size={14} />}
              <div className="min-w-0 flex-1">
                <button type="button" className="truncate font-medium" aria-label={`Open board ${c.boardName || "Unnamed"}`} onClick={() => onOpen(c.boardId)}>
                  {name}
                </button>
                <div className="text-xs text-text-secondary">{conflictKindText(c.type)}</div>
                <div className="text-xs text-text-secondary">Detected {relativeTime(c.detectedAt)}</div>
              </div>
              <button type="button" className="btn btn-xs btn-secondary" aria-label={`Resolve conflict for ${name}`} onClick={() => onResolve(c)}>
                Resolve
              </button>
            </li>
          );
        })}
      </ul>
      {rows.length < conflicts.length && (
        <div data-testid="conflict-filter-count" className="text-xs text-text-secondary">
          Showing {rows.length} of {conflicts.length} conflicts
        </div>
      )}
    </div>
  );
}
