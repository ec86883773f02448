import { ChevronDown, Plus } from "lucide-react";
import { ImportPureRefDialog, usePureRefImport } from "../pureref";
import { useDialogStore } from "../ui/dialogStore";
import { Menu, MenuEntry } from "../ui/Menu";

/** "New Board", and beside it the other ways to start one: from a template, or a PureRef board. */
export function NewBoardButton({ onNew }: { onNew(): void }) {
  const showDialog = useDialogStore((s) => s.show);
  const pureRef = usePureRefImport();
  return (
    <div className="relative flex px-2">
      <button type="button" data-testid="new-board-button" className="btn btn-sm btn-primary flex-1 rounded-r-none" onClick={onNew}>
        <Plus size={14} /> New Board
      </button>
      <Menu
        trigger={<ChevronDown size={14} />}
        triggerLabel="More new board options"
        triggerTestId="new-board-options-button"
        triggerClassName="btn btn-sm btn-primary rounded-l-none border-l border-primary-dark px-2"
      >
        <MenuEntry onSelect={() => showDialog({ kind: "templatePicker" })}>From Template</MenuEntry>
        <MenuEntry onSelect={() => pureRef.openDialog()}>Import PureRef board…</MenuEntry>
      </Menu>
      {pureRef.isDialogOpen && <ImportPureRefDialog isImporting={pureRef.isImporting} onChoose={() => void pureRef.chooseFileAndImport()} onClose={pureRef.closeDialog} />}
    </div>
  );
}
