import type { Element } from "../../model";
import type { Rect } from "../../geometry/viewport";
import type { MakeSurface, OffscreenSurface } from "../../draw/offscreen";
import { recordValue } from "./frameProbe";

/** What the kept faces may hold together, in bytes of pixels (four a pixel). */
export const FACE_SPRITE_BYTES = 40 * 1024 * 1024;
/**
 * The most faces one frame draws into sprites; the rest of its faces it draws
 * directly, as before, and later frames make theirs. Making a sprite costs a
 * canvas and a first copy from it, which in Chromium outweighs a note's own
 * drawing: a pan over a board of notes whose frames made several each drew
 * slower at p95, where one a frame keeps it as it was.
 */
export const FACE_BUILDS_PER_FRAME = 1;
/** Milliseconds of notes' faces drawn ahead after each frame of a pan, while the next one waits. */
export const FACES_AHEAD_SLICE_MS = 3;
/** A face larger than this many backing-store pixels is always drawn directly: few are on show at that size. */
export const FACE_MAX_PIXELS = 512 * 512;
/** How far from whole pixels a sprite may land and still be taken for the same placement. */
const WHOLE = 1e-6;

/** Everything a note's face depends on besides its record, the selection and the scale. */
export interface FaceLook {
  theme: string;
  readOnly: boolean;
  fonts: number;
  /** The settings the kinds read their colours from; replaced whole when any of them changes. */
  settings: unknown;
}

/** A frame's board transform, board units to backing-store pixels, as [a, b, c, d, e, f]. */
type BoardTransform = readonly [number, number, number, number, number, number];
/** Draws a note's face onto `target`, under the transform it was given. */
type PaintFace = (target: CanvasRenderingContext2D) => void;

interface Sprite {
  canvas: OffscreenSurface;
  selected: boolean;
  scale: number;
  /** The translation of the board transform the sprite was drawn under, in its own pixels. */
  tx: number;
  ty: number;
  bytes: number;
}

/**
 * The faces of notes, each drawn once into a small canvas of its own at the
 * frame's scale and then copied wherever a frame draws the note again: in
 * WebKit a note's few lines of text cost far more to write than its pixels
 * cost to copy, and a pan's strips cross each note many times on its way into
 * view.
 *
 * A sprite is drawn under the frame's own transform moved by whole pixels and
 * copied back by whole pixels, so each of its pixels is the one the direct
 * drawing paints there; the only difference is where the note's edges are
 * partly covered, whose colour is rounded once more on the way (by a level at
 * most). A sprite lands only where the transform sits on the same fraction of
 * a pixel as when it was drawn, which holds for the whole of a pan at one
 * zoom.
 *
 * Only pans draw new sprites, one a frame (`FACE_BUILDS_PER_FRAME`); other
 * frames copy those that fit and draw the rest directly. A change of scale,
 * theme, fonts or settings forgets them all, and past `FACE_SPRITE_BYTES` the
 * least recently drawn are given back.
 */
export class FaceSprites {
  /** By record (records never change); in the order they were last drawn, the least recent first. */
  private sprites = new Map<Element, Sprite>();
  private bytes = 0;
  private look: FaceLook | null = null;
  private builds = 0;
  /** The last frame's faces drawn into sprites and copied from them, for the benchmark. */
  private built = 0;
  private copied = 0;
  /** Faces of the last frame left to be drawn directly because it had made its share of sprites. */
  private direct = 0;

  constructor(
    private readonly makeCanvas: MakeSurface,
    private readonly capBytes = FACE_SPRITE_BYTES,
  ) {}

  /** Starts a frame: `builds` faces may be drawn into new sprites. */
  begin(look: FaceLook, builds: number): void {
    if (this.built > 0) recordValue("faces built", this.built);
    if (this.copied > 0) recordValue("faces copied", this.copied);
    if (this.direct > 0) recordValue("faces drawn directly", this.direct);
    this.built = this.copied = this.direct = 0;
    const l = this.look;
    if (l === null || l.theme !== look.theme || l.readOnly !== look.readOnly || l.fonts !== look.fonts || l.settings !== look.settings) {
      this.clear();
      this.look = look;
    }
    this.builds = builds;
  }

  /** How many sprites are kept and their bytes, for tests and the benchmark. */
  get size(): { count: number; bytes: number } {
    return { count: this.sprites.size, bytes: this.bytes };
  }

