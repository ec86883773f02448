import { describe, expect, it } from "vitest";
import { image, note } from "../test/fixtures";
import { DrawnPictures, type PictureSource } from "./drawnPictures";

describe("the pictures a scene was drawn with", () => {
  const a = {} as CanvasImageSource;
  const b = {} as CanvasImageSource;
  const elements = [image("p", 0, 0, 100, 50, { src: "p.png" }), image("q", 200, 0, 100, 50, { src: "q.png", thumbnailSrc: "q-thumb.webp" }), note("n", 0, 100)];
  const source = (pictures: Record<string, CanvasImageSource>): PictureSource => ({ get: (src) => pictures[src] });
  const drawnWith = (pictures: Record<string, CanvasImageSource>, whole = true) => {
    const tracker = new DrawnPictures();
    const rec = tracker.recorder(source(pictures));
    rec.images.get("p.png");
    rec.images.get("q-thumb.webp");
    tracker.remember(rec.seen, whole);
    return tracker;
  };

  it.each([
    ["nothing changed", { "q-thumb.webp": a }, { "q-thumb.webp": a }, []],
    ["a picture arrived", {}, { "p.png": a }, [{ x: 0, y: 0, width: 100, height: 50 }]],
    ["a thumbnail was replaced", { "q-thumb.webp": a }, { "q-thumb.webp": b }, [{ x: 200, y: 0, width: 100, height: 50 }]],
    ["a picture went (evicted)", { "p.png": a }, {}, [{ x: 0, y: 0, width: 100, height: 50 }]],
  ])("%s: the changed elements' bounds", (_name, before, after, rects) => {
    expect(drawnWith(before).repaint(source(after), elements)).toEqual(rects);
  });

  it("asks for the whole scene when a changed picture belongs to no image element", () => {
    const tracker = drawnWith({});
    const rec = tracker.recorder(source({}));
    rec.images.get("elsewhere.png");
    tracker.remember(rec.seen, false);
    expect(tracker.repaint(source({ "elsewhere.png": a }), elements)).toBeNull();
  });

  it("forgets what a whole scene no longer shows, and keeps it for a scene moved or kept", () => {
    const kept = drawnWith({ "p.png": a });
    kept.remember(new Map(), false);
    expect(kept.repaint(source({ "p.png": b }), elements)).toHaveLength(1);
    const redrawn = drawnWith({ "p.png": a });
    redrawn.remember(new Map(), true);
    expect(redrawn.repaint(source({ "p.png": b }), elements)).toEqual([]);
  });
});
