import { anchorPoint } from "../../model/anchors";
import type { ConnectorEndpoint } from "../../model/connector";
import { validateElementList, type Element } from "../../model/element";

// Turning stored clipboard records into new records for this board: fresh
// ids, the paste offset, and references mended to point at the copies.

export const CLIPBOARD_KEY = "quenza-clipboard";
export const CLIPBOARD_SIZE_WARNING = 5_242_880;

export interface StoredClipboard {
  boardId: string | null;
  elements: Element[];
}

export function serializeClipboard(boardId: string | null, elements: readonly Element[]): string {
  return JSON.stringify({ v: 1, boardId, elements });
}

/** The stored entry, or null when it is no JSON or its elements fail the check. */
export function parseClipboard(text: string): StoredClipboard | null {
  try {
    const value: unknown = JSON.parse(text);
    if (Array.isArray(value)) return { boardId: null, elements: validateElementList(value) };
    if (typeof value === "object" && value !== null && (value as { v?: unknown }).v === 1) {
      const rec = value as { boardId?: unknown; elements?: unknown };
      return { boardId: typeof rec.boardId === "string" ? rec.boardId : null, elements: validateElementList(rec.elements) };
    }
    return null;
  } catch {
    return null;
  }
}

export function pasteStep(grid: { enabled: boolean; size: number }): number {
  return grid.enabled && Number.isFinite(grid.size) && grid.size > 0 ? grid.size : 20;
}

export function planPastedElements(copied: readonly Element[], board: readonly Element[], d: number, newId: () => string = () => crypto.randomUUID()): Record<string, unknown>[] {
  const ids = new Map<string, string>();
  for (const e of copied) ids.set(e.id, newId());
  const top = board.reduce((m, e) => Math.max(m, e.zIndex), -Infinity);
  const baseZ = Number.isFinite(top) ? top : 0;
  const byId = new Map(board.map((e) => [e.id, e]));

  const endpoint = (ep: ConnectorEndpoint): ConnectorEndpoint => {
    if (ep.kind === "free") return { kind: "free", x: ep.x + d, y: ep.y + d };
    const copy = ids.get(ep.elementId);
    if (copy) return { ...ep, elementId: copy };
    const target = byId.get(ep.elementId);
    const p = target ? anchorPoint(target, ep.anchor) : null;
    return p ? { kind: "free", x: p.x + d, y: p.y + d } : { kind: "free", x: d, y: d };
  };

  return copied.map((e, i) => {
    const out: Record<string, unknown> = { ...e, id: ids.get(e.id), x: e.x + d, y: e.y + d, zIndex: baseZ + i + 1 };
    if (e.type === "connector") {
      out.startEndpoint = endpoint(e.startEndpoint);
      out.endEndpoint = endpoint(e.endEndpoint);
      if (e.controlPoint) out.controlPoint = { x: e.controlPoint.x + d, y: e.controlPoint.y + d };
    } else if (e.type === "column") {
      out.children = e.children.filter((c) => ids.has(c)).map((c) => ids.get(c));
    } else if (e.type === "image" && e.parentColumn !== undefined) {
      const col = ids.get(e.parentColumn);
      if (col) out.parentColumn = col;
      else delete out.parentColumn;
    }
    return out;
  });
}
