import { Modal } from "../ui/Modal";
import { PublishPanel } from "./PublishPanel";

/** The board menu's "Publish": the publishing panel in a dialog of its own. */
export function PublishDialog({ boardId, boardName, onClose }: { boardId: string | null; boardName: string; onClose(): void }) {
  return (
    <Modal title={`Publish ${boardName || "board"}`} testId="publish-dialog" onClose={onClose}>
      <PublishPanel boardId={boardId} boardName={boardName} synced={boardId !== null} />
    </Modal>
  );
}
