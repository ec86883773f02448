import { create } from "zustand";
import { getErrorMessage } from "../errors/errorMessage";
import type { SharedWithMeBoard } from "./readers";
import { sharingAdapter, type SharingAdapter } from "./adapter";
import { BUILT_IN_SHARE_BASE } from "./texts";

// The boards other accounts share with the signed-in user, and the address
// share links are built on.

export interface SharedWithMeState {
  boards: SharedWithMeBoard[];
  error: string | null;
  /** The board being opened, whose row waits. */
  openingId: string | null;
  shareBase: string;
  setOpeningId(id: string | null): void;
}

export const useSharedWithMeStore = create<SharedWithMeState>()((set) => ({
  boards: [],
  error: null,
  openingId: null,
  shareBase: BUILT_IN_SHARE_BASE,
  setOpeningId: (openingId) => set({ openingId }),
}));

let generation = 0;

/** Fetches the list; only the newest fetch may change it. */
export async function fetchSharedWithMe(adapter: SharingAdapter = sharingAdapter): Promise<void> {
  const mine = ++generation;
  try {
    const boards = await adapter.getSharedWithMeBoards();
    if (mine === generation) useSharedWithMeStore.setState({ boards, error: null });
  } catch (error) {
    console.error("Failed to fetch shared boards:", error);
    if (mine === generation) useSharedWithMeStore.setState({ boards: [], error: getErrorMessage(error, "Failed to load shared boards") });
  }
}

/** Signed out: nothing is shared with nobody, and a fetch under way is dropped. */
export function clearSharedWithMe(): void {
  generation++;
  useSharedWithMeStore.setState({ boards: [], error: null, openingId: null });
}

/** Asks the native side for the share base address once; on failure the built-in one stays. */
export async function loadShareBase(adapter: SharingAdapter = sharingAdapter): Promise<void> {
  try {
    const base = await adapter.getShareBaseUrl();
    useSharedWithMeStore.setState({ shareBase: base });
  } catch (error) {
    console.warn("[ShareBase] Falling back to the built-in address:", error);
  }
}
