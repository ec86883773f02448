import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { makeSession, useAuthStore } from "../auth/authStore";
import { announceAccessChanged } from "../sync/accessChanges";
import { TeamDialog } from "../teams";
import { clearTeam } from "../teams/teamStore";
import { flushPromises, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { resetStores } from "../test/resetStores";
import { PublishPanel } from "./PublishPanel";

// The panel of a synced board, over a bridge that answers the publish state
// the backend would: which team the board is in, and its publication.

let bridge: FakeBridge;
let boardTeam: { teamId: string; teamName: string } | null;
let userTeam: string | null;
let publication: { slug: string; status: string } | null;

const teamAnswer = (name: string) => ({
  success: true,
  data: {
    team: { id: "t1", name, owner_id: "me", settings: {}, created_at: "2026-10-01T00:00:00Z" },
    members: [{ user_id: "me", role: "owner", status: "active", display_name: null, email: "me@example.com", joined_at: "2026-10-01T00:00:00Z" }],
    pending_invites: 0,
  },
});

beforeEach(() => {
  resetStores();
  clearTeam();
  boardTeam = null;
  userTeam = null;
  publication = null;
  useAuthStore.getState().setSession(makeSession("me", ""));
  bridge = installFakeBridge()
    .on("get_board_publish_state", () => ({
      teamId: boardTeam?.teamId ?? null,
      teamName: boardTeam?.teamName ?? null,
      isTeamAdmin: true,
      slug: publication?.slug ?? null,
      status: publication?.status ?? null,
      publishedAt: publication ? "2026-12-01T00:00:00Z" : null,
      updatedAt: publication ? "2026-12-01T00:00:00Z" : null,
    }))
    .on("get_user_team_id", () => userTeam)
    .on("get_team", () => teamAnswer("Studio North"))
    .on("list_team_boards", () => ({ success: true, data: [] }))
    .on("prepare_publication_renditions", () => ({ considered: 0, prepared: 0, failed: 0 }))
    .on("publish_board", ({ slug }) => {
      publication = { slug, status: "published" };
      return { slug, status: "published" };
    });
});

async function openPanel() {
  render(<PublishPanel boardId="cloud-1" boardName="Autumn campaign" synced />);
  await act(() => flushPromises(10));
}

const linkButtons = () => screen.queryAllByRole("button").filter((b) => b.textContent === "Copy link" || b.textContent === "Open");

describe("the publishing panel's first face", () => {
  it("a board in no team says that it needs a team at once, with no switch and no link", async () => {
    await openPanel();
    expect(screen.getByTestId("publish-panel").dataset.state).toBe("no-team");
    expect(screen.getByTestId("publish-no-team").textContent).toMatch(/^Share this board with a team first/);
    expect(screen.queryByTestId("publish-switch")).toBeNull();
    expect(linkButtons()).toHaveLength(0);
    expect(bridge.callsOf("publish_board")).toHaveLength(0);
  });

  it("a user who has a team is told to add the board to it", async () => {
    userTeam = "t1";
    await openPanel();
    expect(screen.getByTestId("publish-no-team").textContent).toMatch(/^Add this board to your team Studio North first, with “Add to Team” in the board’s menu/);
  });

  it("a board in a team offers the switch but no link to a page that does not exist yet; publishing brings the link", async () => {
    boardTeam = { teamId: "t1", teamName: "Studio North" };
    await openPanel();
    expect(screen.getByTestId("publish-panel").dataset.state).toBe("ready");
    expect((screen.getByTestId("publish-switch") as HTMLInputElement).checked).toBe(false);
    expect((screen.getByTestId("publish-slug") as HTMLInputElement).value).toBe("autumn-campaign");
    expect(screen.queryByTestId("publish-address")).toBeNull();
    expect(linkButtons()).toHaveLength(0);

    fireEvent.click(screen.getByTestId("publish-switch"));
    await act(() => flushPromises(20));
    expect(screen.getByTestId("publish-address").textContent).toBe("https://quenza.app/b/autumn-campaign");
    expect(linkButtons().map((b) => b.textContent)).toEqual(["Copy link", "Open"]);
  });
});

describe("a team made or joined since sign-in", () => {
  it("is looked up when the publishing panel opens", async () => {
    await openPanel();
    expect(bridge.callsOf("get_user_team_id")).toHaveLength(1);
  });

  it("a change of access while the panel is open reads the board's team again", async () => {
    await openPanel();
    expect(screen.getByTestId("publish-panel").dataset.state).toBe("no-team");
    boardTeam = { teamId: "t1", teamName: "Studio North" };
    await act(async () => {
      announceAccessChanged("access");
      await flushPromises(10);
    });
    expect(screen.getByTestId("publish-panel").dataset.state).toBe("ready");
    expect(screen.getByTestId("publish-switch")).toBeTruthy();
  });

  it("is looked up when the team dialog opens", async () => {
    userTeam = "t1";
    render(<TeamDialog onClose={() => {}} />);
    await act(() => flushPromises(10));
    expect(bridge.callsOf("get_user_team_id")).toHaveLength(1);
    expect(screen.getByTestId("team-dialog").textContent).toContain("Studio North");
  });
});
