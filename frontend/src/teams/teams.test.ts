import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../boards/appStore";
import { useBoardStore } from "../boards/boardStore";
import { mapErrorToCopy } from "../errors/errorMessage";
import { notifications } from "../notifications/notifications";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { resetStores } from "../test/resetStores";
import { useAuthStore } from "../auth/authStore";
import { useWatchedBoards } from "../sync/watchedBoards";
import { teamAdapter } from "./adapter";
import { readTeam, readTeamBoards } from "./readers";
import { activeTeamBoards, clearTeam, fetchTeam, fetchTeamBoards, fetchTeamId, isTeamAdmin, teamAction, trashedTeamBoards, useTeamStore } from "./teamStore";
import { purgeNotice, REMOVE_FROM_TEAM_COPY, REMOVE_FROM_TEAM_DEFAULT } from "./texts";
import { renderHook } from "@testing-library/react";
import { makeSession } from "../auth/authStore";
import { announceAccessChanged } from "../sync/accessChanges";
import { flushPromises } from "../test/fakeBridge";
import { onTeamBoardsPurged, useTeamId } from "./useTeam";

let bridge: FakeBridge;
beforeEach(() => {
  resetStores();
  clearTeam();
  bridge = installFakeBridge();
});
afterEach(() => vi.restoreAllMocks());

const member = (user_id: string, role: string, fields: Record<string, unknown> = {}) => ({ user_id, role, status: "active", display_name: null, email: `${user_id}@example.com`, joined_at: "2026-11-01T00:00:00Z", ...fields });
const teamAnswer = (members = [member("owner", "owner"), member("ada", "admin"), member("bob", "member")]) => ({
  success: true,
  data: { team: { id: "t1", name: "Studio", owner_id: "owner", settings: {}, created_at: "2026-10-01T00:00:00Z", storage_used: 0 }, members, pending_invites: 2 },
});
const teamBoard = (board_id: string, fields: Record<string, unknown> = {}) => ({
  board_id,
  team_id: "t1",
  access_level: "edit",
  shared_by: "ada",
  shared_at: "2026-11-02T00:00:00Z",
  deleted_at: null,
  deleted_by: null,
  scheduled_permanent_delete_at: null,
  board: { id: board_id, name: `Board ${board_id}`, owner_id: "ada", settings: null, created_at: "2026-11-01T00:00:00Z", updated_at: "2026-11-02T00:00:00Z" },
  ...fields,
});

describe("team answers", () => {
  it("maps the team, its members and its boards to the page's records", () => {
    const { team, members, pendingInvites } = readTeam(teamAnswer());
    expect(team).toEqual({ id: "t1", name: "Studio", ownerId: "owner", settings: {}, createdAt: "2026-10-01T00:00:00Z" });
    expect(members[1]).toEqual({ userId: "ada", role: "admin", status: "active", displayName: null, email: "ada@example.com", joinedAt: "2026-11-01T00:00:00Z" });
    expect(pendingInvites).toBe(2);
    const [row] = readTeamBoards({ success: true, data: [teamBoard("b1", { board: null })] });
    expect(row).toMatchObject({ boardId: "b1", teamId: "t1", sharedBy: "ada", deletedAt: null, board: null });
  });

  it.each([
    ["get_team", () => teamAdapter.getTeam("t1"), { success: true }],
    ["get_team", () => teamAdapter.getTeam("t1"), { success: true, data: { team: { id: "t1" }, members: [] } }],
    ["list_team_boards", () => teamAdapter.listTeamBoards("t1"), { success: true, data: [{ team_id: "t1" }] }],
    ["list_team_boards", () => teamAdapter.listTeamBoards("t1"), { success: true, data: { boards: [] } }],
    ["get_user_team_id", () => teamAdapter.getUserTeamId(), { team_id: "t1" }],
  ])("a %s answer of the wrong shape fails naming the command", async (command, call, answer) => {
    bridge.on(command, () => answer);
    await expect(call()).rejects.toThrow(new RegExp(`^The ${command} answer could not be read: `));
  });

  it("sends addresses and names trimmed", async () => {
    bridge.on("invite_team_member", () => ({ success: true, data: null })).on("update_team_name", () => ({ success: true, data: null }));
    await teamAdapter.inviteMember("t1", "  ada@example.com \n");
    await teamAdapter.updateTeam("t1", "  Studio  ");
    expect(bridge.callsOf("invite_team_member")[0].args).toEqual({ teamId: "t1", email: "ada@example.com" });
    expect(bridge.callsOf("update_team_name")[0].args).toEqual({ teamId: "t1", name: "Studio" });
  });
});

