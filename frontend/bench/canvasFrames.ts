// Frame cost of a large board: 1,000 image thumbnails and 1,000 notes and
// shapes, drawn through the real frame code while the view pans and zooms.
import { validateElement, type Element } from "../src/model";
import { SceneLayerRenderer } from "../src/canvas/render/sceneLayer";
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
  // What the board canvas does while idle after a settled frame: the board overview, in slices of 8 ms.
  const buildOverview = async (name = "board overview, idle slices") => {
    const slices: number[] = [];
    for (let done = false; !done; ) {
      const t0 = performance.now();
      done = renderer.buildOverview(frameInput(false), {}, 8);
      ctx.getImageData(0, 0, 1, 1);
      slices.push(performance.now() - t0);
      await nextFrame();
    }
    results[name] = { p50: percentile(slices, 50), p95: percentile(slices, 95), max: Math.max(...slices), count: slices.length };
  };
  const results: Record<string, { p50: number; p95: number; max: number; count?: number }> = {};
  const run = async (name: string, stepView: (i: number) => void, shadows: boolean) => {
    const times: number[] = [];
    for (let i = 0; i < frames; i++) {
      stepView(i);
      times.push(frame(shadows));
      await nextFrame();
    }
    results[name] = { p50: percentile(times, 50), p95: percentile(times, 95), max: Math.max(...times) };
  };
  frame(true); // warm-up: caches, shadow casters
  await buildOverview();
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

(window as unknown as { runBench: typeof runBench }).runBench = runBench;
