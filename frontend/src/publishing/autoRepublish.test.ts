import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAutoRepublish, REPUBLISH_DELAY_MS, type RepublishDeps, type RepublishInputs } from "./autoRepublish";
import type { PublishState } from "./publicationRecords";
import { useRepublishStore } from "./republishStore";

const published = (boardId: string): PublishState => ({
  teamId: "t1",
  teamName: "Studio",
  isTeamAdmin: true,
  publication: { boardId, slug: "spring", status: "published", publishedAt: "2026-01-01T00:00:00Z", updatedAt: "2026-01-01T00:00:00Z" },
});
const unpublished: PublishState = { teamId: "t1", teamName: "Studio", isTeamAdmin: true, publication: null };

function setup(state: (boardId: string) => PublishState = published) {
  const regenerate = vi.fn(async () => ({ slug: "spring", status: "published" as const, unchanged: false }));
  const getBoardPublishState = vi.fn(async (boardId: string) => state(boardId));
  const prepareBoard = vi.fn(async () => ({ considered: 2, prepared: 2, failed: 0 }));
  const logger = { debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() };
  const deps: RepublishDeps = { publications: { getBoardPublishState, regenerate }, renditions: { prepareBoard }, status: useRepublishStore.getState(), logger: logger as never };
  const auto = createAutoRepublish(deps);
  let inputs: RepublishInputs = { signedIn: true, boardId: "b1", savedGeneration: 0, pushedSyncCycles: 0 };
  const change = (patch: Partial<RepublishInputs>) => {
    inputs = { ...inputs, ...patch };
    auto.update(inputs);
  };
  change({});
  const save = () => change({ savedGeneration: inputs.savedGeneration + 1 });
  const push = () => change({ pushedSyncCycles: inputs.pushedSyncCycles + 1 });
  return { auto, change, save, push, regenerate, getBoardPublishState, prepareBoard, logger };
}

const phase = (boardId: string) => useRepublishStore.getState().statuses[boardId]?.phase;

describe("automatic re-publish", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    useRepublishStore.getState().reset();
  });
  afterEach(() => vi.useRealTimers());

  it("regenerates once, 30 s after the sync that pushed two saves", async () => {
    const t = setup();
    t.save();
    t.save();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(phase("b1")).toBeUndefined(); // saves alone are not in the cloud yet
    t.push();
    expect(phase("b1")).toBe("pending");
    await vi.advanceTimersByTimeAsync(REPUBLISH_DELAY_MS - 1);
    expect(t.regenerate).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(t.regenerate).toHaveBeenCalledTimes(1);
    expect(t.regenerate).toHaveBeenCalledWith("b1");
    expect(t.prepareBoard).toHaveBeenCalledWith("b1");
    expect(phase("b1")).toBe("updated");
    await vi.advanceTimersByTimeAsync(5 * REPUBLISH_DELAY_MS);
    expect(t.regenerate).toHaveBeenCalledTimes(1);
  });

  it("moves the run back to 30 s after the last save or push", async () => {
    const t = setup();
    t.save();
    t.push();
    await vi.advanceTimersByTimeAsync(20_000);
    t.save();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(t.regenerate).not.toHaveBeenCalled();
    t.push();
    await vi.advanceTimersByTimeAsync(REPUBLISH_DELAY_MS - 1);
    expect(t.regenerate).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(t.regenerate).toHaveBeenCalledTimes(1);
  });

  it("does nothing for a push without a save of the open board", async () => {
    const t = setup();
    t.push();
    await vi.advanceTimersByTimeAsync(2 * REPUBLISH_DELAY_MS);
    expect(t.getBoardPublishState).not.toHaveBeenCalled();
  });

  it.each([
    ["switching to another board", { boardId: "b2" }],
    ["closing the board", { boardId: null }],
    ["signing out", { signedIn: false }],
  ] as const)("cancels a pending run on %s", async (_, patch) => {
    const t = setup();
    t.save();
    t.push();
    expect(phase("b1")).toBe("pending");
    await vi.advanceTimersByTimeAsync(10_000);
    t.change(patch);
    expect(phase("b1")).toBeUndefined();
    await vi.advanceTimersByTimeAsync(2 * REPUBLISH_DELAY_MS);
    expect(t.regenerate).not.toHaveBeenCalled();
  });

  it("leaves a board that is not published alone", async () => {
    const t = setup(() => unpublished);
    t.save();
    t.push();
    await vi.advanceTimersByTimeAsync(REPUBLISH_DELAY_MS);
    expect(t.getBoardPublishState).toHaveBeenCalledTimes(1);
    expect(t.regenerate).not.toHaveBeenCalled();
    expect(phase("b1")).toBeUndefined();
  });

  it("shows a failed regeneration with its reason", async () => {
    const t = setup();
    t.regenerate.mockRejectedValueOnce(new Error("This board is not published right now."));
    t.save();
    t.push();
    await vi.advanceTimersByTimeAsync(REPUBLISH_DELAY_MS);
    expect(useRepublishStore.getState().statuses.b1).toMatchObject({ phase: "failed", reason: "This board is not published right now." });
    expect(t.logger.warn).toHaveBeenCalledWith("useAutoRepublish: the automatic re-publish did not happen", expect.any(String));
  });

  it("runs again after an in-flight run when the board was pushed meanwhile", async () => {
    const t = setup();
    let finish!: () => void;
    t.regenerate.mockImplementationOnce(() => new Promise((done) => (finish = () => done({ slug: "spring", status: "published", unchanged: false }))));
    t.save();
    t.push();
    await vi.advanceTimersByTimeAsync(REPUBLISH_DELAY_MS);
    expect(t.regenerate).toHaveBeenCalledTimes(1);
    t.save();
    t.push();
    await vi.advanceTimersByTimeAsync(2 * REPUBLISH_DELAY_MS);
    expect(t.regenerate).toHaveBeenCalledTimes(1); // never two at once
    finish();
    await vi.advanceTimersByTimeAsync(REPUBLISH_DELAY_MS);
    expect(t.regenerate).toHaveBeenCalledTimes(2);
    expect(phase("b1")).toBe("updated");
  });
});

describe("republish status store", () => {
  it("keeps only the 32 boards set most recently", () => {
    const store = useRepublishStore.getState();
    store.reset();
    for (let i = 0; i < 32; i++) store.set(`b${i}`, "pending");
    store.set("b0", "updated"); // setting again moves it to the end
    store.set("b32", "pending");
    const ids = Object.keys(useRepublishStore.getState().statuses);
    expect(ids).toHaveLength(32);
    expect(ids).not.toContain("b1");
    expect(ids.slice(-2)).toEqual(["b0", "b32"]);
  });
});
