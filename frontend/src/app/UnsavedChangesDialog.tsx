import { useUnsavedPromptStore } from "../boards/unsavedPrompt";
import { Modal } from "../ui/Modal";

/** Asks before a board with changes that could not be written is left or the window closes. */
export function UnsavedChangesDialog() {
  const question = useUnsavedPromptStore((s) => s.question);
  const answer = useUnsavedPromptStore((s) => s.answer);
  if (!question) return null;
  const closing = question.kind === "close";
  return (
    <Modal
      title={closing ? "Close without saving?" : "Leave without saving?"}
      testId="unsaved-changes-dialog"
      onClose={() => answer(false)}
      footer={
        <>
          <button type="button" className="btn btn-sm btn-primary" data-autofocus data-testid="unsaved-stay" onClick={() => answer(false)}>
            Stay on “{question.boardName}”
          </button>
          <button type="button" className="btn btn-sm btn-danger" data-testid="unsaved-leave" onClick={() => answer(true)}>
            {closing ? "Close and lose the changes" : "Leave and lose the changes"}
          </button>
        </>
      }
    >
      <p className="text-sm">
        The latest changes to “{question.boardName}” could not be saved, so they are not on disk:
      </p>
      <p className="my-2 break-words rounded-sm bg-surface-secondary p-2 text-sm" data-testid="unsaved-reason">
        {question.reason}
      </p>
      <p className="text-sm text-text-secondary">
        {closing ? "If Quenza closes now, these changes are lost." : "If you open another board now, these changes are lost."} Stay, and Quenza keeps
        trying to save them{question.code === "DISK_FULL" ? "; free some disk space and they will be saved" : ""}.
      </p>
    </Modal>
  );
}
