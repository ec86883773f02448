import { initialAppState, useAppStore } from "../boards/appStore";
import { useBoardHistoryStore } from "../boards/boardHistoryStore";
import { resetAutoOpenForTests } from "../boards/boardOperations";
import { resetBoardSaveState } from "../boards/boardSave";
import { initialBoardState, useBoardStore } from "../boards/boardStore";
import { resetLoadProblems } from "../boards/loadProblem";
import { useSaveProblemStore } from "../boards/saveProblem";
import { resetUnsavedPrompt } from "../boards/unsavedPrompt";
import { setViewerId } from "../boards/viewer";
import { resetOnboardingStoreForTests } from "../milestones/onboardingStore";
import { useOfflineStore } from "../offline/offlineStore";
import { loadSettings, useSettingsStore } from "../settings/settingsStore";
import { initialSyncState, useSyncStore } from "../sync/syncStore";
import { useOrphanedBoardsStore } from "../sync/orphanedBoardsStore";
import { useRealtimeConnection } from "../sync/realtimeConnection";

/** Puts every page-wide store back to its start, reading the storage again. */
export function resetStores(): void {
  resetBoardSaveState();
  resetAutoOpenForTests();
  useBoardStore.setState(initialBoardState());
  useAppStore.setState(initialAppState());
  useBoardHistoryStore.setState({ history: [] });
  useSettingsStore.setState({ settings: loadSettings() });
  useSyncStore.setState(initialSyncState());
  useOrphanedBoardsStore.getState().clear();
  useRealtimeConnection.setState({ connected: false, stale: false });
  useOfflineStore.getState().reset();
  resetOnboardingStoreForTests();
  setViewerId(null);
  useSaveProblemStore.getState().clear();
  resetUnsavedPrompt();
  resetLoadProblems();
}

/** A note record as the native side sends it. */
export function noteRecord(id: string, fields: Record<string, unknown> = {}) {
  return { id, type: "note", x: 0, y: 0, width: 200, height: 150, rotation: 0, zIndex: 1, title: "", content: "", ...fields };
}
