import { describe, expect, it } from "vitest";
import { listChannelIds } from "./watchedBoards";

describe("the ids the realtime list channel watches", () => {
  it.each([
    [null, [], []],
    ["open", [], ["open"]],
    ["b", ["c", "a", "b"], ["a", "b", "c"]],
    // An id that would change the channel's filter never reaches it.
    [null, ["ok-1", "x),user_id.neq.(y", "a,b", ""], ["ok-1"]],
  ])("open board %s and team boards %j watch %j", (open, team, ids) => {
    expect(listChannelIds(open, team)).toEqual(ids);
  });
});
