import type { ReactNode } from "react";

/**
 * Hides a slot in compact layout without unmounting it, so the hidden parts
 * keep their state; while hidden they are out of the accessibility tree and
 * take no input.
 */
export function CompactHidden({ hidden, children }: { hidden: boolean; children: ReactNode }) {
  return (
    <div className={hidden ? "hidden" : "contents"} aria-hidden={hidden || undefined} inert={hidden || undefined}>
      {children}
    </div>
  );
}
