import { Users } from "lucide-react";
import { useEffect, type ReactNode } from "react";
import { useAuthStore } from "../auth/authStore";
import { useBoardStore } from "../boards/boardStore";
import { onAccessChanged } from "../sync/accessChanges";
import type { SharedWithMeBoard } from "./readers";
import { openSharedWithMe } from "./openShared";
import { clearSharedWithMe, fetchSharedWithMe, useSharedWithMeStore } from "./sharedWithMeStore";

/** Fetches the boards shared with the user each time they sign in, and forgets them on sign-out. */
export function useSharedWithMe(): void {
  const signedIn = useAuthStore((s) => s.status === "authenticated" && s.session !== null);
  const userId = useAuthStore((s) => s.session?.userId ?? null);
  useEffect(() => {
    if (!signedIn) {
      clearSharedWithMe();
      return;
    }
    void fetchSharedWithMe();
    // A share made or taken back reaches this page through the realtime channel.
    return onAccessChanged((kind) => {
      if (kind === "access") void fetchSharedWithMe();
    });
  }, [signedIn, userId]);
}

async function open(row: SharedWithMeBoard): Promise<void> {
  const store = useSharedWithMeStore.getState();
  if (store.openingId !== null) return;
  store.setOpeningId(row.boardId);
  try {
    await openSharedWithMe(row);
  } finally {
    useSharedWithMeStore.getState().setOpeningId(null);
  }
}

/**
 * The sidebar's "Shared with me": shown while signed in and something is
 * shared. The open shared board's row carries `openRowMenu`.
 */
export function SharedWithMeSection({ openRowMenu }: { openRowMenu?: ReactNode }) {
  useSharedWithMe();
  const signedIn = useAuthStore((s) => s.status === "authenticated");
  const boards = useSharedWithMeStore((s) => s.boards);
  const openingId = useSharedWithMeStore((s) => s.openingId);
  const activeId = useBoardStore((s) => (s.sharedBoardAccess ? (s.currentBoard?.id ?? null) : null));
  if (!signedIn || boards.length === 0) return null;
  return (
    <section data-testid="shared-with-me" aria-label="Shared with me" className="border-t border-border px-1 py-2">
      <h3 className="flex items-center gap-1 px-2 pb-1 text-xs font-semibold uppercase text-text-secondary">
        <Users size={12} aria-hidden /> Shared with me
      </h3>
      <ul>
        {boards.map((row) => {
          const loading = openingId === row.boardId;
          return (
            <li key={row.boardId} className="flex items-center">
              <button
                type="button"
                data-testid={`shared-board-${row.boardId}`}
                aria-current={activeId === row.boardId ? "page" : undefined}
                disabled={loading}
                title={row.ownerName || row.ownerEmail ? `Shared by ${row.ownerName || row.ownerEmail}` : undefined}
                className={`flex min-w-0 flex-1 items-center gap-2 rounded-md px-2 py-1 text-left text-sm hover:bg-surface-hover ${activeId === row.boardId ? "bg-surface-hover font-medium" : ""}`}
                onClick={() => void open(row)}
              >
                <span className="min-w-0 flex-1 truncate">{row.boardName}</span>
                {loading ? (
                  <span className="text-xs text-text-secondary">Loading...</span>
                ) : (
                  <span data-testid={`shared-board-access-${row.boardId}`} className="rounded-full border border-border px-1.5 text-[10px] text-text-secondary">
                    {row.accessLevel}
                  </span>
                )}
              </button>
              {activeId === row.boardId && openRowMenu}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