  /**
   * Draws `e`'s face from its sprite onto `ctx`, whose board transform is
   * `transform`, drawing the sprite first when the frame may; `reach` is where
   * the face paints (board units). Answers false when the face is left for
   * the caller to draw directly.
   */
  draw(ctx: CanvasRenderingContext2D, e: Element, selected: boolean, transform: BoardTransform, reach: Rect, paint: PaintFace): boolean {
    const [scale, , , , tx, ty] = transform;
    let sprite = this.fitting(e, selected, scale, tx, ty);
    if (sprite === undefined) {
      if (this.builds <= 0) {
        this.direct++;
        return false;
      }
      this.builds--;
      sprite = this.build(e, selected, scale, tx, ty, reach, paint) ?? undefined;
      if (sprite === undefined) return false;
      this.built++;
    } else {
      // Drawn again: now the most recent.
      this.sprites.delete(e);
      this.sprites.set(e, sprite);
    }
    const x = Math.round(tx - sprite.tx);
    const y = Math.round(ty - sprite.ty);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.drawImage(sprite.canvas, x, y);
    ctx.setTransform(...transform);
    this.copied++;
    return true;
  }

  /**
   * Idle work ahead of the frames that will uncover `e`: draws its sprite
   * for `transform` as a frame's `draw` would, unless one that fits is kept.
   * Answers whether it drew one. The frame that then crosses the note copies
   * it, and none of its budget of new sprites goes to it.
   */
  prepare(e: Element, selected: boolean, transform: BoardTransform, reach: Rect, paint: PaintFace): boolean {
    const [scale, , , , tx, ty] = transform;
    if (this.fitting(e, selected, scale, tx, ty) !== undefined) return false;
    return this.build(e, selected, scale, tx, ty, reach, paint) !== null;
  }

  /** `e`'s sprite when it lands on whole pixels under this transform; one kept for another is given back. */
  private fitting(e: Element, selected: boolean, scale: number, tx: number, ty: number): Sprite | undefined {
    const sprite = this.sprites.get(e);
    if (sprite === undefined) return undefined;
    if (sprite.selected === selected && sprite.scale === scale && sameFraction(tx, sprite.tx) && sameFraction(ty, sprite.ty)) return sprite;
    this.forget(e, sprite);
    return undefined;
  }

  /** Gives back every sprite's pixels. */
  clear(): void {
    for (const s of this.sprites.values()) release(s.canvas);
    this.sprites.clear();
    this.bytes = 0;
    this.look = null;
  }

  private build(
    e: Element,
    selected: boolean,
    scale: number,
    tx: number,
    ty: number,
    reach: Rect,
    paint: PaintFace,
  ): Sprite | null {
    // Whole backing-store pixels around where the face paints, a pixel more on every side for smoothing.
    const left = Math.floor(scale * reach.x + tx) - 1;
    const top = Math.floor(scale * reach.y + ty) - 1;
    const width = Math.ceil(scale * (reach.x + reach.width) + tx) + 1 - left;
    const height = Math.ceil(scale * (reach.y + reach.height) + ty) + 1 - top;
    if (!(width > 0 && height > 0) || width * height > FACE_MAX_PIXELS || 4 * width * height > this.capBytes) return null;
    const canvas = this.makeCanvas(width, height);
    const sctx = canvas?.getContext("2d") as CanvasRenderingContext2D | null | undefined;
    if (!canvas || !sctx) return null;
    const sprite: Sprite = { canvas, selected, scale, tx: tx - left, ty: ty - top, bytes: 4 * width * height };
    sctx.setTransform(scale, 0, 0, scale, sprite.tx, sprite.ty);
    paint(sctx);
    this.sprites.set(e, sprite);
    this.bytes += sprite.bytes;
    this.evict();
    return sprite;
  }

  private forget(e: Element, s: Sprite): void {
    release(s.canvas);
    this.sprites.delete(e);
    this.bytes -= s.bytes;
  }

  /** The least recently drawn go back until the rest fit; the one just drawn stays. */
  private evict(): void {
    for (const [e, s] of this.sprites) {
      if (this.bytes <= this.capBytes || this.sprites.size <= 1) return;
      this.forget(e, s);
    }
  }
}

/** Whether translations `a` and `b` lie whole pixels apart. */
function sameFraction(a: number, b: number): boolean {
  const d = a - b;
  return Math.abs(d - Math.round(d)) < WHOLE;
}

function release(c: OffscreenSurface): void {
  c.width = 0;
  c.height = 0;
}
