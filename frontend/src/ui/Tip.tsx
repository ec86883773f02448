import * as Tooltip from "@radix-ui/react-tooltip";
import type { ReactElement } from "react";

/**
 * The tooltip of an icon-only control (it names what the control does; the
 * control keeps its own accessible name). Works with or without the shell's
 * provider around it.
 */
export function Tip({ text, side = "bottom", children }: { text: string; side?: "top" | "bottom" | "left" | "right"; children: ReactElement }) {
  return (
    <Tooltip.Provider delayDuration={300}>
      <Tooltip.Root>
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
