import { invoke } from "../bridge";
import { readTeam, readTeamBoards, readTeamId } from "./readers";

// The native team commands, one member each. Addresses and names go trimmed.

export const teamAdapter = {
  async getUserTeamId() {
    return readTeamId(await invoke("get_user_team_id"));
  },
  async getTeam(teamId: string) {
    return readTeam(await invoke("get_team", { teamId }));
  },
  async inviteMember(teamId: string, email: string): Promise<void> {
    await invoke("invite_team_member", { teamId, email: email.trim() });
  },
  async cancelInvite(teamId: string, email: string): Promise<void> {
    await invoke("cancel_team_invite", { teamId, email: email.trim() });
  },
  async removeMember(teamId: string, userId: string): Promise<void> {
    await invoke("remove_team_member", { teamId, userId });
  },
  async promoteToAdmin(teamId: string, userId: string): Promise<void> {
    await invoke("promote_team_member", { teamId, userId });
  },
  async demoteFromAdmin(teamId: string, userId: string): Promise<void> {
    await invoke("demote_team_member", { teamId, userId });
  },
  async updateTeam(teamId: string, name: string): Promise<void> {
    await invoke("update_team_name", { teamId, name: name.trim() });
  },
  async listTeamBoards(teamId: string) {
    return readTeamBoards(await invoke("list_team_boards", { teamId }));
  },
  async createTeamBoard(teamId: string, boardId: string): Promise<void> {
    await invoke("create_team_board", { teamId, boardId });
  },
  async softDeleteBoard(teamId: string, boardId: string): Promise<void> {
    await invoke("soft_delete_team_board", { teamId, boardId });
  },
  async restoreBoard(teamId: string, boardId: string): Promise<void> {
    await invoke("restore_team_board", { teamId, boardId });
  },
  async hardDeleteBoard(teamId: string, boardId: string): Promise<void> {
    await invoke("hard_delete_team_board", { teamId, boardId });
  },
};

export type TeamAdapter = typeof teamAdapter;
