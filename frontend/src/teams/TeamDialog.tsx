import { Crown, Loader2, RotateCcw, Send, Shield, Trash2, UserMinus, UserCheck, UserX } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { useAuthStore } from "../auth/authStore";
import { isValidEmail } from "../auth/authTexts";
import { getErrorMessage } from "../errors/errorMessage";
import { notifications } from "../notifications/notifications";
import { Modal } from "../ui/Modal";
import { shownName, type TeamBoard, type TeamMember } from "./readers";
import { isTeamAdmin, lookUpTeamAgain, teamAction, teamBoardAction, trashedTeamBoards, useTeamStore } from "./teamStore";
import { createdDate, pendingInvitesText, shortDate } from "./texts";

type Tab = "members" | "settings" | "trash";

const fail = (error: unknown, fallback: string) => notifications.error(getErrorMessage(error, fallback));

function InviteForm() {
  const pending = useTeamStore((s) => s.pendingInvites);
  const [email, setEmail] = useState("");
  const [sending, setSending] = useState(false);
  const [cancelOpen, setCancelOpen] = useState(false);
  const [cancelEmail, setCancelEmail] = useState("");
  const [revoking, setRevoking] = useState(false);

  const invite = async () => {
    if (sending) return;
    const address = email.trim();
    if (address === "") return void notifications.error("Please enter an email address");
    if (!isValidEmail(address)) return void notifications.error("Please enter a valid email address");
    setSending(true);
    try {
      await teamAction((a, teamId) => a.inviteMember(teamId, address));
      notifications.success(`Invited ${address}`);
      setEmail("");
    } catch (error) {
      fail(error, "Failed to send invite");
    } finally {
      setSending(false);
    }
  };

  const revoke = async () => {
    if (revoking) return;
    const address = cancelEmail.trim();
    if (!isValidEmail(address)) return void notifications.error("Please enter a valid email address");
    setRevoking(true);
    try {
      await teamAction((a, teamId) => a.cancelInvite(teamId, address));
      notifications.success(`Any pending invitation to ${address} was revoked`);
      setCancelEmail("");
    } catch (error) {
      fail(error, "Failed to cancel invitation");
    } finally {
      setRevoking(false);
    }
  };

  return (
    <section className="mb-4 flex flex-col gap-2">
      <label className="flex flex-col gap-1">
        Invite member
        <span className="flex gap-1">
          <input
            type="email"
            data-testid="team-invite-input"
            placeholder="colleague@example.com"
            className="min-w-0 flex-1 rounded-md border border-input bg-surface px-2 py-1"
            value={email}
            onChange={(e) => setEmail(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") void invite();
            }}
          />
          <button type="button" data-testid="team-invite-button" aria-label="Invite" className="btn btn-sm btn-primary" disabled={sending} onClick={() => void invite()}>
            {sending ? <Loader2 size={14} className="animate-spin" /> : <Send size={14} />}
          </button>
        </span>
      </label>
      {pending > 0 && (
        <p data-testid="team-pending-invites" className="text-xs text-text-secondary">
          {pendingInvitesText(pending)}
        </p>
      )}
      <button type="button" data-testid="team-cancel-invite-toggle" className="self-start text-xs underline" aria-expanded={cancelOpen} onClick={() => setCancelOpen(!cancelOpen)}>
        Cancel an invitation
      </button>
      {cancelOpen && (
        <span className="flex gap-1">
          <input
            type="email"
            aria-label="Address to cancel"
            data-testid="team-cancel-invite-input"
            placeholder="Address to cancel"
            className="min-w-0 flex-1 rounded-md border border-input bg-surface px-2 py-1"
            value={cancelEmail}
            onChange={(e) => setCancelEmail(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") void revoke();
            }}
          />
          <button type="button" data-testid="team-revoke-invite-button" className="btn btn-sm btn-ghost" disabled={revoking} onClick={() => void revoke()}>
            Revoke invitation
          </button>
        </span>
      )}
    </section>
  );
}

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

