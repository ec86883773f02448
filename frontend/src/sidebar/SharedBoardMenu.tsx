import { MoreHorizontal } from "lucide-react";
import { useBoardStore } from "../boards/boardStore";
import { isToolbarMounted } from "../canvas/toolbar/Toolbar";
import { openExportDialog } from "../export";
import { Menu, MenuEntry } from "../ui/Menu";

/** The open shared board's options: what can be done with a board one cannot change. */
export function SharedBoardMenu() {
  const nothingToExport = useBoardStore((s) => s.elements.length === 0);
  if (!isToolbarMounted()) return null;
  return (
    <Menu trigger={<MoreHorizontal size={16} />} triggerLabel="Shared board options" triggerTestId="shared-board-menu-button" triggerClassName="btn-icon btn-ghost rounded-sm p-1">
      <MenuEntry testId="shared-board-menu-export" disabled={nothingToExport} onSelect={() => setTimeout(openExportDialog, 0)}>
        Export…
      </MenuEntry>
    </Menu>
  );
}
