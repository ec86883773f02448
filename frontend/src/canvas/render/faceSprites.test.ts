import { describe, expect, it } from "vitest";
import type { Element } from "../../model";
import { note } from "../test/fixtures";
import { fakeCanvas, type FakeCanvas } from "../test/fakeCanvas";
import { FaceSprites, FACE_MAX_PIXELS, type FaceLook } from "./faceSprites";
import { drawScene, type FrameInput } from "./frame";

type Transform = [number, number, number, number, number, number];
const look: FaceLook = { theme: "light", readOnly: false, fonts: 0, settings: null };
const reach = (e: Element) => ({ x: e.x, y: e.y, width: e.width, height: e.height });

/** A sprite cache over fake canvases, the canvases it made, and how often each note's face was painted. */
function setup(capBytes?: number) {
  const made: FakeCanvas[] = [];
  const faces = new FaceSprites((w, h) => {
    const c = fakeCanvas(w, h);
    made.push(c);
    return c.canvas;
  }, capBytes);
  const painted = new Map<string, number>();
  const screen = fakeCanvas(400, 300);
  const draw = (e: Element, t: Transform, selected = false) =>
    faces.draw(screen.ctx, e, selected, t, reach(e), () => painted.set(e.id, (painted.get(e.id) ?? 0) + 1));
  return { faces, made, painted, screen, draw };
}

describe("notes' faces kept as sprites", () => {
  const a = note("a", 10, 20);

  it("a face drawn again a whole number of pixels away is copied, its pixels shifted by as much", () => {
    const { faces, painted, screen, draw } = setup();
    faces.begin(look, 1);
    expect(draw(a, [0.5, 0, 0, 0.5, 100.25, 50.5])).toBe(true);
    faces.begin(look, 0);
    expect(draw(a, [0.5, 0, 0, 0.5, 87.25, 53.5])).toBe(true);
    expect(painted.get("a")).toBe(1);
    const [first, second] = screen.drawn;
    expect([second.x - first.x, second.y - first.y]).toEqual([-13, 3]);
    // The sprite's pixels start at whole pixels round the face: 0.5 * 10 + 100.25 = 105.25 lies in its second column.
    expect(first).toMatchObject({ x: 104, y: 59 });
  });

  it.each([
    ["by a fraction of a pixel", [0.5, 0, 0, 0.5, 100.75, 50.5], false],
    ["at another scale", [0.6, 0, 0, 0.6, 100.25, 50.5], false],
    ["selected since", [0.5, 0, 0, 0.5, 100.25, 50.5], true],
  ] as [string, Transform, boolean][])("a face drawn again %s is painted afresh, never copied from the old sprite", (_name, t, selected) => {
    const { faces, made, painted, draw } = setup();
    faces.begin(look, 1);
    draw(a, [0.5, 0, 0, 0.5, 100.25, 50.5]);
    // With no sprite allowed to be made, the caller draws it directly.
    faces.begin(look, 0);
    expect(draw(a, t, selected)).toBe(false);
    faces.begin(look, 1);
    expect(draw(a, t, selected)).toBe(true);
    expect(painted.get("a")).toBe(2);
    // The old sprite's pixels were given back.
    expect(made[0].canvas.width).toBe(0);
    expect(faces.size.count).toBe(1);
  });

  it.each([
    ["theme", { ...look, theme: "dark" }],
    ["fonts", { ...look, fonts: 1 }],
    ["settings", { ...look, settings: {} }],
    ["read-only board", { ...look, readOnly: true }],
  ] as [string, FaceLook][])("a change of %s forgets every face", (_name, changed) => {
    const { faces, draw } = setup();
    faces.begin(look, 2);
    draw(a, [1, 0, 0, 1, 0, 0]);
    draw(note("b", 200, 20), [1, 0, 0, 1, 0, 0]);
    faces.begin(changed, 0);
    expect(faces.size).toEqual({ count: 0, bytes: 0 });
    expect(draw(a, [1, 0, 0, 1, 0, 0])).toBe(false);
  });

  it("a frame makes no more sprites than it may; the rest are left to be drawn directly", () => {
    const { faces, painted, draw } = setup();
    const notes = Array.from({ length: 5 }, (_, i) => note(`n${i}`, i * 250, 0));
    faces.begin(look, 3);
    expect(notes.map((n) => draw(n, [1, 0, 0, 1, 0, 0]))).toEqual([true, true, true, false, false]);
    expect(painted.size).toBe(3);
  });

  it("past its allowance the least recently drawn faces are given back, and none larger than the allowance is kept", () => {
    // A note of 100 x 100 at scale 1 takes 102 x 102 pixels: room for two.
    const bytes = 4 * 102 * 102;
    const { faces, made, draw } = setup(2 * bytes);
    const [p, q, r] = ["p", "q", "r"].map((id, i) => note(id, i * 300, 0));
    const t: Transform = [1, 0, 0, 1, 0, 0];
    faces.begin(look, 3);
    draw(p, t);
    draw(q, t);
    // p drawn again is the most recent: q goes when r comes.
    faces.begin(look, 3);
    draw(p, t);
    draw(r, t);
    expect(faces.size).toEqual({ count: 2, bytes: 2 * bytes });
    expect(made.map((c) => c.canvas.width)).toEqual([102, 0, 102]);
    faces.begin(look, 3);
    expect(draw(q, [3, 0, 0, 3, 0, 0])).toBe(false);
    expect(faces.size.count).toBe(2);
  });

  it("a face larger than a sprite may be is always drawn directly", () => {
    const { faces, draw } = setup();
    const side = Math.ceil(Math.sqrt(FACE_MAX_PIXELS));
    faces.begin(look, 1);
    expect(draw({ ...a, width: side, height: side }, [1, 0, 0, 1, 0, 0])).toBe(false);
    expect(faces.size.count).toBe(0);
  });
});

describe("which notes a frame takes from sprites", () => {
  const frame = (elements: Element[], faces: FaceSprites): FrameInput => ({
    elements,
    selectedIds: new Set(),
    viewport: { zoom: 1, panX: 0, panY: 0, canvasWidth: 400, canvasHeight: 300 },
    pixelRatio: 1,
    theme: "light",
    background: "#FAFAF9",
    grid: { visible: false, size: 20 },
    faces,
  });

  it.each([
    ["an opaque note", {}, 1],
    ["a translucent note (its parts are blended one by one)", { opacity: 0.5 }, 0],
  ])("%s", (_name, over, kept) => {
    const made: FakeCanvas[] = [];
    const faces = new FaceSprites((w, h) => {
      const c = fakeCanvas(w, h);
      made.push(c);
      return c.canvas;
    });
    faces.begin(look, 4);
    drawScene(fakeCanvas(400, 300).ctx, frame([{ ...note("a", 0, 0), ...over } as Element], faces));
    expect(faces.size.count).toBe(kept);
  });
});
