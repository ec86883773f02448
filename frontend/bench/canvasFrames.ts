// Frame cost of a large board: 1,000 image thumbnails and 1,000 notes and
// shapes, drawn through the real frame code while the view pans and zooms.
import { validateElement, type Element } from "../src/model";
import { SceneLayerRenderer } from "../src/canvas/render/sceneLayer";
import { FACES_AHEAD_SLICE_MS } from "../src/canvas/render/faceSprites";
import { applyViewportStep, type ViewState } from "../src/geometry/viewport";
import { installElementRenderers } from "../src/elements/renderers";

// The kinds' own drawings, as the board canvas installs them.
installElementRenderers();

const W = 1280;
const H = 800;

function thumbnail(i: number): HTMLCanvasElement {
  const c = document.createElement("canvas");
  c.width = 96;
  c.height = 64;
  const ctx = c.getContext("2d")!;
  ctx.fillStyle = `hsl(${(i * 37) % 360} 60% 55%)`;
  ctx.fillRect(0, 0, 96, 64);
  ctx.fillStyle = "#fff";
  ctx.fillRect(10 + (i % 50), 10, 30, 30);
  return c;
}

/** The board, or `side` x `side` copies of it side by side (5,200 x 2,500 units each). */
function board(side = 1): { elements: Element[]; images: Map<string, CanvasImageSource> } {
  const elements: Element[] = [];
  const images = new Map<string, CanvasImageSource>();
  for (let t = 0; t < side * side; t++) {
    const ox = (t % side) * 5200;
    const oy = Math.floor(t / side) * 2500;
    const tag = t === 0 ? "" : `-${t}`;
    for (let i = 0; i < 1000; i++) {
      const src = `thumb-${i}${tag}`;
      images.set(src, thumbnail(i));
      elements.push(validateElement({ id: `img-${i}${tag}`, type: "image", x: ox + (i % 40) * 130, y: oy + Math.floor(i / 40) * 100, width: 120, height: 80, rotation: i % 7 === 0 ? 10 : 0, zIndex: t * 2000 + i, src, originalWidth: 1200, originalHeight: 800 }));
    }
    for (let i = 0; i < 1000; i++) {
      const x = ox + (i % 40) * 130 + 40;
      const y = oy + Math.floor(i / 40) * 100 + 30;
      const z = t * 2000 + 1000 + i;
      const el =
        i % 2 === 0
          ? { id: `note-${i}${tag}`, type: "note", x, y, width: 110, height: 60, rotation: 0, zIndex: z, title: "", content: `Note ${i} with a few words to wrap` }
          : { id: `sw-${i}${tag}`, type: "swatch", x, y, width: 50, height: 50, rotation: 0, zIndex: z, color: "#336699" };
      elements.push(validateElement(el));
    }
  }
  return { elements, images };
}

function percentile(values: number[], p: number): number {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
}

async function nextFrame(): Promise<void> {
  await new Promise((r) => requestAnimationFrame(() => r(null)));
}

