import { describe, expect, it } from "vitest";
import type { Element } from "../../model";
import { note } from "../test/fixtures";
import { fakeCanvas, type FakeCanvas } from "../test/fakeCanvas";
import { FaceSprites, FACE_MAX_PIXELS, type FaceLook } from "./faceSprites";
import { drawFacesAhead, drawScene, FACES_AHEAD_PX, type FrameInput } from "./frame";
import { image, swatch } from "../test/fixtures";
import { rectsTouch, rotatedBounds } from "../../geometry/geometry";
import type { Rect } from "../../geometry/viewport";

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

/** A frame at zoom 1 over the board's origin, 400 x 300, so board x runs from -200 to 200. */
const frameAt = (elements: Element[], extra: Partial<FrameInput> = {}): FrameInput => ({
  elements,
  selectedIds: new Set(),
  viewport: { zoom: 1, panX: 0, panY: 0, canvasWidth: 400, canvasHeight: 300 },
  pixelRatio: 1,
  theme: "light",
  background: "#FAFAF9",
  grid: { visible: false, size: 20 },
  ...extra,
});

describe("which notes a frame takes from sprites", () => {
  const frame = (elements: Element[], faces: FaceSprites): FrameInput => frameAt(elements, { faces });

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

describe("faces drawn ahead of a pan", () => {
  it("a face drawn ahead is copied by the frame that reaches it, which makes none itself; drawn again only for another placement", () => {
    const { faces, painted, draw } = setup();
    const a = note("a", 10, 20);
    const t: Transform = [0.5, 0, 0, 0.5, 100.25, 50.5];
    faces.begin(look, 0);
    const paint = () => painted.set("a", (painted.get("a") ?? 0) + 1);
    expect(faces.prepare(a, false, t, reach(a), paint)).toBe(true);
    // Kept: not drawn again ahead, and copied by a frame that may make no sprite of its own.
    expect(faces.prepare(a, false, [0.5, 0, 0, 0.5, 80.25, 60.5], reach(a), paint)).toBe(false);
    faces.begin(look, 0);
    expect(draw(a, [0.5, 0, 0, 0.5, 90.25, 40.5])).toBe(true);
    expect(painted.get("a")).toBe(1);
    // A fraction of a pixel off, or selected since: the old sprite is of no use and a new one is drawn.
    expect(faces.prepare(a, false, [0.5, 0, 0, 0.5, 90.5, 40.5], reach(a), paint)).toBe(true);
    expect(faces.prepare(a, true, [0.5, 0, 0, 0.5, 90.5, 40.5], reach(a), paint)).toBe(true);
    expect(painted.get("a")).toBe(3);
    expect(faces.size.count).toBe(1);
  });

  const ahead = (elements: Element[], extra: Partial<FrameInput> = {}, allowed = Infinity) => {
    const faces = new FaceSprites((w, h) => fakeCanvas(w, h).canvas);
    faces.begin(look, 0);
    const drawn: string[] = [];
    let left = allowed;
    const screen = fakeCanvas(400, 300);
    drawFacesAhead(screen.ctx, frameAt(elements, extra), faces, () => left-- > 0);
    // Which notes now have a sprite: a frame allowed none copies exactly those.
    faces.begin(look, 0);
    const t = [1, 0, 0, 1, 200, 150] as Transform;
    for (const e of elements) if (faces.draw(screen.ctx, e, false, t, reach(e), () => {})) drawn.push(e.id);
    return drawn;
  };

  it.each([
    ["a note wholly in view (already drawn into the scene)", note("in", -50, -30, 100, 60), false],
    ["a note across the view's edge", note("edge", 150, 0, 100, 60), true],
    ["a note just outside the view", note("near", 250, 0, 100, 60), true],
    [`a note further out than ${FACES_AHEAD_PX} pixels`, note("far", 400, 0, 100, 60), false],
    ["a translucent note across the edge (always drawn directly)", note("veil", 150, 0, 100, 60, { opacity: 0.5 }), false],
    ["a swatch across the edge (no sprite of its own)", swatch("sw", 150, 0), false],
  ] as [string, Element, boolean][])("%s: drawn ahead %s", (_name, e, expected) => {
    expect(ahead([e])).toEqual(expected ? [e.id] : []);
  });

  it("the nearest are drawn first, and none for a frame that draws shadows (its notes may cast theirs through the context)", () => {
    const far = note("far", 320, 0, 30, 30);
    const edge = note("edge", 190, 100, 30, 30);
    const near = note("near", -260, 0, 30, 30);
    expect(ahead([far, edge, near], {}, 2)).toEqual(["edge", "near"]);
    expect(ahead([far, edge, near], { shadows: true })).toEqual([]);
  });

  /**
   * The notes a pan's idle work draws ahead, in the order it draws them, by
   * the rule itself over every element of the board: opaque notes in draw
   * order whose box (grown by the face's two screen pixels) reaches within
   * FACES_AHEAD_PX of the view without lying wholly inside it, nearest first.
   */
  function expectedAhead(elements: Element[], input: FrameInput): string[] {
    const vp = input.viewport;
    const view = { x: vp.panX - vp.canvasWidth / 2 / vp.zoom, y: vp.panY - vp.canvasHeight / 2 / vp.zoom, width: vp.canvasWidth / vp.zoom, height: vp.canvasHeight / vp.zoom };
    const g = FACES_AHEAD_PX / vp.zoom;
    const area = { x: view.x - g, y: view.y - g, width: view.width + 2 * g, height: view.height + 2 * g };
    const lifted = input.liftedIds ?? new Set<string>();
    const top = Math.max(...elements.map((e) => e.zIndex));
    const z = (e: Element) => (lifted.has(e.id) ? top + 1 + Math.max(e.zIndex, 0) : e.zIndex);
    const order = elements.map((e, i) => ({ e, i })).sort((a, b) => z(a.e) - z(b.e) || a.i - b.i).map((x) => x.e);
    const pad = 2 / vp.zoom;
    const rows: { id: string; far: number }[] = [];
    for (const e of order) {
      if (e.type !== "note" || (e.opacity ?? 1) !== 1) continue;
      const box: Rect = rotatedBounds(e);
      const r = { x: box.x - pad, y: box.y - pad, width: box.width + 2 * pad, height: box.height + 2 * pad };
      const inside = r.x >= view.x && r.y >= view.y && r.x + r.width <= view.x + view.width && r.y + r.height <= view.y + view.height;
      if (inside || !rectsTouch(box, area) || !rectsTouch(r, area)) continue;
      const far = Math.max(Math.abs(r.x + r.width / 2 - vp.panX) - view.width / 2, Math.abs(r.y + r.height / 2 - vp.panY) - view.height / 2);
      rows.push({ id: e.id, far });
    }
    return rows.sort((a, b) => a.far - b.far).map((r) => r.id);
  }

  /** The notes drawFacesAhead drew, in its order. */
  function drawnAhead(input: FrameInput): string[] {
    const order: string[] = [];
    const faces = new (class extends FaceSprites {
      prepare(...args: Parameters<FaceSprites["prepare"]>): boolean {
        const drew = super.prepare(...args);
        if (drew) order.push(args[0].id);
        return drew;
      }
    })((w, h) => fakeCanvas(w, h).canvas);
    faces.begin(look, 0);
    drawFacesAhead(fakeCanvas(400, 300).ctx, input, faces, () => true);
    return order;
  }

  // A board of notes among pictures and swatches, scattered over several screens in a shuffled
  // stacking order, some notes translucent or turned: every note near the view's edge is a candidate.
  const scattered = (() => {
    const out: Element[] = [];
    let seed = 7;
    const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    for (let i = 0; i < 600; i++) {
      const x = Math.round(rnd() * 2400 - 1200);
      const y = Math.round(rnd() * 1800 - 900);
      const zIndex = Math.floor(rnd() * 50);
      const kind = i % 4;
      if (kind === 0) out.push(image(`img-${i}`, x, y, 60 + (i % 5) * 20, 40, { zIndex }));
      else if (kind === 1) out.push(swatch(`sw-${i}`, x, y, 40, 40, { zIndex }));
      else out.push(note(`note-${i}`, x, y, 30 + (i % 7) * 15, 20 + (i % 3) * 20, { zIndex, rotation: i % 9 === 0 ? 20 : 0, opacity: i % 11 === 0 ? 0.6 : 1 }));
    }
    return out;
  })();

  it.each([
    ["at zoom 1 over the middle", { zoom: 1, panX: 0, panY: 0 }, undefined],
    ["zoomed out, off centre", { zoom: 0.5, panX: 310, panY: -140 }, undefined],
    ["zoomed in near a corner", { zoom: 2.5, panX: -700, panY: 500 }, undefined],
    ["while notes are lifted by a move (their own stacking order)", { zoom: 1, panX: 40, panY: 20 }, ["note-2", "note-6", "note-403"]],
  ] as [string, { zoom: number; panX: number; panY: number }, string[] | undefined][])(
    "on a scattered board %s, the notes drawn ahead are those the rule picks, in its order",
    (_name, view, lifted) => {
      const input = frameAt(scattered, { viewport: { ...view, canvasWidth: 400, canvasHeight: 300 }, liftedIds: lifted ? new Set(lifted) : undefined });
      const expected = expectedAhead(scattered, input);
      expect(expected.length).toBeGreaterThan(2);
      expect(drawnAhead(input)).toEqual(expected);
    },
  );
});