describe("the team store", () => {
  beforeEach(() => {
    bridge.on("get_user_team_id", () => "t1").on("get_team", () => teamAnswer()).on("list_team_boards", () => ({ success: true, data: [teamBoard("b1"), teamBoard("b2", { deleted_at: "2026-12-01T00:00:00Z" })] }));
  });

  it("finds the team, knows who administers it, and splits the boards from the trash", async () => {
    await fetchTeamId();
    await Promise.all([fetchTeam(), fetchTeamBoards()]);
    const s = useTeamStore.getState();
    expect(s.teamId).toBe("t1");
    expect([isTeamAdmin(s, "owner"), isTeamAdmin(s, "ada"), isTeamAdmin(s, "bob"), isTeamAdmin(s, null)]).toEqual([true, true, false, false]);
    expect(activeTeamBoards(s.boards).map((b) => b.boardId)).toEqual(["b1"]);
    expect(trashedTeamBoards(s.boards).map((b) => b.boardId)).toEqual(["b2"]);
  });

  it("has the realtime list watch the team's live boards of other members", async () => {
    useAuthStore.getState().setSession({ userId: "me", accessToken: "", refreshToken: "", expiresAt: "2031-01-01T00:00:00Z" });
    bridge.on("list_team_boards", () => ({
      success: true,
      data: [teamBoard("theirs"), teamBoard("mine", { shared_by: "me", board: { id: "mine", name: "Mine", owner_id: "me" } }), teamBoard("trashed", { deleted_at: "2026-12-01T00:00:00Z" })],
    }));
    await fetchTeamId();
    await fetchTeamBoards();
    expect(useWatchedBoards.getState().teamBoardIds).toEqual(["theirs"]);
    clearTeam();
    expect(useWatchedBoards.getState().teamBoardIds).toEqual([]);
    useAuthStore.getState().clearAuth();
  });

  it("leaves no team when the lookup fails, and keeps a fetch failure's text with the data cleared", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    bridge.on("get_user_team_id", () => {
      throw "Network error: refused";
    });
    await fetchTeamId();
    expect(useTeamStore.getState().teamId).toBeNull();

    bridge.on("get_user_team_id", () => "t1");
    await fetchTeamId();
    await fetchTeam();
    bridge.on("get_team", () => {
      throw "manage-team failed: Not a member of this team";
    });
    bridge.on("list_team_boards", () => {
      throw { message: "" };
    });
    await Promise.all([fetchTeam(), fetchTeamBoards()]);
    expect(useTeamStore.getState()).toMatchObject({ team: null, members: [], teamError: "manage-team failed: Not a member of this team", boards: [], boardsError: "Failed to fetch team boards" });
  });

  it("loads the team again after a member action, also after a failed one", async () => {
    await fetchTeamId();
    bridge.on("promote_team_member", () => {
      throw "manage-team failed: Only admins can promote";
    });
    await expect(teamAction((a, teamId) => a.promoteToAdmin(teamId, "bob"))).rejects.toBe("manage-team failed: Only admins can promote");
    expect(bridge.callsOf("get_team")).toHaveLength(1);
    expect(useTeamStore.getState().team?.name).toBe("Studio");
  });
});

describe("the team while Live", () => {
  it("is looked up again when the realtime channel says the user's membership changed, not when a board left", async () => {
    let team: string | null = null;
    bridge.on("get_user_team_id", () => team).on("get_team", () => teamAnswer()).on("list_team_boards", () => ({ success: true, data: [teamBoard("b1")] }));
    useAuthStore.getState().setSession(makeSession("bob", ""));
    const hook = renderHook(() => useTeamId());
    await flushPromises(10);
    expect(useTeamStore.getState().teamId).toBeNull();
    team = "t1";
    announceAccessChanged("board-gone");
    await flushPromises(10);
    expect(bridge.callsOf("get_user_team_id")).toHaveLength(1);
    announceAccessChanged("access");
    await flushPromises(10);
    expect(useTeamStore.getState().teamId).toBe("t1");
    expect(useTeamStore.getState().boards.map((b) => b.boardId)).toEqual(["b1"]);
    hook.unmount();
    useAuthStore.getState().clearAuth();
  });
});

describe("team texts", () => {
  it.each([
    [Object.assign(new Error("gone"), { code: "ALREADY_DELETED" }), "This board is already in your team’s trash."],
    ["Board not found in this team", "This board is not on your team any more."],
    ["Something else", REMOVE_FROM_TEAM_DEFAULT],
  ])("a removal failure %s reads %s", (error, text) => {
    expect(mapErrorToCopy(error, REMOVE_FROM_TEAM_COPY, REMOVE_FROM_TEAM_DEFAULT)).toBe(text);
  });

  it.each([
    [1, ["Moodboard"], "1 shared board was removed from this device.", "Moodboard. Boards shared with you are only available while you are signed in."],
    [5, ["A", " ", "B", "C", "D", "E"], "5 shared boards were removed from this device.", "A, B, C and 2 more. Boards shared with you are only available while you are signed in."],
    [2, [], "2 shared boards were removed from this device.", "Boards shared with you are only available while you are signed in."],
  ])("the purge of %i board(s) named %j is told", (count, names, title, message) => {
    expect(purgeNotice(count, names)).toEqual({ title, message });
  });
});

describe("team boards purged at sign-out", () => {
  const board = (id: string) => ({ id, name: id, createdAt: "", updatedAt: "" });

  it("closes the open board that went, and the sidebar lists only what is left", async () => {
    const info = vi.spyOn(notifications, "info");
    useAppStore.getState().setBoards([board("mine"), board("team-board")]);
    useBoardStore.getState().loadBoard({ board: board("team-board"), elements: [], viewport: { zoom: 1, panX: 0, panY: 0 } });
    bridge.on("list_boards", () => [board("mine")]);
    await onTeamBoardsPurged({ count: 1, boardNames: ["team-board"] });
    expect(useAppStore.getState().boards.map((b) => b.id)).toEqual(["mine"]);
    expect(useBoardStore.getState().currentBoard).toBeNull();
    expect(info).toHaveBeenCalledWith("1 shared board was removed from this device.", "team-board. Boards shared with you are only available while you are signed in.", 8000);
  });

  it("keeps an open board that is still listed, and ignores a payload of another shape", async () => {
    useAppStore.getState().setBoards([board("mine")]);
    useBoardStore.getState().loadBoard({ board: board("mine"), elements: [], viewport: { zoom: 1, panX: 0, panY: 0 } });
    bridge.on("list_boards", () => [board("mine")]);
    await onTeamBoardsPurged({ count: 2, boardNames: ["x", "y"] });
    await onTeamBoardsPurged({ count: "two" });
    expect(useBoardStore.getState().currentBoard?.id).toBe("mine");
    expect(bridge.callsOf("list_boards")).toHaveLength(1);
  });
});
