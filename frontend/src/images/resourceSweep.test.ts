import { describe, expect, it } from "vitest";
import { ResourceSweep, SWEEP_DELAY_MS, type SweepImage } from "./resourceSweep";

/** A sweep on hand-driven timers, with the images it made. */
function harness() {
  let now = 0;
  let timers: { at: number; callback: () => void; handle: number }[] = [];
  let next = 1;
  const images: (SweepImage & { removed: boolean })[] = [];
  const sweep = new ResourceSweep({
    makeImage: () => {
      const image = {
        onload: null as ((event: Event) => unknown) | null,
        onerror: null as ((event: Event | string) => unknown) | null,
        src: "",
        removed: false,
        removeAttribute(name: string) {
          if (name === "src") this.removed = true;
        },
      };
      images.push(image);
      return image;
    },
    setTimer: (callback, ms) => {
      const handle = next++;
      timers.push({ at: now + ms, callback, handle });
      return handle;
    },
    clearTimer: (handle) => {
      timers = timers.filter((t) => t.handle !== handle);
    },
  });
  const advance = (ms: number) => {
    now += ms;
    for (const t of timers.filter((t) => t.at <= now)) {
      timers = timers.filter((x) => x !== t);
      t.callback();
    }
  };
  return { sweep, images, advance };
}

describe("ResourceSweep", () => {
  it("makes one load for a burst of releases, once the burst is over", () => {
    const { sweep, images, advance } = harness();
    for (let i = 0; i < 200; i++) {
      sweep.schedule();
      advance(1);
    }
    expect(images).toHaveLength(0);
    advance(SWEEP_DELAY_MS);
    expect(images).toHaveLength(1);
    expect(images[0].src).toMatch(/^data:image\/gif;/);
  });

  it("loads from an address never used before each time, so that each sweep is a real load", () => {
    const { sweep, images, advance } = harness();
    for (let i = 0; i < 3; i++) {
      sweep.schedule();
      advance(SWEEP_DELAY_MS);
      images[i].onload?.(new Event("load"));
    }
    expect(new Set(images.map((image) => image.src)).size).toBe(3);
  });

  it("lets go of its own picture once loaded or failed", () => {
    const { sweep, images, advance } = harness();
    sweep.schedule();
    advance(SWEEP_DELAY_MS);
    sweep.schedule();
    advance(SWEEP_DELAY_MS);
    expect(images.map((image) => image.removed)).toEqual([false, false]);
    images[0].onload?.(new Event("load"));
    images[1].onerror?.(new Event("error"));
    expect(images.map((image) => image.removed)).toEqual([true, true]);
    expect(images.every((image) => image.onload === null && image.onerror === null)).toBe(true);
  });
});
