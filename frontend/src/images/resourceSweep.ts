// An image element let go of (its `src` removed) still leaves its picture in
// WebKit: the document keeps every resource it loaded in a map of its own, and
// drops those nobody else holds only after one of its loads completes. A board
// that lets go of full pictures once the last thumbnail has landed (a fit, a
// zoom out) would keep their files and decoded pixels, 12 MiB and more each,
// until the next picture is read. So after a burst of releases the page makes
// a load of its own: a one-pixel picture, under an address never used before
// so that it is truly loaded, and dropped once done.

/** How long after the last release the sweep's load starts: a burst of releases makes one. */
export const SWEEP_DELAY_MS = 50;

const ONE_PIXEL_GIF = "R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

export interface SweepImage {
  onload: ((event: Event) => unknown) | null;
  onerror: ((event: Event | string) => unknown) | null;
  src: string;
  removeAttribute(name: string): void;
}

export interface ResourceSweepDeps {
  makeImage: () => SweepImage;
  setTimer: (callback: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
}

/** The address of the sweep's `n`th load: a parameter of the data address makes each one new. */
function sweepAddress(n: number): string {
  return `data:image/gif;sweep=${n};base64,${ONE_PIXEL_GIF}`;
}

export class ResourceSweep {
  private timer: unknown = null;
  private count = 0;
  /** The loads under way, held until they end so that they do end. */
  private readonly loading = new Set<SweepImage>();

  constructor(private readonly deps: ResourceSweepDeps) {}

  /** Asks for a sweep once the releases under way are over. */
  schedule(): void {
    if (this.timer !== null) this.deps.clearTimer(this.timer);
    this.timer = this.deps.setTimer(() => {
      this.timer = null;
      this.load();
    }, SWEEP_DELAY_MS);
  }

  private load(): void {
    const image = this.deps.makeImage();
    const done = () => {
      image.onload = image.onerror = null;
      this.loading.delete(image);
      // Its own resource goes at the next sweep or picture read.
      image.removeAttribute("src");
    };
    image.onload = done;
    image.onerror = done;
    this.loading.add(image);
    image.src = sweepAddress(++this.count);
  }
}

let pageSweep: ResourceSweep | null = null;

/** The page's sweep, or null where there is no image element to load with. */
function sweepOfPage(): ResourceSweep | null {
  if (pageSweep === null && typeof Image === "function" && typeof setTimeout === "function") {
    pageSweep = new ResourceSweep({
      makeImage: () => new Image(),
      setTimer: (callback, ms) => setTimeout(callback, ms),
      clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    });
  }
  return pageSweep;
}

/** Has the page's engine drop the resources of image elements let go of just now. */
export function sweepReleasedImages(): void {
  sweepOfPage()?.schedule();
}