export async function runBench(frames = 120): Promise<Record<string, { p50: number; p95: number; max: number; count?: number }>> {
  const canvas = document.getElementById("c") as HTMLCanvasElement;
  canvas.width = W;
  canvas.height = H;
  const ctx = canvas.getContext("2d")!;
  let { elements, images } = board();
  const selectedIds = new Set<string>();
  let view: ViewState = { zoom: 0.5, panX: 2600, panY: 1250 };
  // As the board canvas draws: through the scene layer, moved rather than redrawn while the view moves.
  let renderer = new SceneLayerRenderer();
  const frameInput = (shadows: boolean) => ({
    elements,
    selectedIds,
    viewport: { ...view, canvasWidth: W, canvasHeight: H },
    pixelRatio: 1,
    theme: "light" as const,
    background: "#FAFAF9",
    grid: { visible: true, size: 20 },
    shadows,
    images,
  });
  const frame = (shadows: boolean) => {
    const t0 = performance.now();
    renderer.draw(ctx, frameInput(shadows), { reuse: !shadows });
    ctx.getImageData(0, 0, 1, 1); // wait for the drawing to be done
    return performance.now() - t0;
  };
  // Idle work one slice a frame until `slice` says it is done, each slice timed.
  const idleSlices = async (name: string, slice: () => boolean) => {
    const slices: number[] = [];
    for (let done = false; !done; ) {
      const t0 = performance.now();
      done = slice();
      ctx.getImageData(0, 0, 1, 1);
      slices.push(performance.now() - t0);
      await nextFrame();
    }
    results[name] = { p50: percentile(slices, 50), p95: percentile(slices, 95), max: Math.max(...slices), count: slices.length };
  };
  // What the board canvas does while idle after a settled frame: the board overview, in slices of 8 ms...
  const buildOverview = (name = "board overview, idle slices") => idleSlices(name, () => renderer.buildOverview(frameInput(false), {}, 8));
  // ...and the scene and faces the first frame of a move needs, in slices of 4 ms.
  const prepareMoving = () => idleSlices("drawn ahead at rest, idle slices", () => renderer.prepareMoving(frameInput(false), {}, 4));
  const results: Record<string, { p50: number; p95: number; max: number; count?: number }> = {};
  const run = async (name: string, stepView: (i: number) => void, shadows: boolean) => {
    const times: number[] = [];
    for (let i = 0; i < frames; i++) {
      stepView(i);
      times.push(frame(shadows));
      // As the board canvas does once a pan's frame is drawn: the faces of the notes about to come into view.
      renderer.drawFacesAhead(FACES_AHEAD_SLICE_MS);
      await nextFrame();
    }
    results[name] = { p50: percentile(times, 50), p95: percentile(times, 95), max: Math.max(...times) };
  };
  frame(true); // warm-up: caches, shadow casters
  await buildOverview();
  await prepareMoving();
  await run("pan (zoom 0.5, moving)", (i) => (view = applyViewportStep(view, { width: W, height: H }, i % 60 < 30 ? -25 : 25, 8, 1, { x: 640, y: 400 }) ?? view), false);
  await run("zoom (wheel steps about the pointer, moving)", (i) => (view = applyViewportStep(view, { width: W, height: H }, 0, 0, i % 40 < 20 ? 0.9 : 1.1, { x: 500, y: 300 }) ?? view), false);
  await run("settled frames with shadows", () => {}, true);
  view = { zoom: 0.15, panX: 2600, panY: 1250 };
  await run("whole board in view (zoom 0.15)", (i) => (view = applyViewportStep(view, { width: W, height: H }, i % 2 ? 5 : -5, 0, 1, { x: 0, y: 0 }) ?? view), false);
  // Four boards' worth, 10,400 x 5,000 units: its overview has a fifth of a pixel a unit, so zoom steps above
  // that (most of the run) are scaled frames of the last full scene and its ring.
  ({ elements, images } = board(2));
  renderer = new SceneLayerRenderer();
  view = { zoom: 0.5, panX: 2600, panY: 1250 };
  frame(true);
  await buildOverview("board of 8,000 elements: overview, idle slices");
  await run("board of 8,000 elements: zoom (moving)", (i) => (view = applyViewportStep(view, { width: W, height: H }, 0, 0, i % 40 < 20 ? 0.9 : 1.1, { x: 500, y: 300 }) ?? view), false);
  return results;
}

/**
 * A board of photos as save_image stores them: `count` image elements of
 * 920 x 690, 20 to a row, each drawn from its real 384-px WebP thumbnail
 * (served at /photos/{name}). Gives the time from the first request to every
 * thumbnail decoded and the whole board drawn, then pan and zoom fitted and
 * at 100 %: drawing time and the interval between animation frames.
 */
