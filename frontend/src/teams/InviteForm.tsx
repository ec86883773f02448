import { Loader2, Send } from "lucide-react";
import { useState } from "react";
import { isValidEmail } from "../auth/authTexts";
import { notifications } from "../notifications/notifications";
import { useBusyAction } from "../ui/useBusyAction";
import { attempt } from "./attempt";
import { teamAction, useTeamStore } from "./teamStore";
import { pendingInvitesText } from "./texts";
import { EmailField } from "../ui/EmailField";

/** An admin's invitations: invite by e-mail, the count still pending, and taking one back. */
export function InviteForm() {
  const pending = useTeamStore((s) => s.pendingInvites);
  const [email, setEmail] = useState("");
  const [sending, sendOnce] = useBusyAction();
  const [cancelOpen, setCancelOpen] = useState(false);
  const [cancelEmail, setCancelEmail] = useState("");
  const [revoking, revokeOnce] = useBusyAction();

  const invite = () =>
    sendOnce(async () => {
      const address = email.trim();
      if (address === "") return void notifications.error("Please enter an email address");
      if (!isValidEmail(address)) return void notifications.error("Please enter a valid email address");
      if (await attempt(() => teamAction((a, teamId) => a.inviteMember(teamId, address)), `Invited ${address}`, "Failed to send invite")) setEmail("");
    });

  const revoke = () =>
    revokeOnce(async () => {
      const address = cancelEmail.trim();
      if (!isValidEmail(address)) return void notifications.error("Please enter a valid email address");
      const revoked = `Any pending invitation to ${address} was revoked`;
      if (await attempt(() => teamAction((a, teamId) => a.cancelInvite(teamId, address)), revoked, "Failed to cancel invitation")) setCancelEmail("");
    });

  return (
    <section className="mb-4 flex flex-col gap-2">
      <label className="flex flex-col gap-1">
        Invite member
        <span className="flex gap-1">
          <EmailField testId="team-invite-input" className="min-w-0 flex-1" value={email} onChange={setEmail} onEnter={() => void invite()} />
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
          <EmailField
            testId="team-cancel-invite-input"
            ariaLabel="Address to cancel"
            placeholder="Address to cancel"
            className="min-w-0 flex-1"
            value={cancelEmail}
            onChange={setCancelEmail}
            onEnter={() => void revoke()}
          />
          <button type="button" data-testid="team-revoke-invite-button" className="btn btn-sm btn-ghost" disabled={revoking} onClick={() => void revoke()}>
            Revoke invitation
          </button>
        </span>
      )}
    </section>
  );
}
