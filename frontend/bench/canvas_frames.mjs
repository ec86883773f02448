// Prints frame times (p50, p95, max in ms) of a board of 1,000 image
// thumbnails and 1,000 notes and swatches while panning and zooming, drawn in
// Debian's Chromium. A benchmark: it prints figures and asserts nothing.
//
//   node bench/canvas_frames.mjs             (from frontend/)
//   node bench/canvas_frames.mjs --profile   also prints where the frames spend
//                                            their time (CPU profile, unminified)
//   node bench/canvas_frames.mjs --photos DIR
//       then a board of the photos save_image stored in DIR (its *_thumb.webp
//       thumbnails): made by `QUENZA_BENCH_KEEP=1 build/bench/bench_image_memory 200`
//       from the canvas benchmark's 200 photos of 12 MP
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { chromium } from "playwright-core";
import { build } from "vite";

const here = resolve(import.meta.dirname);
const chromiumPath = process.env.QUENZA_CHROMIUM ?? execFileSync("which", ["chromium"], { encoding: "utf8" }).trim();
const profile = process.argv.includes("--profile");
const photosAt = process.argv.indexOf("--photos");
const photoDir = photosAt > 0 ? resolve(process.argv[photosAt + 1]) : null;
const photoNames = photoDir ? readdirSync(photoDir).filter((n) => n.endsWith("_thumb.webp")).sort() : [];
const outDir = mkdtempSync(join(tmpdir(), "quenza-bench-"));
await build({
  root: here,
  configFile: false,
  logLevel: "silent",
  build: { outDir, emptyOutDir: true, minify: !profile, rollupOptions: { input: join(here, "canvas.html") } },
});
const types = { ".html": "text/html", ".js": "text/javascript", ".webp": "image/webp", ".png": "image/png" };
const server = createServer((req, res) => {
  const path = normalize(new URL(req.url ?? "/", "http://x").pathname);
  if (photoDir && path.startsWith("/photos/")) {
    const file = join(photoDir, path.slice("/photos/".length));
    if (!file.startsWith(photoDir + "/") || !existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
    return;
  }
  let file = join(outDir, path);
  if (!file.startsWith(outDir) || !existsSync(file) || path.endsWith("/")) file = join(outDir, "canvas.html");
  res.writeHead(200, { "Content-Type": types[extname(file)] ?? "application/octet-stream" });
  res.end(readFileSync(file));
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const browser = await chromium.launch({ executablePath: chromiumPath, args: ["--no-first-run", "--disable-background-networking"] });
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`http://127.0.0.1:${server.address().port}/canvas.html`);
  await page.waitForFunction(() => typeof window.runBench === "function");
  let cdp = null;
  if (profile) {
    cdp = await page.context().newCDPSession(page);
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: 100 });
    await cdp.send("Profiler.start");
  }
  const results = await page.evaluate(() => window.runBench(120));
  if (cdp) printProfile((await cdp.send("Profiler.stop")).profile);
  console.log("Board: 1,000 image thumbnails + 1,000 notes and swatches, 1280 x 800 canvas, pixel ratio 1");
  for (const [name, r] of Object.entries(results)) {
    const count = r.count === undefined ? "" : `   (${r.count} slices)`;
    console.log(`${name.padEnd(48)} p50 ${r.p50.toFixed(2).padStart(7)} ms   p95 ${r.p95.toFixed(2).padStart(7)} ms   max ${r.max.toFixed(2).padStart(7)} ms${count}`);
  }
  if (photoDir) {
    // Chromium runs below this process: everything below it but itself.
    const memory = () => chromiumMemoryMB(process.pid);
    const photoPage = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    if (process.env.BENCH_TRACE) photoPage.on("console", (m) => console.log("page:", m.text()));
    await page.close();
    await photoPage.goto(`http://127.0.0.1:${server.address().port}/canvas.html`);
    await photoPage.waitForFunction(() => typeof window.runPhotoBench === "function");
    const before = memory();
    const photo = await photoPage.evaluate(([names]) => window.runPhotoBench(names, 120), [photoNames]);
    await new Promise((r) => setTimeout(r, 2000));
    console.log(`\nBoard of ${photoNames.length} photos stored by save_image, drawn from their 384-px thumbnails, 1280 x 800 canvas`);
    for (const [name, r] of Object.entries(photo)) {
      console.log(`${name.padEnd(56)} p50 ${r.p50.toFixed(2).padStart(8)} ms   p95 ${r.p95.toFixed(2).padStart(8)} ms   max ${r.max.toFixed(2).padStart(8)} ms`);
    }
    console.log(`memory of all Chromium processes: ${before} MB with the page open, ${memory()} MB at rest after the photo board`);
  }
} finally {
  await browser.close();
  server.close();
  rmSync(outDir, { recursive: true, force: true });
}

// Self time per function, the top of the list: enough to see which drawing
// calls a frame is made of.
function printProfile(p) {
  const byId = new Map(p.nodes.map((n) => [n.id, n]));
  const self = new Map();
  const dt = p.timeDeltas;
  let total = 0;
  p.samples.forEach((id, i) => {
    const n = byId.get(id);
    const f = n.callFrame;
    const key = `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}:${f.lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + (dt[i] ?? 0));
    total += dt[i] ?? 0;
  });
  console.log("\nSelf time, whole run:");
  for (const [k, v] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 30)) {
    console.log(`${((100 * v) / total).toFixed(1).padStart(5)}%  ${(v / 1000).toFixed(0).padStart(6)} ms  ${k}`);
  }
}

// Resident memory of every process below `root` (not `root` itself), in MB.
function chromiumMemoryMB(root) {
  const rss = (pid) => {
    try {
      const line = readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((l) => l.startsWith("VmRSS:"));
      return line ? Number(line.split(/\s+/)[1]) * 1024 : 0;
    } catch {
      return 0;
    }
  };
  const children = (pid) => {
    try {
      return readdirSync(`/proc/${pid}/task`).flatMap((t) => readFileSync(`/proc/${pid}/task/${t}/children`, "utf8").split(/\s+/).filter(Boolean).map(Number));
    } catch {
      return [];
    }
  };
  let total = -rss(root);
  const todo = [root];
  while (todo.length) {
    const pid = todo.pop();
    total += rss(pid);
    todo.push(...children(pid));
  }
  return Math.round(total / 1048576);
}
