// Which pictures the scene on show was drawn with, so that pictures arriving
// while the view rests can be drawn over their own elements alone.

import type { Element } from "../../model";
import { elementBounds } from "../elementGeometry";
import { kindOf } from "../../elements/registry";
import type { Rect } from "../../geometry/viewport";
import { lookupFor } from "./frame";

export type PictureSource = { get(src: string): CanvasImageSource | undefined };

export class DrawnPictures {
  private drawn = new Map<string, CanvasImageSource | undefined>();

  /** A source for one frame that notes every picture the frame looks up. */
  recorder(images: PictureSource): { images: PictureSource; seen: Map<string, CanvasImageSource | undefined> } {
    const seen = new Map<string, CanvasImageSource | undefined>();
    return {
      images: {
        get: (src) => {
          const picture = images.get(src);
          seen.set(src, picture);
          return picture;
        },
      },
      seen,
    };
  }

  /**
   * After a frame: a scene drawn whole shows just that frame's pictures; one
   * moved, scaled or kept shows them besides those it showed before.
   */
  remember(seen: ReadonlyMap<string, CanvasImageSource | undefined>, whole: boolean): void {
    if (whole) this.drawn = new Map(seen);
    else for (const [src, picture] of seen) this.drawn.set(src, picture);
  }

  /**
   * What to draw again now that `images` may answer otherwise: the bounds of
   * the image elements whose picture changed; null when a changed picture is
   * shown by no image element (the scene is then drawn whole).
   */
  repaint(images: PictureSource, elements: readonly Element[]): Rect[] | null {
    const changed = new Set<string>();
    for (const [src, was] of this.drawn) if (images.get(src) !== was) changed.add(src);
    if (changed.size === 0) return [];
    const shown = new Set<string>();
    const rects: Rect[] = [];
    const lookup = lookupFor(elements);
    for (const e of elements) {
      const hit = kindOf(e).pictures?.(e).filter((src) => changed.has(src)) ?? [];
      if (hit.length === 0) continue;
      hit.forEach((src) => shown.add(src));
      const b = elementBounds(e, lookup);
      if (b) rects.push(b);
    }
    return shown.size < changed.size ? null : rects;
  }
}