export async function runPhotoBench(names: string[], frames = 120): Promise<Record<string, { p50: number; p95: number; max: number; count?: number }>> {
  const canvas = document.getElementById("c") as HTMLCanvasElement;
  canvas.width = W;
  canvas.height = H;
  const ctx = canvas.getContext("2d")!;
  const results: Record<string, { p50: number; p95: number; max: number; count?: number }> = {};
  const t0 = performance.now();
  const images = new Map<string, CanvasImageSource>();
  const elements: Element[] = [];
  // Six at a time, as the image loader reads them.
  let next = 0;
  const load = async () => {
    while (next < names.length) {
      const i = next++;
      const blob = await (await fetch(`/photos/${names[i]}`)).blob();
      const image = new Image();
      image.src = URL.createObjectURL(blob);
      await image.decode();
      images.set(names[i], image);
    }
  };
  await Promise.all(Array.from({ length: 6 }, load));
  names.forEach((name, i) =>
    elements.push(validateElement({ id: `photo-${i}`, type: "image", x: (i % 20) * 960, y: Math.floor(i / 20) * 730, width: 920, height: 690, rotation: 0, zIndex: i + 1, src: name.replace("_thumb.webp", ".png"), thumbnailSrc: name, originalWidth: 2048, originalHeight: 1536 })),
  );
  const rows = Math.ceil(names.length / 20);
  const fitted: ViewState = { zoom: Math.min(W / (20 * 960), H / (rows * 730)) * 0.95, panX: (20 * 960 - 40) / 2, panY: (rows * 730 - 40) / 2 };
  let view = fitted;
  const renderer = new SceneLayerRenderer();
  // One selection object: the overview is made for exactly these elements and this selection.
  const selectedIds = new Set<string>();
  const input = (reuse: boolean) => ({
    elements,
    selectedIds,
    viewport: { ...view, canvasWidth: W, canvasHeight: H },
    pixelRatio: 1,
    theme: "light" as const,
    background: "#FAFAF9",
    grid: { visible: false, size: 20 },
    shadows: !reuse,
    images,
  });
  const frame = (reuse: boolean) => {
    const s = performance.now();
    renderer.draw(ctx, input(reuse), { reuse });
    ctx.getImageData(0, 0, 1, 1);
    return performance.now() - s;
  };
  const first = frame(false);
  results["open fitted: all thumbnails in, first frame drawn (ms)"] = { p50: performance.now() - t0, p95: performance.now() - t0, max: first };
  for (let done = false; !done; ) {
    done = renderer.buildOverview(input(false), {}, 8);
    await nextFrame();
  }
  // Pictures drawn small come from reduced copies, made after the frames that ask for them.
  for (let i = 0; i < 5; i++) {
    frame(false);
    await nextFrame();
  }
  const run = async (name: string, stepView: (i: number) => void) => {
    const times: number[] = [];
    const intervals: number[] = [];
    let last = performance.now();
    for (let i = 0; i < frames; i++) {
      stepView(i);
      times.push(frame(true));
      await nextFrame();
      const now = performance.now();
      intervals.push(now - last);
      last = now;
    }
    frame(false);
    results[`${name}: drawing`] = { p50: percentile(times, 50), p95: percentile(times, 95), max: Math.max(...times) };
    results[`${name}: frame interval`] = { p50: percentile(intervals, 50), p95: percentile(intervals, 95), max: Math.max(...intervals) };
  };
  const size = { width: W, height: H };
  await run("photos fitted, pan", (i) => (view = applyViewportStep(view, size, i % 60 < 30 ? -25 : 25, 8, 1, { x: 640, y: 400 }) ?? view));
  view = fitted;
  await run("photos fitted, wheel zoom", (i) => (view = applyViewportStep(view, size, 0, 0, i % 40 < 20 ? 0.9 : 1.1, { x: 500, y: 300 }) ?? view));
  view = { zoom: 1, panX: fitted.panX, panY: fitted.panY };
  frame(false);
  await run("photos at 100 %, pan", (i) => (view = applyViewportStep(view, size, i % 60 < 30 ? -25 : 25, 8, 1, { x: 640, y: 400 }) ?? view));
  view = { zoom: 1, panX: fitted.panX, panY: fitted.panY };
  await run("photos at 100 %, wheel zoom", (i) => (view = applyViewportStep(view, size, 0, 0, i % 40 < 20 ? 0.9 : 1.1, { x: 500, y: 300 }) ?? view));
  return results;
}

(window as unknown as { runBench: typeof runBench }).runBench = runBench;
(window as unknown as { runPhotoBench: typeof runPhotoBench }).runPhotoBench = runPhotoBench;
