import { useEffect, useState } from "react";
import { useAuthStore } from "../auth/authStore";
import { loadBoardData } from "../boards/boardOperations";
import type { SyncConflict } from "../sync/syncResult";
import { useSyncStore } from "../sync/syncStore";
import { ConflictList } from "./ConflictList";
import { ConflictResolverDialog } from "./ConflictResolverDialog";
import { resolveConflict, resolveThroughNative } from "./conflictResolution";
import type { ResolutionStrategy } from "./syncCommands";
import { SyncStatusButton } from "./SyncStatusButton";
import { runFullSync } from "./syncRuns";

/** The footer's sync corner: the status button, the conflict list above it and the resolver. */
export function SyncFooterStatus() {
  const signedIn = useAuthStore((s) => s.status === "authenticated");
  const conflicts = useSyncStore((s) => s.conflicts);
  const [listOpen, setListOpen] = useState(false);
  const [chosen, setChosen] = useState<SyncConflict | null>(null);
  const [resolving, setResolving] = useState<ReadonlySet<string>>(new Set());

  useEffect(() => {
    if (conflicts.length === 0) setListOpen(false);
  }, [conflicts.length]);

  if (!signedIn) return null;

  const onClick = () => {
    const s = useSyncStore.getState();
    if (s.conflicts.length > 0) setListOpen((open) => !open);
    else if (!s.isSyncing) void runFullSync("useFooterSync");
  };

  const onResolve = (strategy: ResolutionStrategy) => {
    const conflict = chosen;
    if (!conflict) return;
    setChosen(null);
    setResolving((ids) => new Set(ids).add(conflict.boardId));
    resolveConflict(conflict.boardId, strategy, resolveThroughNative, conflict.conflictCopyId)
      .catch(() => {
        // The failure is on the status button already.
      })
      .finally(() =>
        setResolving((ids) => {
          const next = new Set(ids);
          next.delete(conflict.boardId);
          return next;
        }),
      );
  };

  return (
    <div className="relative">
      <SyncStatusButton onClick={onClick} />
      {listOpen && conflicts.length > 0 && (
        <div className="absolute bottom-full right-0 mb-2 rounded-md border border-border bg-surface shadow-lg" style={{ zIndex: 20 }}>
          <ConflictList conflicts={conflicts} onResolve={setChosen} onOpen={(boardId) => void loadBoardData(boardId)} />
        </div>
      )}
      {chosen && <ConflictResolverDialog conflict={chosen} resolving={resolving.has(chosen.boardId)} onResolve={onResolve} onClose={() => setChosen(null)} />}
    </div>
  );
}
