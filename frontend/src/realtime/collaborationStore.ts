import { create } from "zustand";
import type { CollaborationStatus, CursorMessage, PresenceRecord, SelectionMessage } from "../adapters/types";

export const CURSOR_SEND_INTERVAL_MS = 33;
export const REMOTE_EXPIRY_MS = 30_000;
export const SWEEP_INTERVAL_MS = 15_000;

/** Who else is on the open board, and where their pointers and selections are. */
export interface CollaborationState {
  others: PresenceRecord[];
  cursors: ReadonlyMap<string, CursorMessage>;
  selections: ReadonlyMap<string, SelectionMessage>;
  status: CollaborationStatus;
  setOthers(others: PresenceRecord[]): void;
  putCursor(cursor: CursorMessage): void;
  putSelection(selection: SelectionMessage): void;
  /** Drops cursors and selections sent at least 30 s ago. */
  sweep(now?: number): void;
  setStatus(status: CollaborationStatus): void;
  clear(): void;
}

function put<T extends { userId: string; sentAt: number }>(map: ReadonlyMap<string, T>, value: T): ReadonlyMap<string, T> {
  const old = map.get(value.userId);
  if (old && old.sentAt > value.sentAt) return map;
  const next = new Map(map);
  next.set(value.userId, value);
  return next;
}

function fresh<T extends { sentAt: number }>(map: ReadonlyMap<string, T>, now: number): ReadonlyMap<string, T> {
  const kept = [...map].filter(([, v]) => now - v.sentAt < REMOTE_EXPIRY_MS);
  return kept.length === map.size ? map : new Map(kept);
}

export const useCollaborationStore = create<CollaborationState>()((set, get) => ({
  others: [],
  cursors: new Map(),
  selections: new Map(),
  status: "connected",
  setOthers: (others) => set({ others }),
  putCursor: (cursor) => set({ cursors: put(get().cursors, cursor) }),
  putSelection: (selection) => set({ selections: put(get().selections, selection) }),
  sweep(now = Date.now()) {
    const s = get();
    set({ cursors: fresh(s.cursors, now), selections: fresh(s.selections, now) });
  },
  setStatus: (status) => set({ status }),
  clear: () => set({ others: [], cursors: new Map(), selections: new Map() }),
}));

function isFiniteNumber(v: unknown): v is number {
  return typeof v === "number" && Number.isFinite(v);
}

export function readCursor(raw: unknown): CursorMessage | null {
  const c = raw as Partial<CursorMessage> | null;
  if (!c || typeof c.userId !== "string" || !isFiniteNumber(c.x) || !isFiniteNumber(c.y) || !isFiniteNumber(c.sentAt)) return null;
  return { userId: c.userId, x: c.x, y: c.y, sentAt: c.sentAt };
}

export function readSelection(raw: unknown): SelectionMessage | null {
  const c = raw as Partial<SelectionMessage> | null;
  if (!c || typeof c.userId !== "string") return null;
  const { x, y, width, height, sentAt } = c;
  if (![x, y, width, height, sentAt].every(isFiniteNumber)) return null;
  return { userId: c.userId, x: x!, y: y!, width: width!, height: height!, sentAt: sentAt! };
}
