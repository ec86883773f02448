export { isEditableTarget } from "../../ui/editableTarget";
import { clipboardAdapter } from "../../adapters/clipboardAdapter";
import { useBoard } from "../../host/boardHost";
import { notifications } from "../../notifications/notifications";
import { ElementValidationError, type Element } from "../../model/element";
import { CLIPBOARD_KEY, CLIPBOARD_SIZE_WARNING, parseClipboard, pasteStep, planPastedElements, serializeClipboard } from "./pastePlan";
import { elementFromText, elementsAsText } from "./textForm";

// The in-app clipboard: copies live in the window's session storage, so they
// paste into any board of this window; their text form goes to the system
// clipboard for other programs.

export interface ClipboardDeps {
  storage: Pick<Storage, "getItem" | "setItem" | "removeItem">;
  writeSystemText: (text: string) => Promise<void>;
  /** Asked first on every paste: true when a picture from the system clipboard was taken instead. */
  pastePicture?: () => Promise<boolean>;
}

let deps: ClipboardDeps | null = null;
const current = (): ClipboardDeps =>
  deps ?? { storage: window.sessionStorage, writeSystemText: (t) => clipboardAdapter.writeText(t) };

export function setClipboardDeps(next: Partial<ClipboardDeps> | null): void {
  deps = next ? { ...current(), ...next } : null;
}

export const COPY_FAILED_TITLE = "Copy Failed";
export const COPY_TOO_LARGE_MESSAGE = "The selection is too large to keep for pasting, so it was not copied. Copy fewer or smaller elements.";
export const PASTE_FAILED_TITLE = "Paste Failed";
export const PASTE_INVALID_MESSAGE = "This content is not something the board can store, so it was not added.";
export const PASTE_TEXT_FAILED_MESSAGE = "Failed to paste text from clipboard. Please try again.";

let pasteOffset = 0;
const board = () => useBoard.getState();

function selectedInOrder(): Element[] {
  const s = board();
  return s.elements.filter((e) => s.selection.selectedIds.has(e.id));
}

function store(elements: readonly Element[]): void {
  const d = current();
  const json = serializeClipboard(board().currentBoard?.id ?? null, elements);
  if (json.length > CLIPBOARD_SIZE_WARNING) {
    console.warn(`Clipboard data exceeds size limit: ${(json.length / 1024 / 1024).toFixed(2)}MB > 5MB`);
  }
  try {
    d.storage.setItem(CLIPBOARD_KEY, json);
  } catch (error) {
    // A copy the storage refuses must not leave the previous copy in place:
    // the next paste would silently bring back something else.
    try {
      d.storage.removeItem(CLIPBOARD_KEY);
    } catch {
      // Nothing more can be done with a storage that refuses even this.
    }
    console.error("[clipboard] Failed to store the copied elements", error);
    notifications.error(COPY_FAILED_TITLE, COPY_TOO_LARGE_MESSAGE);
  }
  const text = elementsAsText(elements);
  if (text !== "") d.writeSystemText(text).catch((error) => console.error("Failed to write to system clipboard", error));
  pasteOffset = 0;
}

export function copyToClipboard(): void {
  const sel = selectedInOrder();
  if (sel.length > 0) store(sel);
}

export function cutToClipboard(): void {
  const sel = selectedInOrder().filter((e) => e.locked !== true);
  if (sel.length === 0) return;
  store(sel);
  board().deleteElements(sel.map((e) => e.id));
}

export function hasClipboardContent(): boolean {
  try {
    return !!current().storage.getItem(CLIPBOARD_KEY);
  } catch {
    return false;
  }
}

export async function pasteFromClipboard(): Promise<void> {
  const d = current();
  if (d.pastePicture && (await d.pastePicture())) return;
  const text = d.storage.getItem(CLIPBOARD_KEY);
  if (!text) return;
  const parsed = parseClipboard(text);
  if (!parsed) {
    d.storage.removeItem(CLIPBOARD_KEY);
    return;
  }
  pasteOffset += pasteStep(board().grid);
  const records = planPastedElements(parsed.elements, board().elements, pasteOffset);
  const added: string[] = [];
  for (const rec of records) {
    try {
      board().addElement(rec);
      added.push(rec.id as string);
    } catch (error) {
      console.error("[clipboard] A pasted element was refused", error);
      d.storage.removeItem(CLIPBOARD_KEY);
      return;
    }
  }
  board().selectElements(added);
}

export async function duplicateSelection(): Promise<void> {
  if (selectedInOrder().length === 0) return;
  copyToClipboard();
  await pasteFromClipboard();
}

/** A pasted plain text becomes one element at the centre of the view. */
export function pasteTextAsElement(text: string): void {
  const t = text.trim();
  if (t === "") return;
  const { viewport, elements } = board();
  try {
    board().addElement(elementFromText(t, viewport.panX, viewport.panY, elements));
  } catch (error) {
    console.error("[ClipboardPaste] Failed to create element from pasted text", error);
    notifications.error(PASTE_FAILED_TITLE, error instanceof ElementValidationError ? PASTE_INVALID_MESSAGE : PASTE_TEXT_FAILED_MESSAGE);
  }
}

