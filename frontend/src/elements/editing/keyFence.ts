import type { KeyboardEvent } from "react";

/**
 * Keys pressed inside an editing dialog stay there: the board's shortcuts
 * listen on the window and would otherwise act behind the dialog (Delete on
 * the selection, N for a new note). Escape and Tab go on to the dialog frame,
 * which closes on one and keeps the focus inside on the other.
 */
export function fenceKeys(e: KeyboardEvent): void {
  if (e.key !== "Escape" && e.key !== "Tab") e.stopPropagation();
}
