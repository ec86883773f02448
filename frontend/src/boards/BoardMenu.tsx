import { Check, MoreHorizontal } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useDialogStore } from "../app/dialogStore";
import { isToolbarMounted } from "../canvas/toolbar/Toolbar";
import { openExportDialog } from "../export";
import { notifications } from "../notifications/notifications";
import { useSettingsStore } from "../settings/settingsStore";
import { useBoardStore } from "./boardStore";
import type { Board } from "../storage/types";

export interface BoardMenuProps {
  board: Board;
  onRename(): void;
  onDelete(): void;
}

/** The per-board menu: home, template, rename, delete (sharing, history and export arrive with their features). */
export function BoardMenu({ board, onRename, onDelete }: BoardMenuProps) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const isHome = useSettingsStore((s) => s.settings.homeBoardId === board.id);
  const showDialog = useDialogStore((s) => s.show);
  const isOpenBoard = useBoardStore((s) => s.currentBoard?.id === board.id);
  const nothingToExport = useBoardStore((s) => s.elements.length === 0);

  useEffect(() => {
    if (!open) return;
    menu.current?.querySelector<HTMLElement>('[role="menuitem"]:not([disabled])')?.focus();
    const onPointer = (event: PointerEvent) => {
      if (!menu.current?.contains(event.target as Node) && !button.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", onPointer);
    return () => document.removeEventListener("pointerdown", onPointer);
  }, [open]);

  const close = (after?: () => void) => {
    setOpen(false);
    button.current?.focus();
    // Actions that open something run once the menu has gone.
    if (after) setTimeout(after, 0);
  };

  const item = "flex w-full items-center gap-2 rounded-sm px-3 py-1.5 text-left text-sm hover:bg-surface-hover disabled:opacity-50";
  return (
    <div className="relative" onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()}>
      <button
        ref={button}
        type="button"
        aria-label="Board options"
        aria-haspopup="menu"
        aria-expanded={open}
        data-testid={`board-menu-button-${board.id}`}
        className="btn-icon btn-ghost rounded-sm p-1"
        onClick={() => setOpen((v) => !v)}
      >
        <MoreHorizontal size={16} />
      </button>
      {open && (
        <div
          ref={menu}
          role="menu"
          className="absolute right-0 top-full mt-1 min-w-44 rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-lg"
          style={{ zIndex: "var(--z-dropdown)" }}
          onKeyDown={(e) => {
            if (e.key === "Escape") close();
          }}
        >
          <button
            role="menuitem"
            type="button"
            className={item}
            data-testid="board-menu-set-home"
            disabled={isHome}
            onClick={() =>
              close(() => {
                useSettingsStore.getState().setHomeBoardId(board.id);
                notifications.success("Home Board Set", "This board is now your home board.");
              })
            }
          >
            {isHome ? (
              <>
                <Check size={14} /> Home Board
              </>
            ) : (
              "Set as Home"
            )}
          </button>
          <button
            role="menuitem"
            type="button"
            className={item}
            data-testid="board-menu-save-template"
            onClick={() => close(() => showDialog({ kind: "saveTemplate", boardId: board.id, boardName: board.name }))}
          >
            Save as Template
          </button>
          {isOpenBoard && isToolbarMounted() && (
            <button role="menuitem" type="button" className={item} data-testid="board-menu-export" disabled={nothingToExport} onClick={() => close(openExportDialog)}>
              Export…{nothingToExport && <span className="ml-auto text-xs text-text-secondary">Nothing to export yet</span>}
            </button>
          )}
          <button role="menuitem" type="button" className={item} data-testid="board-menu-rename" onClick={() => close(onRename)}>
            Rename
          </button>
          <button role="menuitem" type="button" className={`${item} text-destructive`} data-testid="board-menu-delete" onClick={() => close(onDelete)}>
            Delete
          </button>
        </div>
      )}
    </div>
  );
}