function MembersTab({ admin, me }: { admin: boolean; me: string | null }) {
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

function SettingsTab({ admin, publications }: { admin: boolean; publications?: ReactNode }) {
  const team = useTeamStore((s) => s.team);
  const [name, setName] = useState(team?.name ?? "");
  const [saving, setSaving] = useState(false);
  const trimmed = name.trim();
  const save = async () => {
    if (trimmed === "") return void notifications.error("Team name cannot be empty");
    setSaving(true);
    try {
      await teamAction((a, teamId) => a.updateTeam(teamId, trimmed));
      notifications.success("Team name updated");
    } catch (error) {
      fail(error, "Failed to update team name");
    } finally {
      setSaving(false);
    }
  };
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

function TrashRow({ row }: { row: TeamBoard }) {
  const name = row.board?.name || "";
  const restore = async () => {
    try {
      await teamBoardAction((a, teamId) => a.restoreBoard(teamId, row.boardId));
      notifications.success("Board restored");
    } catch (error) {
      fail(error, "Failed to restore board");
    }
  };
  const destroy = async () => {
    if (!window.confirm(`Permanently delete "${name || "this board"}"? This cannot be undone.`)) return;
    try {
      await teamBoardAction((a, teamId) => a.hardDeleteBoard(teamId, row.boardId));
      notifications.success("Board permanently deleted");
    } catch (error) {
      fail(error, "Failed to permanently delete board");
    }
  };
  return (
    <li data-testid={`team-trash-${row.boardId}`} className="flex items-center gap-2 rounded-md border border-border p-2">
      <div className="min-w-0 flex-1">
        <p className="truncate font-medium">{name || "Unknown board"}</p>
        {shortDate(row.deletedAt) && <p className="text-xs text-text-secondary">Deleted {shortDate(row.deletedAt)}</p>}
      </div>
      <button type="button" className="btn-icon btn-ghost rounded-sm p-1" aria-label={`Restore ${name || "board"}`} onClick={() => void restore()}>
        <RotateCcw size={14} />
      </button>
      <button type="button" className="btn-icon btn-ghost rounded-sm p-1" aria-label={`Permanently delete ${name || "board"}`} onClick={() => void destroy()}>
        <Trash2 size={14} />
      </button>
    </li>
  );
}

function TrashTab() {
  const trash = trashedTeamBoards(useTeamStore((s) => s.boards));
  if (trash.length === 0) return <p className="text-sm text-text-secondary">No boards in trash</p>;
  return (
    <div className="text-sm">
      <p className="mb-2 text-text-secondary">Boards in trash will be permanently deleted after 30 days.</p>
      <ul className="flex flex-col gap-2">
        {trash.map((row) => (
          <TrashRow key={row.boardId} row={row} />
        ))}
      </ul>
    </div>
  );
}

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
  const tabs: { id: Tab; label: string }[] = [
    { id: "members", label: "Members" },
    { id: "settings", label: "Settings" },
    ...(admin ? [{ id: "trash" as const, label: "Trash" }] : []),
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
          <div role="tablist" aria-label="Team" className="mb-3 flex gap-1 border-b border-border">
            {tabs.map((t) => (
              <button
                key={t.id}
                role="tab"
                type="button"
                data-testid={`team-tab-${t.id}`}
                aria-selected={shown === t.id}
                className={`flex items-center gap-1 px-3 py-1.5 text-sm ${shown === t.id ? "border-b-2 border-primary font-medium" : "text-text-secondary"}`}
                onClick={() => setTab(t.id)}
              >
                {t.label}
                {t.id === "trash" && trashCount > 0 && (
                  <span data-testid="team-trash-count" className="rounded-full bg-surface-secondary px-1.5 text-[10px]">
                    {trashCount}
                  </span>
                )}
              </button>
            ))}
          </div>
          <div role="tabpanel">
            {shown === "members" && <MembersTab admin={admin} me={me} />}
            {shown === "settings" && <SettingsTab key={team.name} admin={admin} publications={teamPublications?.(team.id)} />}
            {shown === "trash" && <TrashTab />}
          </div>
        </>
      )}
    </Modal>
  );
}
