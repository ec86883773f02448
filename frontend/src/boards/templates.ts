// Templates: a board's layout saved as a board of its own (without image
// files), and new boards started from one.

import { emitAppEvent } from "../events/appEventBus";
import { newElementId } from "../model";
import { isElementKind, MODEL_KINDS } from "../model/kinds";
import { createBridgedLogger } from "../logging/logger";
import { StorageService } from "../storage/StorageService";
import { recordLocalChange } from "../sync/localChanges";
import type { Board, BoardElementRecord } from "../storage/types";
import { loadBoardData, refreshBoardList } from "./boardOperations";
import { flushPendingSave } from "./boardSave";
import { useBoardStore } from "./boardStore";

const logger = createBridgedLogger({ module: "useBoardTemplates" });

type Endpoint = { kind?: unknown; elementId?: unknown; [key: string]: unknown };

/**
 * Copies elements with fresh ids, keeping the references between the copies:
 * connectors attached to a copied element point at its copy (else they are
 * freed at the connector's own x and y), column children and an image's
 * column follow the new ids, and references to elements not copied go.
 */
export function copyElementsWithFreshIds(elements: readonly BoardElementRecord[], newId: () => string = newElementId): BoardElementRecord[] {
  const ids = new Map(elements.map((e) => [e.id, newId()]));
  return elements.map((element) => {
    const copy: BoardElementRecord = { ...element, id: ids.get(element.id)! };
    if (element.type === "connector") {
      const remap = (endpoint: unknown): unknown => {
        const ep = endpoint as Endpoint | undefined;
        if (!ep || ep.kind !== "attached") return endpoint;
        const mapped = typeof ep.elementId === "string" ? ids.get(ep.elementId) : undefined;
        if (mapped) return { ...ep, elementId: mapped };
        return { kind: "free", x: element.x, y: element.y };
      };
      copy.startEndpoint = remap(element.startEndpoint);
      copy.endEndpoint = remap(element.endEndpoint);
    }
    if (element.type === "column" && Array.isArray(element.children)) {
      copy.children = (element.children as unknown[]).flatMap((child) => {
        const mapped = typeof child === "string" ? ids.get(child) : undefined;
        return mapped ? [mapped] : [];
      });
    }
    if (element.type === "image" && "parentColumn" in element) {
      const mapped = typeof element.parentColumn === "string" ? ids.get(element.parentColumn) : undefined;
      if (mapped) copy.parentColumn = mapped;
      else delete copy.parentColumn;
    }
    return copy;
  });
}

/** What a template keeps: images become empty placeholders, link previews go, to-dos start unticked. */
export function stripForTemplate(elements: readonly BoardElementRecord[]): BoardElementRecord[] {
  return elements.map((element) => {
    if (element.type === "image") {
      const { thumbnailSrc: _t, originalSrc: _o, pendingOptimization: _p, ...rest } = element;
      return { ...rest, src: "", isPlaceholder: true };
    }
    if (element.type === "link") {
      const { previewImageSrc: _p, ...rest } = element;
      return rest as BoardElementRecord;
    }
    if (element.type === "todo" && Array.isArray(element.items)) {
      return { ...element, items: (element.items as Array<Record<string, unknown>>).map((item) => ({ ...item, completed: false })) };
    }
    return element;
  });
}

const pluralOf = (type: string): string => (isElementKind(type) ? MODEL_KINDS[type].typePlural : `${type}s`);

export function templateSummary(elements: readonly { type: string }[]): string {
  if (elements.length === 0) return "Empty template";
  const counts = new Map<string, number>();
  for (const e of elements) counts.set(e.type, (counts.get(e.type) ?? 0) + 1);
  return [...counts.entries()]
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .map(([type, n]) => `${n} ${n === 1 ? type : pluralOf(type)}`)
    .join(", ");
}

/** A new board's name: the template's name without a trailing " Template", unless nothing would remain. */
export function boardNameFromTemplate(templateName: string): string {
  if (!templateName.endsWith(" Template")) return templateName;
  const stripped = templateName.slice(0, -" Template".length).trim();
  return stripped === "" ? templateName : stripped;
}

async function createBoardWithElements(name: string, elements: BoardElementRecord[], isTemplate: boolean): Promise<Board> {
  const created = await StorageService.createBoard(name, isTemplate ? { isTemplate: true } : {});
  const board: Board = isTemplate ? { ...created, isTemplate: true } : created;
  try {
    await StorageService.saveBoard({ board, elements, viewport: { zoom: 1, panX: 0, panY: 0 } });
  } catch (error) {
    await StorageService.deleteBoard(created.id).catch(() => {});
    throw error;
  }
  recordLocalChange({ kind: "create_board", boardId: board.id });
  return board;
}

async function refreshAfterWrite(): Promise<void> {
  try {
    await refreshBoardList("useBoardTemplates");
  } catch {
    logger.warn("[useBoardTemplates] board list refresh failed after a successful write");
  }
}

export async function saveBoardAsTemplate(boardId: string, name: string): Promise<Board> {
  // The template is made from the file: the open board's last edits go there first.
  if (useBoardStore.getState().currentBoard?.id === boardId) await flushPendingSave();
  const data = await StorageService.getBoard(boardId);
  if (!data) throw new Error(`Board ${boardId} could not be loaded`);
  const elements = stripForTemplate(copyElementsWithFreshIds(data.elements));
  const template = await createBoardWithElements(name, elements, true);
  await refreshAfterWrite();
  return template;
}

export async function createBoardFromTemplate(template: Board): Promise<Board> {
  const data = await StorageService.getBoard(template.id);
  if (!data) throw new Error(`Template ${template.id} could not be loaded`);
  const board = await createBoardWithElements(boardNameFromTemplate(template.name), copyElementsWithFreshIds(data.elements), false);
  emitAppEvent({ type: "board.created", boardId: board.id });
  await refreshAfterWrite();
  await loadBoardData(board.id);
  return board;
}

export function useBoardTemplates() {
  return { saveBoardAsTemplate, createBoardFromTemplate, templateSummary };
}
