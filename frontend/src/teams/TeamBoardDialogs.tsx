import { useRef, useState } from "react";
import { mapErrorToCopy } from "../errors/errorMessage";
import { notifications } from "../notifications/notifications";
import { Modal } from "../ui/Modal";
import { teamBoardAction } from "./teamStore";
import { ADD_TO_TEAM_COPY, ADD_TO_TEAM_DEFAULT, REMOVE_FROM_TEAM_COPY, REMOVE_FROM_TEAM_DEFAULT } from "./texts";

interface ConfirmProps {
  title: string;
  lines: string[];
  confirmLabel: string;
  busyLabel: string;
  testId: string;
  run(): Promise<void>;
  onClose(): void;
}

/** A confirmation that runs one request at a time; a second confirm while one runs is ignored. */
function ConfirmRequest({ title, lines, confirmLabel, busyLabel, testId, run, onClose }: ConfirmProps) {
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const confirm = async () => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await run();
    } finally {
      running.current = false;
      onClose();
    }
  };
  return (
    <Modal
      title={title}
      testId={testId}
      size="sm"
      onClose={() => !running.current && onClose()}
      footer={
        <>
          <button type="button" className="btn btn-sm btn-ghost" disabled={busy} onClick={onClose}>
            Cancel
          </button>
          <button type="button" data-testid={`${testId}-confirm`} className="btn btn-sm btn-primary" disabled={busy} onClick={() => void confirm()}>
            {busy ? busyLabel : confirmLabel}
          </button>
        </>
      }
    >
      {lines.map((line) => (
        <p key={line} className="mb-2 text-sm">
          {line}
        </p>
      ))}
    </Modal>
  );
}

export function AddToTeamDialog({ boardName, cloudId, onClose }: { boardName: string; cloudId: string; onClose(): void }) {
  return (
    <ConfirmRequest
      title={`Add “${boardName}” to your team?`}
      lines={["Every member of your team can edit this board once it is shared. You stay its owner.", "You can remove it from your team later from the same menu."]}
      confirmLabel="Add to Team"
      busyLabel="Adding…"
      testId="add-to-team-dialog"
      onClose={onClose}
      run={async () => {
        try {
          await teamBoardAction((a, teamId) => a.createTeamBoard(teamId, cloudId));
          notifications.success("Added to your team", `${boardName} is now a team board.`);
        } catch (error) {
          notifications.error(`Could not add ${boardName}`, mapErrorToCopy(error, ADD_TO_TEAM_COPY, ADD_TO_TEAM_DEFAULT));
        }
      }}
    />
  );
}

export function RemoveFromTeamDialog({ boardName, cloudId, ownBoard, admin, onClose }: { boardName: string | null; cloudId: string; ownBoard: boolean; admin: boolean; onClose(): void }) {
  const label = boardName || "this board";
  return (
    <ConfirmRequest
      title={boardName ? `Remove “${boardName}” from your team?` : "Remove this board from your team?"}
      lines={[
        ownBoard
          ? "Your team loses access to it right away. It stays your board and nothing on it is deleted."
          : "Your team loses access to it right away. It stays its owner’s board and nothing on it is deleted.",
        admin ? "You can put it back from Manage Team’s Trash for the next 30 days." : "Only a team admin can put it back, from Manage Team’s Trash, for the next 30 days.",
      ]}
      confirmLabel="Remove from Team"
      busyLabel="Removing…"
      testId="remove-from-team-dialog"
      onClose={onClose}
      run={async () => {
        try {
          await teamBoardAction((a, teamId) => a.softDeleteBoard(teamId, cloudId));
          notifications.success("Removed from your team", `${label} is no longer a team board.`);
        } catch (error) {
          notifications.error(`Could not remove ${label}`, mapErrorToCopy(error, REMOVE_FROM_TEAM_COPY, REMOVE_FROM_TEAM_DEFAULT));
        }
      }}
    />
  );
}
