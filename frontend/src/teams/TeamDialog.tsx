import { useEffect, useState, type ReactNode } from "react";
import { useAuthStore } from "../auth/authStore";
import { Modal } from "../ui/Modal";
import { TabBar, type TabItem } from "../ui/Tabs";
import { MembersTab } from "./MembersTab";
import { isTeamAdmin, lookUpTeamAgain, trashedTeamBoards, useTeamStore } from "./teamStore";
import { TeamSettingsTab } from "./TeamSettingsTab";
import { TrashTab } from "./TrashTab";

type Tab = "members" | "settings" | "trash";

export interface TeamDialogProps {
  onClose(): void;
  /** The team's publications list, shown to admins below the settings. */
  teamPublications?(teamId: string): ReactNode;
}

/** Members, settings and (for admins) the trash and the publications of the user's team. */
export function TeamDialog({ onClose, teamPublications }: TeamDialogProps) {
  const me = useAuthStore((s) => s.session?.userId ?? null);
  const team = useTeamStore((s) => s.team);
  const error = useTeamStore((s) => s.teamError);
  const admin = useTeamStore((s) => isTeamAdmin(s, me));
  const trashCount = trashedTeamBoards(useTeamStore((s) => s.boards)).length;
  const [tab, setTab] = useState<Tab>("members");
  useEffect(() => void lookUpTeamAgain(), []);
  const shown: Tab = tab === "trash" && !admin ? "members" : tab;
  const trash = (
    <>
      Trash
      {trashCount > 0 && (
        <span data-testid="team-trash-count" className="rounded-full bg-surface-secondary px-1.5 text-[10px]">
          {trashCount}
        </span>
      )}
    </>
  );
  const tabs: TabItem<Tab>[] = [
    { id: "members", label: "Members" },
    { id: "settings", label: "Settings" },
    ...(admin ? [{ id: "trash" as const, label: trash }] : []),
  ];
  return (
    <Modal title={team?.name ?? "Team"} testId="team-dialog" onClose={onClose} size="md" fixedHeight>
      {error && !team ? (
        <p role="alert" className="text-sm text-error">
          {error}
        </p>
      ) : !team ? (
        <p role="status" className="text-sm text-text-secondary">
          Loading team...
        </p>
      ) : (
        <>
          <TabBar<Tab> label="Team" testIdPrefix="team" tabs={tabs} selected={shown} onSelect={setTab} />
          <div role="tabpanel">
            {shown === "members" && <MembersTab admin={admin} me={me} />}
            {shown === "settings" && <TeamSettingsTab key={team.name} admin={admin} publications={teamPublications?.(team.id)} />}
            {shown === "trash" && <TrashTab />}
          </div>
        </>
      )}
    </Modal>
  );
}
