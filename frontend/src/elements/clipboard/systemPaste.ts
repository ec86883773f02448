import { isModalOpen } from "../../ui/dialogStore";
import { lastMiddleButtonPressAt } from "../../ui/middleClick";
import { readPasteData } from "../../images/pastePlan";
import { isEditableTarget, pasteTextAsElement } from "./clipboard";

// The webview's own paste (Ctrl+V with no in-app copy, or the menu): plain
// text becomes an element. Pictures are left to the image paste.

export const MIDDLE_PASTE_WINDOW_MS = 500;

export interface SystemPasteEvent {
  target: EventTarget | null;
  clipboardData: DataTransfer | null;
  preventDefault(): void;
}

export function handleSystemPaste(event: SystemPasteEvent, now: number = performance.now(), panning = false): void {
  if (isEditableTarget(event.target)) return;
  if (isModalOpen()) return;
  // The desktop's primary-selection paste arrives on a middle click.
  if (panning || now - lastMiddleButtonPressAt() < MIDDLE_PASTE_WINDOW_MS) return;
  const data = readPasteData(event.clipboardData);
  if (data.files.length > 0 || (data.html !== null && /<img\b/i.test(data.html))) return;
  if (data.text === null || data.text.trim() === "") return;
  event.preventDefault();
  pasteTextAsElement(data.text);
}
