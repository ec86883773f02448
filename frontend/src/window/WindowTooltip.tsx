import * as Tooltip from "@radix-ui/react-tooltip";
import type { ReactElement } from "react";

/** A tooltip on one of the window buttons; the application shell holds the provider. */
export function WindowTooltip({ text, side, children }: { text: string; side: "top" | "bottom"; children: ReactElement }) {
  return (
    <Tooltip.Root>
      <Tooltip.Trigger asChild>{children}</Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content
          side={side}
          sideOffset={4}
          className="rounded-sm border border-border bg-surface px-2 py-1 text-xs text-text-primary shadow-md"
          style={{ zIndex: "var(--z-tooltip)" as unknown as number, maxWidth: 280 }}
        >
          {text}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
}
