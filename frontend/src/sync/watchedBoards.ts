import { create } from "zustand";

// Boards of other accounts that the user works with besides the open one
// (their team's boards): the realtime list channel watches them too.
// Whatever knows the team sets the ids; the realtime client reads them.

const IDENTIFIER = /^[a-zA-Z0-9_-]+$/;

export interface WatchedBoardsState {
  teamBoardIds: readonly string[];
  setTeamBoardIds(ids: readonly string[]): void;
}

export const useWatchedBoards = create<WatchedBoardsState>()((set, get) => ({
  teamBoardIds: [],
  setTeamBoardIds(ids) {
    const next = [...new Set(ids.filter((id) => IDENTIFIER.test(id)))].sort();
    const now = get().teamBoardIds;
    if (next.length === now.length && next.every((id, i) => id === now[i])) return;
    set({ teamBoardIds: next });
  },
}));

/**
 * The ids the list channel watches: the open board of another account and
 * the team's boards, each once, sorted; an id that is no plain identifier
 * never goes into the channel's filter.
 */
export function listChannelIds(openOthersBoard: string | null, teamBoardIds: readonly string[]): string[] {
  const all = openOthersBoard ? [openOthersBoard, ...teamBoardIds] : [...teamBoardIds];
  return [...new Set(all.filter((id) => IDENTIFIER.test(id)))].sort();
}
