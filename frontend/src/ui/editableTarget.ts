/** A paste aimed at a text field belongs to that field, never to the board. */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Node).nodeType !== "number") return false;
  const el = (target as Node).nodeType === 1 ? (target as HTMLElement) : (target as Node).parentElement;
  if (!el) return false;
  if (el.closest("textarea, select, [contenteditable=''], [contenteditable='true'], [contenteditable='plaintext-only']")) return true;
  const input = el.closest("input");
  if (!input) return false;
  return !["button", "checkbox", "radio", "range", "color", "file", "image", "reset", "submit"].includes(input.type);
}
