import * as Tooltip from "@radix-ui/react-tooltip";
import { useEffect, useState, type ReactElement } from "react";
import { useDialogStore, useOpenModals } from "./dialogStore";

/** Whether a modal dialog is on screen, opened through the dialog store or not. */
function useModalShown(): boolean {
  const fromStore = useDialogStore((s) => s.open !== null);
  const counted = useOpenModals((s) => s.count > 0);
  return fromStore || counted;
}

/**
 * The tooltip of an icon-only control (it names what the control does; the
 * control keeps its own accessible name). Works with or without the shell's
 * provider around it. A dialog opening closes it: the tip's layer lies above
 * the dialogs', and the control it names is no longer the one in use.
 */
export function Tip({ text, side = "bottom", children }: { text: string; side?: "top" | "bottom" | "left" | "right"; children: ReactElement }) {
  const [wanted, setWanted] = useState(false);
  const modal = useModalShown();
  useEffect(() => {
    if (modal) setWanted(false);
  }, [modal]);
  return (
    <Tooltip.Provider delayDuration={300}>
      <Tooltip.Root open={wanted && !modal} onOpenChange={(open) => setWanted(open && !modal)}>
        <Tooltip.Trigger asChild>{children}</Tooltip.Trigger>
        <Tooltip.Portal>
          <Tooltip.Content
            side={side}
            sideOffset={6}
            collisionPadding={8}
            className="pointer-events-none select-none rounded-sm border border-border bg-surface px-2 py-1 text-xs text-text-primary shadow-md"
            style={{ zIndex: "var(--z-tooltip)" as unknown as number, maxWidth: 280 }}
          >
            {text}
          </Tooltip.Content>
        </Tooltip.Portal>
      </Tooltip.Root>
    </Tooltip.Provider>
  );
}
