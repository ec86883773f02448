import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { useEffect, useMemo, useRef, type ReactNode } from "react";
import type { MenuItem } from "./items";

export const MENU_MIN_WIDTH = 200;
export const MENU_EDGE_GAP = 8;

const CONTENT_CLASS = "menu-content rounded-md border border-border bg-surface py-1 text-sm text-text-primary shadow-lg outline-none";
const ITEM_CLASS =
  "flex w-full cursor-default select-none items-center px-3 py-1.5 text-left outline-none data-[highlighted]:bg-surface-secondary data-[disabled]:opacity-50";

// The menu never grows past the window: the collision handling says how much
// room there is, and a longer menu scrolls inside that.
const CONTENT_STYLE = {
  zIndex: "var(--z-popover)",
  minWidth: MENU_MIN_WIDTH,
  maxHeight: "var(--radix-dropdown-menu-content-available-height)",
  overflowY: "auto",
} as const;

/**
 * Remembers whether a press began inside the menu: the release of the right
 * click that opened a menu under the pointer must not choose the item it
 * lands on, while keyboard activation and later clicks do.
 */
function usePressGuard() {
  const pressedInside = useRef(false);
  return useMemo(() => ({
    /** A menu opened anew waits for a press of its own. */
    reset: () => {
      pressedInside.current = false;
    },
    contentProps: {
      onPointerDown: () => {
        pressedInside.current = true;
      },
      onMouseDown: (e: React.MouseEvent) => {
        // A press while the webview believes another button held (it lost the
        // release of the right click) comes as a mousedown without a pointerdown.
        if (e.button === 0) pressedInside.current = true;
      },
    },
    itemProps: {
      onPointerUp: (e: React.PointerEvent) => {
        // Without a press inside, the menu would take this release as a choice.
        if (!pressedInside.current) e.preventDefault();
      },
      onClick: (e: React.MouseEvent) => {
        if (e.detail > 0 && !pressedInside.current) e.preventDefault();
      },
    },
  }), []);
}

type PressGuard = ReturnType<typeof usePressGuard>;

// Keys that the slider uses itself rather than the menu's item navigation.
const SLIDER_KEYS = new Set(["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End", "PageUp", "PageDown"]);

function MenuEntries({ items, guard }: { items: MenuItem[]; guard: PressGuard }) {
  return (
    <>
      {items.map((item, i) => (
        <div key={`${item.label}-${i}`}>
          {item.separator && i > 0 && <DropdownMenu.Separator className="my-1 border-t border-border" />}
          {item.layout === "slider" && item.slider ? (
            <label className="block px-3 py-1">
              <span className="block">{item.label}</span>
              <input
                type="range"
                aria-label={item.slider.ariaLabel}
                min={item.slider.min}
                max={item.slider.max}
                step={item.slider.step}
                defaultValue={item.slider.value}
                onChange={(e) => item.slider!.onChange(Number(e.target.value))}
                onKeyDown={(e) => {
                  if (SLIDER_KEYS.has(e.key)) e.stopPropagation();
                }}
                className="w-full"
              />
            </label>
          ) : (
            <DropdownMenu.Item className={ITEM_CLASS} onSelect={() => item.action()} {...guard.itemProps}>
              {item.iconColor && (
                <span
                  aria-hidden="true"
                  className="mr-2 inline-block h-4 w-4 shrink-0 rounded-full"
                  style={{ background: item.iconColor, border: `1px solid ${item.iconBorderColor ?? "rgba(0, 0, 0, 0.2)"}` }}
                />
              )}
              {item.label}
            </DropdownMenu.Item>
          )}
        </div>
      ))}
    </>
  );
}

export interface ContextMenuProps {
  items: MenuItem[];
  at: { x: number; y: number };
  onClose(): void;
}

/**
 * A non-modal menu at the pointer, kept inside the window (flipped, shifted,
 * and scrolling when it is taller than the window); the release of the right
 * click that opened it chooses nothing.
 */
export function ContextMenu({ items, at, onClose }: ContextMenuProps) {
  const guard = usePressGuard();
  const content = useRef<HTMLDivElement>(null);
  const focusBefore = useRef<Element | null>(typeof document === "undefined" ? null : document.activeElement);
  const { reset } = guard;
  useEffect(reset, [at.x, at.y, reset]);

  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      // The mouse events of the right press that opened the menu come after
      // it opened; only left presses close it. The menu's own dismissal sees
      // pointer presses, and this one the bare mousedown of a lost release.
      if (e.button !== 0) {
        // The opening press's own mousedown would focus the canvas and take
        // the keyboard from the menu.
        if (!content.current?.contains(e.target as Node)) e.preventDefault();
        return;
      }
      if (!content.current?.contains(e.target as Node)) onClose();
    };
    window.addEventListener("mousedown", onDown, true);
    return () => window.removeEventListener("mousedown", onDown, true);
  }, [onClose]);

  if (items.length === 0) return null;
  return (
    <DropdownMenu.Root open modal={false} onOpenChange={(open) => !open && onClose()}>
      <DropdownMenu.Trigger asChild>
        <span aria-hidden="true" tabIndex={-1} style={{ position: "fixed", left: at.x, top: at.y, width: 0, height: 0, pointerEvents: "none" }} />
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          ref={content}
          data-testid="context-menu"
          className={CONTENT_CLASS}
          style={CONTENT_STYLE}
          side="right"
          align="start"
          sideOffset={0}
          collisionPadding={MENU_EDGE_GAP}
          sticky="always"
          loop
          // Non-modal: focus may go elsewhere (the canvas under the opening
          // press) without closing it; presses and Escape close it.
          onFocusOutside={(e) => e.preventDefault()}
          onCloseAutoFocus={(e) => {
            // The anchor is an invisible point; focus goes back where it was,
            // unless the chosen entry gave it to something else (an editor).
            e.preventDefault();
            const now = document.activeElement;
            const unclaimed = now === null || now === document.body || content.current?.contains(now);
            if (unclaimed && focusBefore.current instanceof HTMLElement && focusBefore.current.isConnected) focusBefore.current.focus();
          }}
          onContextMenu={(e) => e.preventDefault()}
          {...guard.contentProps}
        >
          <MenuEntries items={items} guard={guard} />
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

export interface MenuButtonProps {
  items: MenuItem[];
  /** The button's content; it is the menu's trigger. */
  children: ReactNode;
  className?: string;
  label?: string;
  testId?: string;
}

/** A button that opens a menu of items below it (the toolbar's dropdowns). */
export function MenuButton({ items, children, className, label, testId }: MenuButtonProps) {
  const guard = usePressGuard();
  if (items.length === 0) return null;
  return (
    <DropdownMenu.Root modal={false} onOpenChange={(open) => open && guard.reset()}>
      <DropdownMenu.Trigger asChild>
        <button type="button" className={className} aria-label={label} data-testid={testId}>
          {children}
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          data-testid="context-menu"
          className={CONTENT_CLASS}
          style={CONTENT_STYLE}
          side="bottom"
          align="start"
          sideOffset={4}
          collisionPadding={MENU_EDGE_GAP}
          loop
          {...guard.contentProps}
        >
          <MenuEntries items={items} guard={guard} />
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
