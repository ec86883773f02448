import { Crown, Shield, UserCheck, UserMinus, UserX } from "lucide-react";
import { InviteForm } from "./InviteForm";
import { shownName, type TeamMember } from "./readers";
import type { TeamAdapter } from "./adapter";
import { attempt } from "./attempt";
import { teamAction, useTeamStore } from "./teamStore";

type MemberAction = "remove" | "promote" | "demote";

// What an admin may do to another member, with what each says.
const MEMBER_ACTIONS: Record<MemberAction, { call(a: TeamAdapter, teamId: string, userId: string): Promise<void>; done: string; failure: string }> = {
  remove: { call: (a, teamId, userId) => a.removeMember(teamId, userId), done: "Member removed", failure: "Failed to remove member" },
  promote: { call: (a, teamId, userId) => a.promoteToAdmin(teamId, userId), done: "Member promoted to admin", failure: "Failed to promote member" },
  demote: { call: (a, teamId, userId) => a.demoteFromAdmin(teamId, userId), done: "Admin demoted to member", failure: "Failed to demote admin" },
};

function MemberRow({ member, admin, me, ownerId }: { member: TeamMember; admin: boolean; me: string | null; ownerId: string | null }) {
  const name = shownName(member);
  const isOwner = member.role === "owner" || member.userId === ownerId;
  const actions = admin && !isOwner && member.userId !== me;
  const run = async (action: MemberAction) => {
    if (action === "remove" && !window.confirm(`Remove ${name || "this member"} from the team?`)) return;
    const { call, done, failure } = MEMBER_ACTIONS[action];
    await attempt(() => teamAction((a, teamId) => call(a, teamId, member.userId)), done, failure);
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
