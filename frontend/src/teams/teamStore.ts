import { create } from "zustand";
import { useAuthStore } from "../auth/authStore";
import { getErrorMessage } from "../errors/errorMessage";
import { useWatchedBoards } from "../sync/watchedBoards";
import { isAdminRole, type Team, type TeamBoard, type TeamMember } from "./readers";
import { teamAdapter, type TeamAdapter } from "./adapter";

// The user's team as the page knows it: which team, its members, and its
// boards (the sidebar shows those not in the trash, admins see the trash).

export interface TeamState {
  teamId: string | null;
  team: Team | null;
  members: TeamMember[];
  pendingInvites: number;
  teamError: string | null;
  boards: TeamBoard[];
  boardsError: string | null;
}

const EMPTY: TeamState = { teamId: null, team: null, members: [], pendingInvites: 0, teamError: null, boards: [], boardsError: null };

export const useTeamStore = create<TeamState>()(() => ({ ...EMPTY }));

// The realtime list channel watches the team's boards of other members.
useTeamStore.subscribe((s) => {
  const me = useAuthStore.getState().session?.userId ?? null;
  useWatchedBoards.getState().setTeamBoardIds(s.boards.filter((b) => b.deletedAt === null && (b.board?.ownerId ?? b.sharedBy) !== me).map((b) => b.boardId));
});

let adapter: TeamAdapter = teamAdapter;
/** Tests answer the team commands themselves. */
export function setTeamAdapterForTests(next: TeamAdapter): void {
  adapter = next;
}
export function currentTeamAdapter(): TeamAdapter {
  return adapter;
}

let membership = 0;

/** Looks up the user's team (once per sign-in); a failure leaves no team. */
export async function fetchTeamId(): Promise<void> {
  const mine = ++membership;
  try {
    const teamId = await adapter.getUserTeamId();
    if (mine !== membership) return;
    if (teamId !== useTeamStore.getState().teamId) useTeamStore.setState({ ...EMPTY, teamId });
  } catch (error) {
    console.warn("[useTeamId] Failed to fetch team membership:", error);
    if (mine === membership) useTeamStore.setState({ ...EMPTY });
  }
}

/**
 * Asks again which team the user is in, and then for that team and its
 * boards: a team made for the user, or an invitation they accepted, shows
 * without signing in again. Places that show the team call it when they open.
 */
export async function lookUpTeamAgain(): Promise<void> {
  if (useAuthStore.getState().status !== "authenticated") return;
  await fetchTeamId();
  await Promise.all([fetchTeam(), fetchTeamBoards()]);
}

/** Signed out: no team. */
export function clearTeam(): void {
  membership++;
  useTeamStore.setState({ ...EMPTY });
}

export async function fetchTeam(): Promise<void> {
  const teamId = useTeamStore.getState().teamId;
  if (!teamId) return;
  try {
    const data = await adapter.getTeam(teamId);
    if (useTeamStore.getState().teamId !== teamId) return;
    useTeamStore.setState({ team: data.team, members: data.members, pendingInvites: data.pendingInvites, teamError: null });
  } catch (error) {
    if (useTeamStore.getState().teamId !== teamId) return;
    useTeamStore.setState({ team: null, members: [], pendingInvites: 0, teamError: getErrorMessage(error, "Failed to fetch team data") });
  }
}

export async function fetchTeamBoards(): Promise<void> {
  const teamId = useTeamStore.getState().teamId;
  if (!teamId) return;
  try {
    const boards = await adapter.listTeamBoards(teamId);
    if (useTeamStore.getState().teamId === teamId) useTeamStore.setState({ boards, boardsError: null });
  } catch (error) {
    if (useTeamStore.getState().teamId === teamId) useTeamStore.setState({ boards: [], boardsError: getErrorMessage(error, "Failed to fetch team boards") });
  }
}

/** Whether the user (by id) has an admin role in the loaded team. */
export function isTeamAdmin(state: TeamState, userId: string | null): boolean {
  if (!userId) return false;
  const me = state.members.find((m) => m.userId === userId);
  return me !== undefined && isAdminRole(me.role);
}

export const activeTeamBoards = (boards: readonly TeamBoard[]) => boards.filter((b) => b.deletedAt === null);
export const trashedTeamBoards = (boards: readonly TeamBoard[]) => boards.filter((b) => b.deletedAt !== null);

/**
 * Runs a member action and loads the team again, whatever the outcome.
 * Rejects with the action's failure.
 */
export async function teamAction(run: (adapter: TeamAdapter, teamId: string) => Promise<void>): Promise<void> {
  const teamId = useTeamStore.getState().teamId;
  if (!teamId) throw new Error("You are not in a team");
  try {
    await run(adapter, teamId);
  } finally {
    await fetchTeam();
  }
}

/** Runs a board action and lists the team's boards again. */
export async function teamBoardAction(run: (adapter: TeamAdapter, teamId: string) => Promise<void>): Promise<void> {
  const teamId = useTeamStore.getState().teamId;
  if (!teamId) throw new Error("You are not in a team");
  try {
    await run(adapter, teamId);
  } finally {
    await fetchTeamBoards();
  }
}
