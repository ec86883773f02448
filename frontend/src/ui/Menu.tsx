import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { useRef, useState, type ReactNode } from "react";
import { Tip } from "./Tip";

// The interface's dropdown menus (board options, new board, help): a button
// that opens a list of entries, with the keyboard navigation, focus handling
// and window-edge collision handling of the menu primitive. A menu that is
// taller than the room it has scrolls inside it.

const CONTENT_CLASS = "min-w-44 rounded-md border border-border bg-popover p-1 text-sm text-popover-foreground shadow-lg outline-none";
const ENTRY_CLASS =
  "flex w-full cursor-default select-none items-center gap-2 rounded-sm px-3 py-1.5 text-left text-sm outline-none data-[highlighted]:bg-surface-hover data-[disabled]:opacity-50";

export interface MenuProps {
  /** The trigger button's content. */
  trigger: ReactNode;
  triggerLabel: string;
  triggerClassName: string;
  triggerTestId?: string;
  /** The menu's own accessible name and test id, when it has them. */
  label?: string;
  testId?: string;
  align?: "start" | "end";
  children: ReactNode;
}

export function Menu({ trigger, triggerLabel, triggerClassName, triggerTestId, label, testId, align = "end", children }: MenuProps) {
  const [open, setOpen] = useState(false);
  // The menu opens itself on Enter, Space and the down arrow; a click that a
  // key press makes is not one more toggle.
  const keyed = useRef(false);
  return (
    <DropdownMenu.Root modal={false} open={open} onOpenChange={setOpen}>
      <Tip text={triggerLabel}>
        <DropdownMenu.Trigger asChild>
          <button
            type="button"
            aria-label={triggerLabel}
            data-testid={triggerTestId}
            className={triggerClassName}
            // The pointer opens the menu on its press; a click from a script or
            // an assistive technology (no press, detail 0) toggles it too.
            onKeyDown={() => {
              keyed.current = true;
            }}
            onKeyUp={() => setTimeout(() => (keyed.current = false), 0)}
            onClick={(e) => {
              if (e.detail === 0 && !keyed.current) setOpen((v) => !v);
            }}
          >
            {trigger}
          </button>
        </DropdownMenu.Trigger>
      </Tip>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          aria-label={label}
          data-testid={testId}
          className={CONTENT_CLASS}
          side="bottom"
          align={align}
          sideOffset={4}
          collisionPadding={8}
          loop
          style={{ zIndex: "var(--z-dropdown)", maxHeight: "var(--radix-dropdown-menu-content-available-height)", overflowY: "auto" }}
          // Keys pressed in a menu are the menu's, not the board's shortcuts.
          onKeyDown={(e) => e.stopPropagation()}
        >
          {children}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

export interface MenuEntryProps {
  onSelect(): void;
  testId?: string;
  disabled?: boolean;
  destructive?: boolean;
  children: ReactNode;
}

/** One entry; choosing it runs `onSelect` and closes the menu. */
export function MenuEntry({ onSelect, testId, disabled, destructive, children }: MenuEntryProps) {
  return (
    <DropdownMenu.Item
      data-testid={testId}
      disabled={disabled}
      className={destructive ? `${ENTRY_CLASS} text-destructive` : ENTRY_CLASS}
      onSelect={() => onSelect()}
    >
      {children}
    </DropdownMenu.Item>
  );
}
