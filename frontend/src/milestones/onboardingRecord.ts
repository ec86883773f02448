// The onboarding record kept under "quenza-onboarding-state": what the user
// has already seen and done. Unknown top-level fields are kept aside and
// written back unchanged, so a newer build's fields survive an older one.

import type { AppEvent } from "../events/appEventBus";
import { isPlainObject } from "../settings/localKeys";

export const ONBOARDING_VERSION = 3;

export const TIP_IDS = ["arrange", "tidy", "navigate", "add-search"] as const;
export type TipId = (typeof TIP_IDS)[number];

export const CHECKLIST_ITEMS = [
  { id: "create-board", label: "Create a board of your own" },
  { id: "add-5-images", label: "Add a few images to a board" },
  { id: "create-note", label: "Create a note" },
  { id: "group-or-label", label: "Make a column" },
  { id: "export-or-share", label: "Export or share a board" },
] as const;
export type ChecklistItemId = (typeof CHECKLIST_ITEMS)[number]["id"];
const ITEM_IDS: readonly string[] = CHECKLIST_ITEMS.map((item) => item.id);

export interface ChecklistEntry {
  done: boolean;
  doneAt?: string;
}

export interface OnboardingRecord {
  version: number;
  welcomeCompleted: boolean;
  sampleBoardId?: string;
  hintsSeen: Record<TipId, boolean>;
  checklist: Record<ChecklistItemId, ChecklistEntry>;
  checklistDismissed: boolean;
  checklistShownAt?: string;
  macNoticeDismissed: boolean;
  analyticsOptIn: boolean | null;
  imageAddsByBoard: Record<string, number>;
}

const KNOWN_FIELDS = new Set([
  "version",
  "welcomeCompleted",
  "sampleBoardId",
  "hintsSeen",
  "checklist",
  "checklistDismissed",
  "checklistShownAt",
  "macNoticeDismissed",
  "analyticsOptIn",
  "imageAddsByBoard",
]);

const IMAGE_ADDS_FOR_ITEM = 5;
const MAX_BOARD_COUNTS = 50;

export function freshRecord(): OnboardingRecord {
  return {
    version: ONBOARDING_VERSION,
    welcomeCompleted: false,
    hintsSeen: { arrange: false, tidy: false, navigate: false, "add-search": false },
    checklist: Object.fromEntries(ITEM_IDS.map((id) => [id, { done: false }])) as Record<ChecklistItemId, ChecklistEntry>,
    checklistDismissed: false,
    macNoticeDismissed: false,
    analyticsOptIn: null,
    imageAddsByBoard: {},
  };
}

type Migration = (raw: Record<string, unknown>) => Record<string, unknown>;
const MIGRATIONS: Record<number, Migration> = {
  0: (raw) => raw,
  1: (raw) => raw,
  2: (raw) => {
    const checklist = isPlainObject(raw.checklist) ? { ...raw.checklist } : {};
    delete checklist["try-collaboration"];
    checklist["create-note"] = { done: false };
    return { ...raw, checklist };
  },
};

const nonEmptyText = (value: unknown): value is string => typeof value === "string" && value !== "";

/** The record and its unknown fields from whatever was stored. */
export function readRecord(stored: unknown): { record: OnboardingRecord; unknown: Record<string, unknown> } {
  if (!isPlainObject(stored)) return { record: freshRecord(), unknown: {} };
  const version = Number.isInteger(stored.version) && (stored.version as number) >= 0 ? (stored.version as number) : 0;
  if (version > ONBOARDING_VERSION) return { record: freshRecord(), unknown: {} };
  let raw: Record<string, unknown> = stored;
  for (let v = version; v < ONBOARDING_VERSION; v++) {
    const step = MIGRATIONS[v];
    if (!step) return { record: freshRecord(), unknown: {} };
    try {
      raw = step(raw);
    } catch {
      return { record: freshRecord(), unknown: {} };
    }
  }
  const unknown = Object.fromEntries(Object.entries(raw).filter(([key]) => !KNOWN_FIELDS.has(key)));
  const fresh = freshRecord();
  const bool = (value: unknown, fallback: boolean) => (typeof value === "boolean" ? value : fallback);
  const hints = isPlainObject(raw.hintsSeen) ? raw.hintsSeen : {};
  const checklist = isPlainObject(raw.checklist) ? raw.checklist : {};
  const adds = isPlainObject(raw.imageAddsByBoard) ? raw.imageAddsByBoard : {};
  const record: OnboardingRecord = {
    version: ONBOARDING_VERSION,
    welcomeCompleted: bool(raw.welcomeCompleted, false),
    hintsSeen: Object.fromEntries(TIP_IDS.map((id) => [id, bool(hints[id], false)])) as Record<TipId, boolean>,
    checklist: Object.fromEntries(
      ITEM_IDS.map((id) => {
        const entry = isPlainObject(checklist[id]) ? checklist[id] : {};
        const done = entry.done === true;
        return [id, done && nonEmptyText(entry.doneAt) ? { done, doneAt: entry.doneAt } : { done }];
      }),
    ) as Record<ChecklistItemId, ChecklistEntry>,
    checklistDismissed: bool(raw.checklistDismissed, false),
    macNoticeDismissed: bool(raw.macNoticeDismissed, false),
    analyticsOptIn: typeof raw.analyticsOptIn === "boolean" ? raw.analyticsOptIn : fresh.analyticsOptIn,
    imageAddsByBoard: Object.fromEntries(
      Object.entries(adds).filter(([, n]) => Number.isInteger(n) && (n as number) >= 0),
    ) as Record<string, number>,
  };
  if (nonEmptyText(raw.sampleBoardId)) record.sampleBoardId = raw.sampleBoardId;
  if (nonEmptyText(raw.checklistShownAt)) record.checklistShownAt = raw.checklistShownAt;
  return { record, unknown };
}

export function markDone(record: OnboardingRecord, id: ChecklistItemId, now: Date = new Date()): OnboardingRecord {
  if (record.checklist[id].done) return record;
  return { ...record, checklist: { ...record.checklist, [id]: { done: true, doneAt: now.toISOString() } } };
}

export function applyEventToRecord(record: OnboardingRecord, event: AppEvent, now: Date = new Date()): OnboardingRecord {
  switch (event.type) {
    case "board.created":
      return event.boardId === record.sampleBoardId ? record : markDone(record, "create-board", now);
    case "item.added": {
      if (record.checklist["add-5-images"].done || event.elementType !== "image" || !event.boardId) return record;
      const count = (record.imageAddsByBoard[event.boardId] ?? 0) + 1;
      if (count >= IMAGE_ADDS_FOR_ITEM) return { ...markDone(record, "add-5-images", now), imageAddsByBoard: {} };
      const others = Object.entries(record.imageAddsByBoard).filter(([id]) => id !== event.boardId);
      const kept = [...others, [event.boardId, count] as [string, number]].slice(-MAX_BOARD_COUNTS);
      return { ...record, imageAddsByBoard: Object.fromEntries(kept) };
    }
    case "note.created":
      return markDone(record, "create-note", now);
    case "group.created":
      return markDone(record, "group-or-label", now);
    case "export.done":
      return markDone(record, "export-or-share", now);
    default:
      return record;
  }
}

export function serializeRecord(record: OnboardingRecord, unknown: Record<string, unknown>): string {
  return JSON.stringify({ ...unknown, ...record });
}
