import * as Tooltip from "@radix-ui/react-tooltip";
import type { ReactNode } from "react";
import { PLATFORM_LABEL } from "../platform/platform";

export { CompactHidden } from "../ui/CompactHidden";

export interface AppShellProps {
  banner?: ReactNode;
  sidebar?: ReactNode;
  header?: ReactNode;
  canvas?: ReactNode;
  footer?: ReactNode;
  toolbar?: ReactNode;
  overlays?: ReactNode;
  /** The transparent see-through mode shows the desktop behind the page. */
  transparentBackground?: boolean;
}

/** The page layout: sidebar beside a column of header, canvas, footer and toolbar, with overlays above. */
export function AppShell({ banner, sidebar, header, canvas, footer, toolbar, overlays, transparentBackground = false }: AppShellProps) {
  return (
    <Tooltip.Provider delayDuration={200}>
      <div
        data-testid="app-shell"
        data-platform={PLATFORM_LABEL}
        className="relative flex h-dynamic-screen w-screen flex-col overflow-hidden"
        style={{
          background: transparentBackground ? "transparent" : "var(--canvas)",
          color: "var(--text-primary)",
        }}
      >
        {banner}
        <div data-testid="app-shell-area" className="relative flex min-h-0 flex-1">
          {sidebar}
          <div data-testid="app-shell-content" className="relative flex min-w-0 flex-1 flex-col">
            {header}
            <main className="relative min-h-0 flex-1">{canvas}</main>
            {footer}
            {toolbar}
          </div>
        </div>
        {overlays}
      </div>
    </Tooltip.Provider>
  );
}
