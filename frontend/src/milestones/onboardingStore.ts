import { create, type StoreApi, type UseBoundStore } from "zustand";
import { subscribeAppEvents, type AppEvent } from "../events/appEventBus";
import { LOCAL_KEYS, readJson, writeText } from "../settings/localKeys";
import { applyEventToRecord, freshRecord, markDone, readRecord, serializeRecord, type ChecklistItemId, type OnboardingRecord, type TipId } from "./onboardingRecord";

export interface OnboardingState {
  state: OnboardingRecord;
  unknownFields: Record<string, unknown>;
  checklistExpandRequest: number;
  checklistExpandedThisSession: boolean;
  checklistBackfillSettled: boolean;
  completeWelcome(sampleBoardId?: string): void;
  setSampleBoardId(id: string): void;
  markHintSeen(id: TipId): void;
  resetHintsSeen(): void;
  dismissChecklist(): void;
  showChecklist(): void;
  markChecklistShown(): void;
  settleChecklistBackfill(): void;
  backfillExistingInstall(items: ChecklistItemId[]): void;
  dismissMacNotice(): void;
  setAnalyticsOptIn(value: boolean | null): void;
  applyEvent(event: AppEvent): void;
  hydrateFromStorage(): void;
  reset(): void;
}

function createOnboardingStore() {
  return create<OnboardingState>()((set, get) => {
    const initial = readRecord(readJson(LOCAL_KEYS.onboardingState));
    const commit = (next: OnboardingRecord) => {
      const { state, unknownFields } = get();
      if (next === state || serializeRecord(next, unknownFields) === serializeRecord(state, unknownFields)) return;
      writeText(LOCAL_KEYS.onboardingState, serializeRecord(next, unknownFields));
      set({ state: next });
    };
    return {
      state: initial.record,
      unknownFields: initial.unknown,
      checklistExpandRequest: 0,
      checklistExpandedThisSession: false,
      checklistBackfillSettled: false,
      completeWelcome(sampleBoardId) {
        const state = get().state;
        const sample = sampleBoardId ?? state.sampleBoardId;
        if (state.welcomeCompleted && state.sampleBoardId === sample) return;
        const next: OnboardingRecord = { ...state, welcomeCompleted: true };
        if (sample !== undefined) next.sampleBoardId = sample;
        commit(next);
      },
      setSampleBoardId(id) {
        commit({ ...get().state, sampleBoardId: id });
      },
      markHintSeen(id) {
        commit({ ...get().state, hintsSeen: { ...get().state.hintsSeen, [id]: true } });
      },
      resetHintsSeen() {
        commit({ ...get().state, hintsSeen: freshRecord().hintsSeen });
      },
      dismissChecklist() {
        commit({ ...get().state, checklistDismissed: true });
      },
      showChecklist() {
        set({ checklistExpandRequest: get().checklistExpandRequest + 1 });
        commit({ ...get().state, checklistDismissed: false });
      },
      markChecklistShown() {
        if (!get().checklistExpandedThisSession) set({ checklistExpandedThisSession: true });
        if (get().state.checklistShownAt === undefined) commit({ ...get().state, checklistShownAt: new Date().toISOString() });
      },
      settleChecklistBackfill() {
        if (!get().checklistBackfillSettled) set({ checklistBackfillSettled: true });
      },
      backfillExistingInstall(items) {
        const state = get().state;
        if (state.checklistShownAt !== undefined || state.checklistDismissed) return;
        let next = state;
        for (const id of items) next = markDone(next, id);
        commit({ ...next, checklistDismissed: true });
      },
      dismissMacNotice() {
        commit({ ...get().state, macNoticeDismissed: true });
      },
      setAnalyticsOptIn(value) {
        commit({ ...get().state, analyticsOptIn: value });
      },
      applyEvent(event) {
        commit(applyEventToRecord(get().state, event));
      },
      hydrateFromStorage() {
        const { record, unknown } = readRecord(readJson(LOCAL_KEYS.onboardingState));
        set({ state: record, unknownFields: unknown });
      },
      reset() {
        commit(freshRecord());
      },
    };
  });
}

let store: UseBoundStore<StoreApi<OnboardingState>> | null = null;

/** The page's onboarding store, made on first use. */
export function getOnboardingStore(): UseBoundStore<StoreApi<OnboardingState>> {
  store ??= createOnboardingStore();
  return store;
}

export function useOnboarding<T>(selector: (state: OnboardingState) => T): T {
  return getOnboardingStore()(selector);
}

let bindings = 0;
let unbind: (() => void) | null = null;

/** Feeds the store from the event bus and from other windows' writes; reference counted. */
export function bindOnboardingStore(): () => void {
  bindings++;
  if (bindings === 1) {
    const onboarding = getOnboardingStore();
    const offEvents = subscribeAppEvents((event) => onboarding.getState().applyEvent(event));
    const onStorage = (event: StorageEvent) => {
      if (event.key === null || event.key === LOCAL_KEYS.onboardingState) onboarding.getState().hydrateFromStorage();
    };
    window.addEventListener("storage", onStorage);
    unbind = () => {
      offEvents();
      window.removeEventListener("storage", onStorage);
    };
  }
  let released = false;
  return () => {
    if (released) return;
    released = true;
    bindings--;
    if (bindings === 0) {
      unbind?.();
      unbind = null;
    }
  };
}

/** For tests: a new store that reads the storage again. */
export function resetOnboardingStoreForTests(): void {
  store = null;
}
