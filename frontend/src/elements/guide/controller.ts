import { useBoard } from "../../host/boardHost";
import { requestHistoryFlush as flushHistory } from "../../history/recorder";
import { registerKindMenuItems } from "../../draw/menuItems";
import { registerKindRenderer } from "../../draw/kinds";
import { editing } from "../editing/editingStore";
import { newElementId, nextZIndex, type Element } from "../../model/element";
import { drawGuide } from "./draw";
import { defaultsFromDialog, guideSavePatch, guidesOnImages, imagesForGuides, newGuideRecord, type GuideDialogResult } from "./guide";
import type { GuideElement } from "../../model/guide";
import { useGuideDefaultsStore } from "./settings";

const board = () => useBoard.getState();
const defaults = () => useGuideDefaultsStore.getState().defaults;


/** Opens the settings of an unlocked guide on an editable board. */
export function openGuideSettings(guide: Element, editable: boolean): void {
  if (guide.type !== "guide" || guide.locked === true || !editable) return;
  editing.dispatch({ type: "guide-settings", id: guide.id });
}

/** The Composition grid tool: a 400 × 400 guide at the point with the stored defaults; no dialog opens. */
export function createGuide(x: number, y: number): Element | null {
  const s = board();
  const id = newElementId();
  s.addElement(newGuideRecord({ id, x, y, zIndex: nextZIndex(s.elements) }, defaults()));
  return board().elements.find((e) => e.id === id) ?? null;
}

/** "Add composition grid": guides over the pressed image, or over every selected image when it is one of them; one undo step. */
export function createGuidesOnImages(pressed: Element): Element[] {
  const s = board();
  const images = imagesForGuides(pressed, s.elements, s.selection.selectedIds);
  if (images.length === 0) return [];
  flushHistory();
  const records = guidesOnImages(images, nextZIndex(s.elements), newElementId, defaults());
  for (const r of records) board().addElement(r);
  flushHistory();
  const ids = new Set(records.map((r) => r.id));
  return board().elements.filter((e) => ids.has(e.id));
}

/** Saves the dialog in one update, then makes its lines, colour and width the defaults for new guides. */
export function saveGuideSettings(guide: GuideElement, result: GuideDialogResult): void {
  flushHistory();
  board().updateElement(guide.id, guideSavePatch(guide, result));
  flushHistory();
  useGuideDefaultsStore.getState().setSettings(defaultsFromDialog(result));
}

let installed = false;
export function installGuideKind(): void {
  if (installed) return;
  installed = true;
  registerKindRenderer("guide", (d) => {
    if (d.element.type === "guide") drawGuide(d.ctx, d.element);
  });
  registerKindMenuItems("guide", (el) => [
    {
      label: "Grid settings…",
      action: () => openGuideSettings(el, board().currentBoard !== null && !board().sharedBoardAccess?.readOnly),
    },
  ]);
}
