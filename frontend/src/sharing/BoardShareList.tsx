import { Trash2 } from "lucide-react";
import { AccessSelect, Spinner } from "./shareControls";
import type { BoardShares } from "./useBoardShares";

/** "Shared with": each person's name and address, their access to change, and a remove button. */
export function BoardShareList({ shares }: { shares: BoardShares }) {
  if (shares.loading) return <Spinner label="Loading shares" />;
  if (shares.shares.length === 0) return null;
  return (
    <section>
      <h3 className="mb-1 font-semibold">Shared with</h3>
      <ul className="flex flex-col gap-2" data-testid="board-share-list">
        {shares.shares.map((s) => (
          <li key={s.id} data-testid={`board-share-${s.id}`} className="flex items-center gap-2 rounded-md border border-border p-2">
            <div className="min-w-0 flex-1">
              <p className="truncate font-medium">{s.sharedWithName || s.sharedWithEmail}</p>
              {s.sharedWithName && <p className="truncate text-xs text-text-secondary">{s.sharedWithEmail}</p>}
            </div>
            <AccessSelect value={s.accessLevel} onChange={(level) => void shares.changeAccess(s, level)} testId={`board-share-access-${s.id}`} label={`Access for ${s.sharedWithName || s.sharedWithEmail}`} />
            <button type="button" aria-label="Remove share" data-testid={`remove-share-${s.id}`} className="btn-icon btn-ghost rounded-sm p-1" onClick={() => void shares.remove(s)}>
              <Trash2 size={14} />
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
