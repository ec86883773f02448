import { Modal } from "../ui/Modal";

/** The "Import PureRef board" dialog; the hook behind it keeps the import page-wide. */
export function ImportPureRefDialog({ isImporting, onChoose, onClose }: { isImporting: boolean; onChoose(): void; onClose(): void }) {
  return (
    <Modal
      title="Import PureRef board"
      testId="pureref-import-dialog"
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn btn-sm btn-ghost" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn btn-sm btn-primary" data-autofocus disabled={isImporting} onClick={onChoose}>
            Choose file…
          </button>
        </>
      }
    >
      <div className="flex flex-col gap-3 text-sm">
        <p>
          Choose a PureRef <code>.pur</code> file. It becomes a new board, with every image where PureRef had it and every text as a note.
        </p>
        <p className="text-text-secondary">
          Boards saved by PureRef 1.10, 1.11 and 2.1 can be imported. Drawings, comments, and images PureRef only links to rather than stores in the file are left out; the summary after importing lists anything else that changed.
        </p>
        <p className="text-text-secondary">
          The .pur file is read on this device; the file itself is never uploaded or sent to PureRef. Its images are saved with your other boards on this computer.
        </p>
      </div>
    </Modal>
  );
}
