import { useState, type ReactNode } from "react";
import { notifications } from "../notifications/notifications";
import { useBusyAction } from "../ui/useBusyAction";
import { attempt } from "./attempt";
import { teamAction, useTeamStore } from "./teamStore";
import { createdDate } from "./texts";

/** The team's name (an admin may change it), when it was made, and for admins its publications. */
export function TeamSettingsTab({ admin, publications }: { admin: boolean; publications?: ReactNode }) {
  const team = useTeamStore((s) => s.team);
  const [name, setName] = useState(team?.name ?? "");
  const [saving, saveOnce] = useBusyAction();
  const trimmed = name.trim();
  const save = () =>
    saveOnce(async () => {
      if (trimmed === "") return void notifications.error("Team name cannot be empty");
      await attempt(() => teamAction((a, teamId) => a.updateTeam(teamId, trimmed)), "Team name updated", "Failed to update team name");
    });
  return (
    <div className="flex flex-col gap-3 text-sm">
      <label className="flex flex-col gap-1">
        Team name
        <span className="flex gap-1">
          <input
            data-testid="team-name-input"
            className="min-w-0 flex-1 rounded-md border border-input bg-surface px-2 py-1"
            readOnly={!admin}
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
          {admin && (
            <button type="button" data-testid="team-name-save" className="btn btn-sm btn-primary" disabled={saving || trimmed === "" || trimmed === team?.name} onClick={() => void save()}>
              Save
            </button>
          )}
        </span>
      </label>
      <p>
        <span className="text-text-secondary">Created</span> <span data-testid="team-created">{createdDate(team?.createdAt ?? null)}</span>
      </p>
      {admin && publications}
    </div>
  );
}
