import { describe, expect, it, vi } from "vitest";
import { applyCloudThumbnails, backfillCandidates, backfillCloudThumbnails, createThumbnailBackfill, type BackfillBoardAccess, type ThumbnailBackfillAdapter } from "./cloudThumbnailBackfill";

const logger = () => ({ debug: vi.fn(), info: vi.fn(), warn: vi.fn(), error: vi.fn() });
const img = (id: string, src: string, extra: Record<string, unknown> = {}) => ({ id, type: "image", src, ...extra });

/** A stand-in for the cloud: answers a thumbnail name per candidate and records what it was sent. */
function fakeCloud(answer?: (boardId: string, c: Array<{ id: string; src: string }>) => unknown) {
  const calls: Array<{ boardId: string; candidates: Array<{ id: string; src: string }> }> = [];
  const adapter: ThumbnailBackfillAdapter = {
    async backfill(boardId, candidates) {
      calls.push({ boardId, candidates });
      return answer ? answer(boardId, candidates) : candidates.map((c) => ({ id: c.id, thumbnailSrc: `thumbs/${c.id}.webp` }));
    },
  };
  return { adapter, calls };
}

function board(openId: string | null) {
  const applied: Array<Map<string, { thumbnailSrc: string }>> = [];
  const access: BackfillBoardAccess & { applied: typeof applied; open: string | null } = {
    applied,
    open: openId,
    openBoardId: () => access.open,
    setThumbnails: (changes) => void applied.push(changes),
  };
  return access;
}

describe("cloud thumbnail candidates", () => {
  it("sends only local image files without a thumbnail", () => {
    const elements = [
      img("a", "a.png"),
      img("thumbed", "b.png", { thumbnailSrc: "b_thumb.webp" }),
      img("data", "data:image/png;base64,AAAA"),
      img("svg", "drawing.svg"),
      img("SVG", "drawing.SVG"),
      img("web", "https://example.com/x.png"),
      img("empty", ""),
      { id: "n", type: "note", src: "c.png" },
    ];
    expect(backfillCandidates(elements)).toEqual([{ id: "a", src: "a.png" }]);
  });
});

describe("asking the cloud", () => {
  it.each([
    ["a list", () => [{ id: "a", thumbnailSrc: "t/a.webp" }, { id: 3 }, { id: "b", thumbnailSrc: "" }], [{ id: "a", thumbnailSrc: "t/a.webp" }], null],
    ["not a list", () => ({ items: [] }), [], "cloud thumbnail backfill returned an unexpected shape"],
    ["null", () => null, [], "cloud thumbnail backfill returned an unexpected shape"],
    ["a failure", () => Promise.reject("Not signed in"), [], "cloud thumbnail backfill failed"],
  ])("an answer that is %s gives the valid items only and never throws", async (_name, answer, expected, warning) => {
    const log = logger();
    const cloud = fakeCloud(answer as never);
    expect(await backfillCloudThumbnails([img("a", "a.png")], "board-1", cloud.adapter, log)).toEqual(expected);
    if (warning) expect(log.warn).toHaveBeenCalledWith(warning, expect.any(String));
    else expect(log.warn).not.toHaveBeenCalled();
  });

  it("no candidates: nothing is sent", async () => {
    const cloud = fakeCloud();
    expect(await backfillCloudThumbnails([img("d", "data:x")], "b", cloud.adapter, logger())).toEqual([]);
    expect(cloud.calls).toEqual([]);
  });
});

describe("back-filling opened boards", () => {
  it("runs once per board per page and sets the answers in one update", async () => {
    const cloud = fakeCloud();
    const open = board("b1");
    const backfill = createThumbnailBackfill(cloud.adapter, open, logger());
    await backfill.boardLoaded({ boardId: "b1", editable: true, elements: [img("a", "a.png"), img("b", "b.jpg")] });
    await backfill.boardLoaded({ boardId: "b1", editable: true, elements: [img("a", "a.png")] });
    expect(cloud.calls).toEqual([{ boardId: "b1", candidates: [{ id: "a", src: "a.png" }, { id: "b", src: "b.jpg" }] }]);
    expect(open.applied).toEqual([new Map([["a", { thumbnailSrc: "thumbs/a.webp" }], ["b", { thumbnailSrc: "thumbs/b.webp" }]])]);
  });

  it.each([
    ["a view-only shared board", { boardId: "s", editable: false, elements: [img("a", "a.png")] }],
    ["an empty board", { boardId: "e", editable: true, elements: [] }],
  ])("%s never asks", async (_name, loaded) => {
    const cloud = fakeCloud();
    await createThumbnailBackfill(cloud.adapter, board(loaded.boardId), logger()).boardLoaded(loaded);
    expect(cloud.calls).toEqual([]);
  });

  it("an answer that arrives after the user switched boards changes nothing", async () => {
    const open = board("b1");
    const cloud = fakeCloud((_id, c) => {
      open.open = "b2";
      return c.map((x) => ({ id: x.id, thumbnailSrc: "late.webp" }));
    });
    await createThumbnailBackfill(cloud.adapter, open, logger()).boardLoaded({ boardId: "b1", editable: true, elements: [img("a", "a.png")] });
    expect(open.applied).toEqual([]);
    expect(applyCloudThumbnails([{ id: "a", thumbnailSrc: "x" }], "b2", open)).toBe(true);
  });
});
