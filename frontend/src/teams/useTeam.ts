import { useEffect } from "react";
import { useAuthStore } from "../auth/authStore";
import { listen, type UnlistenFn } from "../bridge";
import { refreshBoardList } from "../boards/boardOperations";
import { useAppStore } from "../boards/appStore";
import { useBoardStore } from "../boards/boardStore";
import { onAccessChanged } from "../sync/accessChanges";
import { notifications } from "../notifications/notifications";
import { readPurgedBoards } from "./readers";
import { clearTeam, fetchTeam, fetchTeamBoards, fetchTeamId, useTeamStore } from "./teamStore";
import { purgeNotice } from "./texts";

export const TEAM_BOARDS_POLL_MS = 30_000;

/**
 * The user's team, looked up once per sign-in (and user), and again when the
 * realtime channel says their membership changed (a team made for them,
 * joined or left); signed out there is none.
 */
export function useTeamId(): string | null {
  const signedIn = useAuthStore((s) => s.status === "authenticated" && s.session !== null);
  const userId = useAuthStore((s) => s.session?.userId ?? null);
  useEffect(() => {
    if (!signedIn) {
      clearTeam();
      return;
    }
    void fetchTeamId();
    return onAccessChanged((kind) => {
      if (kind === "access") void fetchTeamId().then(() => fetchTeamBoards());
    });
  }, [signedIn, userId]);
  return useTeamStore((s) => s.teamId);
}

/** Loads the team and its boards when there is a team, and lists the boards again on an interval. */
export function useTeamData(pollMs: number | null = TEAM_BOARDS_POLL_MS): void {
  const teamId = useTeamId();
  useEffect(() => {
    if (!teamId) return;
    void fetchTeam();
    void fetchTeamBoards();
    if (pollMs === null) return;
    const timer = setInterval(() => void fetchTeamBoards(), pollMs);
    return () => clearInterval(timer);
  }, [teamId, pollMs]);
}

/**
 * Sign-out removes boards of other accounts from this device: the user is
 * told, the list is read again, and a removed board that was open closes.
 */
export async function onTeamBoardsPurged(payload: unknown): Promise<void> {
  const purged = readPurgedBoards(payload);
  if (!purged || purged.count === 0) return;
  const { title, message } = purgeNotice(purged.count, purged.boardNames);
  notifications.info(title, message, 8000);
  await refreshBoardList("team-boards-purged");
  const open = useBoardStore.getState().currentBoard;
  if (open && !useBoardStore.getState().sharedBoardAccess?.fromCloud && !useAppStore.getState().boards.some((b) => b.id === open.id)) {
    useBoardStore.getState().clearBoard();
  }
  void fetchTeamBoards();
}

export function useTeamBoardPurgeNotice(): void {
  useEffect(() => {
    let left = false;
    let stop: UnlistenFn | null = null;
    listen<unknown>("team-boards-purged", (e) => void onTeamBoardsPurged(e.payload))
      .then((unlisten) => {
        if (left) void unlisten().catch(() => {});
        else stop = unlisten;
      })
      .catch((error) => console.warn("[useTeamBoardPurgeNotice] Failed to listen:", error));
    return () => {
      left = true;
      if (stop) void stop().catch(() => {});
    };
  }, []);
}
