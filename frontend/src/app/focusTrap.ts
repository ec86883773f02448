import type { KeyboardEvent } from "react";

const FOCUSABLE = "input, button:not([disabled]), select, textarea, [tabindex='0']";

/**
 * Keeps Tab and Shift+Tab inside `root` (a dialog, a drawer): past the last
 * focusable element focus wraps to the first, and back.
 */
export function trapTabKey(e: KeyboardEvent, root: HTMLElement | null): void {
  if (e.key !== "Tab" || !root) return;
  const focusable = [...root.querySelectorAll<HTMLElement>(FOCUSABLE)];
  if (focusable.length === 0) return;
  const first = focusable[0];
  const last = focusable[focusable.length - 1];
  if (e.shiftKey && document.activeElement === first) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && document.activeElement === last) {
    e.preventDefault();
    first.focus();
  }
}
