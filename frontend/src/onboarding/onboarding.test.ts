import { beforeEach, describe, expect, it } from "vitest";
import { emitAppEvent } from "../events/appEventBus";
import { LOCAL_KEYS } from "../settings/localKeys";
import { applyEventToRecord, freshRecord, readRecord } from "../milestones/onboardingRecord";
import { bindOnboardingStore, getOnboardingStore, resetOnboardingStoreForTests } from "../milestones/onboardingStore";

beforeEach(() => {
  localStorage.clear();
  resetOnboardingStoreForTests();
});

describe("onboarding record", () => {
  it("migrates version 2: drops try-collaboration and adds create-note", () => {
    const { record } = readRecord({ version: 2, checklist: { "try-collaboration": { done: true }, "create-board": { done: true, doneAt: "2026-01-01T00:00:00Z" } } });
    expect(record.version).toBe(3);
    expect(record.checklist).not.toHaveProperty("try-collaboration");
    expect(record.checklist["create-note"]).toEqual({ done: false });
    expect(record.checklist["create-board"]).toEqual({ done: true, doneAt: "2026-01-01T00:00:00Z" });
  });

  it("replaces a record from a newer version and keeps unknown fields of a valid one", () => {
    expect(readRecord({ version: 4, welcomeCompleted: true }).record).toEqual(freshRecord());
    localStorage.setItem(LOCAL_KEYS.onboardingState, JSON.stringify({ version: 3, futureField: { a: 1 } }));
    getOnboardingStore().getState().markHintSeen("tidy");
    getOnboardingStore().getState().reset();
    expect(JSON.parse(localStorage.getItem(LOCAL_KEYS.onboardingState)!)).toMatchObject({ futureField: { a: 1 }, hintsSeen: { tidy: false } });
  });

  it("ticks add-5-images only at the fifth image on one board", () => {
    let record = freshRecord();
    const add = (boardId: string, elementType = "image") => {
      record = applyEventToRecord(record, { type: "item.added", boardId, elementType });
    };
    for (let i = 0; i < 4; i++) add("one");
    add("two");
    add("one", "note");
    expect(record.checklist["add-5-images"].done).toBe(false);
    add("one");
    expect(record.checklist["add-5-images"].done).toBe(true);
    expect(record.imageAddsByBoard).toEqual({});
  });

  it("does not tick create-board for the sample board", () => {
    const store = getOnboardingStore();
    const unbind = bindOnboardingStore();
    store.getState().setSampleBoardId("sample");
    emitAppEvent({ type: "board.created", boardId: "sample" });
    expect(store.getState().state.checklist["create-board"].done).toBe(false);
    emitAppEvent({ type: "board.created", boardId: "mine" });
    expect(store.getState().state.checklist["create-board"].done).toBe(true);
    unbind();
    emitAppEvent({ type: "note.created" });
    expect(store.getState().state.checklist["create-note"].done).toBe(false);
  });

  it("backfills an existing install only when the checklist was never shown", () => {
    const store = getOnboardingStore().getState();
    store.backfillExistingInstall(["create-board"]);
    expect(getOnboardingStore().getState().state).toMatchObject({ checklistDismissed: true, checklist: { "create-board": { done: true } } });
  });
});
