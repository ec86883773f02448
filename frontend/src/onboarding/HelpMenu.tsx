import { CircleHelp } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useDialogStore } from "../app/dialogStore";
import { notifications } from "../notifications/notifications";
import { useIsNarrowWindow } from "../platform/platform";
import { getOnboardingStore } from "./onboardingStore";

export function HelpMenu() {
  const [open, setOpen] = useState(false);
  const narrow = useIsNarrowWindow();
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onPointer = (event: PointerEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", onPointer);
    return () => document.removeEventListener("pointerdown", onPointer);
  }, [open]);
  const run = (action: () => void) => {
    setOpen(false);
    action();
  };
  const item = "w-full rounded-sm px-3 py-1.5 text-left text-sm hover:bg-surface-hover";
  return (
    <div ref={root} className="relative">
      <button
        type="button"
        aria-label="Help"
        aria-haspopup="menu"
        aria-expanded={open}
        data-testid="help-menu-button"
        className="btn-icon btn-ghost rounded-sm p-1"
        onClick={() => setOpen((v) => !v)}
      >
        <CircleHelp size={16} />
      </button>
      {open && (
        <div
          role="menu"
          aria-label="Help"
          data-testid="help-menu"
          className="absolute right-0 top-full mt-1 min-w-48 rounded-md border border-border bg-popover p-1 shadow-lg"
          style={{ zIndex: "var(--z-dropdown)" }}
          onKeyDown={(e) => e.key === "Escape" && setOpen(false)}
        >
          <button role="menuitem" type="button" className={item} data-testid="help-menu-shortcuts" onClick={() => run(() => useDialogStore.getState().show({ kind: "shortcuts" }))}>
            Keyboard shortcuts
          </button>
          <button
            role="menuitem"
            type="button"
            className={item}
            data-testid="help-menu-replay-tips"
            onClick={() =>
              run(() => {
                getOnboardingStore().getState().resetHintsSeen();
                notifications.success("Tips will show again as you work.");
              })
            }
          >
            Replay tips
          </button>
          {!narrow && (
            <button role="menuitem" type="button" className={item} data-testid="help-menu-checklist" onClick={() => run(() => getOnboardingStore().getState().showChecklist())}>
              Getting started
            </button>
          )}
        </div>
      )}
    </div>
  );
}
