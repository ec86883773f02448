import type { PageRect } from "./windowCommands";

export const COMPACT_BAR_TEST_ID = "compact-bar";

export function compactBarElement(doc: Document = document): HTMLElement | null {
  return doc.querySelector<HTMLElement>(`[data-testid="${COMPACT_BAR_TEST_ID}"]`);
}

/** The compact bar's page rectangle; null when the bar is absent or has no width. */
export function compactBarRect(doc: Document = document): PageRect | null {
  const bar = compactBarElement(doc);
  if (!bar) return null;
  const box = bar.getBoundingClientRect();
  if (!(box.width > 0)) return null;
  return { x: box.x, y: box.y, width: box.width, height: box.height };
}
