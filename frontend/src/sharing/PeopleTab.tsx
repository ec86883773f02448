import { ModalAction } from "../ui/Modal";
import type { AccessLevel } from "./readers";
import { BoardShareList } from "./BoardShareList";
import { AccessSelect } from "./shareControls";
import type { BoardShares } from "./useBoardShares";
import { EmailField } from "../ui/EmailField";

export interface PeopleTabProps {
  email: string;
  onEmailChange(email: string): void;
  level: AccessLevel;
  onLevelChange(level: AccessLevel): void;
  shares: BoardShares;
  onShare(): void;
}

/** The People tab: share with a Quenza user by e-mail, and the people it is shared with. */
export function PeopleTab({ email, onEmailChange, level, onLevelChange, shares, onShare }: PeopleTabProps) {
  return (
    <div role="tabpanel" className="flex flex-col gap-3 text-sm">
      <p className="text-text-secondary">Share directly with Quenza users by their email address.</p>
      <label className="flex flex-col gap-1">
        Email address
        <EmailField testId="share-email-input" value={email} onChange={onEmailChange} onEnter={onShare} />
      </label>
      <label className="flex items-center justify-between gap-2">
        Access level
        <AccessSelect value={level} onChange={onLevelChange} testId="share-access-select" label="Access level" />
      </label>
      <ModalAction>
        <button type="button" data-testid="share-button" className="btn btn-sm btn-primary" disabled={shares.sharing || email.trim() === ""} onClick={onShare}>
          {shares.sharing ? "Sharing..." : "Share"}
        </button>
      </ModalAction>
      <BoardShareList shares={shares} />
    </div>
  );
}
