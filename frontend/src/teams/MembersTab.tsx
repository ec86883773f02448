import { Crown, Shield, UserCheck, UserMinus, UserX } from "lucide-react";
import { notifications } from "../notifications/notifications";
import { InviteForm } from "./InviteForm";
import { shownName, type TeamMember } from "./readers";
import { fail } from "./teamFailure";
import { teamAction, useTeamStore } from "./teamStore";

function MemberRow({ member, admin, me, ownerId }: { member: TeamMember; admin: boolean; me: string | null; ownerId: string | null }) {
  const name = shownName(member);
  const isOwner = member.role === "owner" || member.userId === ownerId;
  const actions = admin && !isOwner && member.userId !== me;
  const run = async (action: "remove" | "promote" | "demote") => {
    try {
      if (action === "remove") {
        if (!window.confirm(`Remove ${name || "this member"} from the team?`)) return;
        await teamAction((a, teamId) => a.removeMember(teamId, member.userId));
        notifications.success("Member removed");
      } else if (action === "promote") {
        await teamAction((a, teamId) => a.promoteToAdmin(teamId, member.userId));
        notifications.success("Member promoted to admin");
      } else {
        await teamAction((a, teamId) => a.demoteFromAdmin(teamId, member.userId));
        notifications.success("Admin demoted to member");
      }
    } catch (error) {
      fail(error, action === "remove" ? "Failed to remove member" : action === "promote" ? "Failed to promote member" : "Failed to demote admin");
    }
  };
  return (
    <li data-testid={`team-member-${member.userId}`} className="flex items-center gap-2 rounded-md border border-border p-2">
      <div className="min-w-0 flex-1">
        <p className="flex items-center gap-1 truncate font-medium">
          {name}
          {isOwner && <Crown size={12} aria-label="Owner" role="img" />}
          {member.role === "admin" && <Shield size={12} aria-label="Admin" role="img" />}
          {member.status === "pending" && <span className="rounded-full border border-border px-1 text-[10px]">Pending</span>}
        </p>
        {member.email && <p className="truncate text-xs text-text-secondary">{member.email}</p>}
      </div>
      {actions && member.role === "admin" && (
        <button type="button" className="btn-icon btn-ghost rounded-sm p-1" aria-label={`Demote ${name}`} onClick={() => void run("demote")}>
          <UserMinus size={14} />
        </button>
      )}
      {actions && member.role !== "admin" && member.status === "active" && (
        <button type="button" className="btn-icon btn-ghost rounded-sm p-1" aria-label={`Promote ${name}`} onClick={() => void run("promote")}>
          <UserCheck size={14} />
        </button>
      )}
      {actions && (
        <button type="button" className="btn-icon btn-ghost rounded-sm p-1" aria-label={`Remove ${name}`} onClick={() => void run("remove")}>
          <UserX size={14} />
        </button>
      )}
    </li>
  );
}

/** The team's members with their roles; an admin also invites, promotes, demotes and removes. */
export function MembersTab({ admin, me }: { admin: boolean; me: string | null }) {
  const members = useTeamStore((s) => s.members);
  const ownerId = useTeamStore((s) => s.team?.ownerId ?? null);
  return (
    <div className="text-sm">
      {admin && <InviteForm />}
      <h3 className="mb-1 font-semibold">Members ({members.length})</h3>
      <ul className="flex flex-col gap-2">
        {members.map((m) => (
          <MemberRow key={m.userId} member={m} admin={admin} me={me} ownerId={ownerId} />
        ))}
      </ul>
    </div>
  );
}
