import { currentWebviewTarget, listen, subscribeLate, type UnlistenFn } from "../bridge";
import type { DragDropAdapter, DragDropRecord, DropPosition } from "./types";

/** The shell's file drag-and-drop events and the record type each one becomes. */
export const DRAG_DROP_EVENTS = {
  "quenza://drag-enter": "enter",
  "quenza://drag-over": "over",
  "quenza://drag-drop": "drop",
  "quenza://drag-leave": "leave",
} as const;

interface RawDragPayload {
  paths?: unknown;
  position?: unknown;
}

function readPosition(value: unknown): DropPosition {
  const pos = (typeof value === "object" && value !== null ? value : {}) as { x?: unknown; y?: unknown };
  return {
    x: typeof pos.x === "number" && Number.isFinite(pos.x) ? pos.x : 0,
    y: typeof pos.y === "number" && Number.isFinite(pos.y) ? pos.y : 0,
  };
}

function readPaths(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((p): p is string => typeof p === "string") : [];
}

/** Turns one shell event into the record the canvas reads, or null for a type it does not know. */
export function toDragDropRecord(type: string, payload: unknown): DragDropRecord | null {
  const raw = (typeof payload === "object" && payload !== null ? payload : {}) as RawDragPayload;
  switch (type) {
    case "enter":
    case "drop":
      return { type, paths: readPaths(raw.paths), position: readPosition(raw.position) };
    case "over":
      return { type, position: readPosition(raw.position) };
    case "leave":
      return { type };
    default:
      console.warn(`[dragDrop] Unknown drag-and-drop event type '${type}'`);
      return null;
  }
}

export const dragDropAdapter: DragDropAdapter = {
  subscribe(callback: (event: DragDropRecord) => void): () => void {
    return subscribeLate(
      async () => {
        const target = currentWebviewTarget();
        const unlistens: UnlistenFn[] = [];
        try {
          for (const [eventName, type] of Object.entries(DRAG_DROP_EVENTS)) {
            unlistens.push(
              await listen(
                eventName,
                (event) => {
                  const record = toDragDropRecord(type, event.payload);
                  if (record) callback(record);
                },
                { target },
              ),
            );
          }
        } catch (error) {
          await Promise.allSettled(unlistens.map((fn) => fn()));
          throw error;
        }
        return async () => {
          await Promise.allSettled(unlistens.map((fn) => fn()));
        };
      },
      (error) => console.error("[dragDrop] Failed to set up drag-and-drop listener:", error),
    );
  },
};
