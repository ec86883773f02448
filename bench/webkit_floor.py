"""WebKit's own cost of a frame, with no page script to speak of: runs Quenza
under WebKitWebDriver (under Xvfb when there is no display), lays a canvas
over the window, changes every pixel of it on each animation frame (one
fillRect, or one drawImage of a canvas-sized picture) and prints the
frame-to-frame interval (p50, p95, max), the CPU the app's processes and the
X server used meanwhile (with their busiest threads), the GL drivers the
processes loaded, the memory of all processes and the machine's load. The
board's own drawing is not involved, so the figures are the floor under any
canvas frame.

Each configuration is a set of environment variables for the app; with no
--env or --config the app runs as it is, and --matrix measures WebKit's and
Mesa's rendering switches one after another. Figures only; nothing here
passes or fails.

    python3 webkit_floor.py --app <path to quenza> [--frames N] [--runs N]
        [--env NAME=VALUE ...] [--config 'label: NAME=VALUE ...' ...] [--matrix]
        [--size WxH] [--opaque] [--mode fill|copy] [--depth 24]
        [--board [--bare] [--css SHEET ...] [--compare 'label: SHEET' ...]] [--screenshot PNG]
    ninja -C <build folder> bench_webkit_floor      (--matrix on the built app)

--size sets the canvas in CSS pixels (the board's canvas in the benchmark
window is 1360x904), --opaque makes it a canvas without alpha, --mode copy
draws a picture held in a second canvas instead of a fill, --mode quarter
fills only the middle quarter of the canvas, and --depth
starts Xvfb at that colour depth (only when this script starts the display).

--board changes the app's own board canvas instead (a board with one note,
the canvas's context as the app made it), under the page's toolbar, footer
and whatever else lies over it; each run then also prints the main threads'
CPU per frame (web process, native process, X server). --css adds a style
sheet to the page first, --bare hides all of it but the board canvas, and
--compare 'label: style sheet' (or '@alpha', '@opaque': the canvas replaced
by one with or without an alpha channel) measures variants one after
another in one session of the app, --runs times over, against the page as
it is: what WebKit's painting of each part of the page costs a frame.
--screenshot saves the screen before the first run.
"""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import webdriver  # noqa: E402
import process_memory  # noqa: E402

FLOOR_JS = """
const [frames, mode, opaque, size, board] = arguments;
const dpr = window.devicePixelRatio || 1;
// On the board canvas itself, under the app's toolbar and footer, with the context the app made for it.
const c = board ? document.querySelector('[data-testid="board-canvas"]') : document.createElement('canvas');
if (!board) {
  const cssW = size ? size[0] : innerWidth, cssH = size ? size[1] : innerHeight;
  c.width = Math.round(cssW * dpr); c.height = Math.round(cssH * dpr);
  c.style.cssText = `position:fixed;left:0;top:0;width:${cssW}px;height:${cssH}px;z-index:2147483647`;
  document.body.appendChild(c);
}
const x = c.getContext('2d', {alpha: !opaque});
const alpha = x.getContextAttributes ? x.getContextAttributes().alpha : null;
let picture = null;
if (mode === 'copy') {
  picture = document.createElement('canvas'); picture.width = c.width; picture.height = c.height;
  const p = picture.getContext('2d');
  const g = p.createLinearGradient(0, 0, c.width, c.height);
  g.addColorStop(0, '#246'); g.addColorStop(1, '#fc8');
  p.fillStyle = g; p.fillRect(0, 0, c.width, c.height);
}
const intervals = [];
let last = null, i = 0;
const warmup = 30;
const tick = (t) => {
  if (i > warmup && last !== null) intervals.push(t - last);
  last = t;
  if (i === warmup) window.__floorStart = performance.now();
  if (i >= frames + warmup) { if (!board) c.remove(); done({intervals, size: [c.width, c.height, dpr], alpha}); return; }
  if (picture) x.drawImage(picture, (i % 2) * 2 - 1, 0);
  else {
    // "quarter" changes only the middle quarter of the canvas.
    const [w, h] = mode === 'quarter' ? [c.width / 2, c.height / 2] : [c.width, c.height];
    x.fillStyle = `hsl(${(i * 7) % 360} 60% 50%)`; x.fillRect((c.width - w) / 2, (c.height - h) / 2, w, h);
  }
  i++;
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""

CLK = os.sysconf("SC_CLK_TCK")

# WebKit's and Mesa's switches, one at a time and the combinations that
# matter (WEBKIT_DISABLE_DMABUF_RENDERER is "1" unless a configuration says
# otherwise, as the app sets it).
MATRIX = [
    "as built:",
    "no compositing: WEBKIT_DISABLE_COMPOSITING_MODE=1",
    "Skia on the CPU: WEBKIT_SKIA_ENABLE_CPU_RENDERING=1",
    "Skia on the CPU, 8 threads: WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 WEBKIT_SKIA_CPU_PAINTING_THREADS=8",
    "Skia on the CPU, main thread: WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 WEBKIT_SKIA_CPU_PAINTING_THREADS=0",
    "DMA-BUF renderer: WEBKIT_DISABLE_DMABUF_RENDERER=0",
    "DMA-BUF renderer, 4 llvmpipe threads: WEBKIT_DISABLE_DMABUF_RENDERER=0 LP_NUM_THREADS=4",
    "DMA-BUF renderer, shared memory: WEBKIT_DISABLE_DMABUF_RENDERER=0 WEBKIT_DMABUF_RENDERER_FORCE_SHM=1",
    "DMA-BUF, shared memory, Skia CPU: WEBKIT_DISABLE_DMABUF_RENDERER=0 WEBKIT_DMABUF_RENDERER_FORCE_SHM=1 "
    "WEBKIT_SKIA_ENABLE_CPU_RENDERING=1",
]


def percentile(values, p):
    values = sorted(values)
    if not values:
        return float("nan")
    return values[min(len(values) - 1, int(p / 100.0 * len(values)))]


def cpu_ticks(pid):
    """{tid: (thread name, utime + stime ticks)} of every thread of `pid`."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                stat = f.read()
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            fields = stat[stat.rindex(")") + 2:].split()
            out[tid] = (name, int(fields[11]) + int(fields[12]))
        except (OSError, ValueError):
            pass
    return out


def app_processes(app):
    native = process_memory.native_pid(app)
    if not native:
        return []
    procs = [(native, "native")]
    for pid, name in process_memory.processes(native):
        label = "web" if "WebProces" in name else ("network" if "Network" in name else name)
        procs.append((pid, label))
    return procs + display_server()


def display_server():
    """The X server of this display, when it runs on this machine (Xvfb)."""
    display = os.environ.get("DISPLAY", "")
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        if argv and os.path.basename(argv[0]) in (b"Xvfb", b"Xorg", b"X") and display.encode() in argv:
            return [(int(pid), "X server")]
    return []


def cpu_use(before, after, seconds):
    """Per process: (share of one core, [(thread, share)] busiest first)."""
    out = {}
    for (pid, label), threads in after.items():
        old = before.get((pid, label), {})
        per_thread = []
        for tid, (name, ticks) in threads.items():
            used = ticks - old.get(tid, (name, 0))[1]
            if used > 0:
                per_thread.append((name, used / CLK / seconds))
        per_thread.sort(key=lambda t: -t[1])
        out[label] = (sum(s for _, s in per_thread), per_thread[:3])
    return out


def gl_drivers(procs):
    """The Mesa drivers each process has loaded (none: it draws without GL)."""
    out = []
    for pid, label in procs:
        found = set()
        try:
            with open(f"/proc/{pid}/maps") as f:
                for line in f:
                    path = line.split()[-1]
                    if "_dri.so" in path or "libgallium" in path or "libEGL_mesa" in path or "libGLX_mesa" in path:
                        found.add(os.path.basename(path))
        except OSError:
            continue
        if label in ("native", "web"):
            out.append(f"{label}: {' '.join(sorted(found)) or 'no GL'}")
    return "; ".join(out)


def load():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def parse_config(text):
    label, _, assignments = text.partition(":")
    env = dict(a.split("=", 1) for a in assignments.split())
    return label.strip(), env


def main_thread_ns(procs):
    """{label: CPU nanoseconds} of each process's main thread (its schedstat)."""
    out = {}
    for pid, label in procs:
        try:
            with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
                out[label] = int(f.read().split()[0])
        except OSError:
            pass
    return out


# A style sheet added to the app's page.
STYLE_JS = """
const style = document.createElement('style');
style.textContent = arguments[0];
document.head.appendChild(style);
return true;
"""
# The app's page hidden but for the board canvas (visibility, so nothing moves).
BARE_CSS = 'body * { visibility: hidden !important; } [data-testid="board-canvas"] { visibility: visible !important; }'


# For --compare: the page's variant style sheet replaced, and with "@alpha"
# or "@opaque" the board canvas replaced by a copy of it whose context has
# or lacks an alpha channel.
VARIANT_JS = """
const [css, canvas] = arguments;
let style = document.getElementById('floor-variant');
if (!style) { style = document.createElement('style'); style.id = 'floor-variant'; document.head.appendChild(style); }
style.textContent = css;
if (canvas) {
  const c = document.querySelector('[data-testid="board-canvas"]');
  const n = c.cloneNode(false);
  n.width = c.width; n.height = c.height;
  n.getContext('2d', {alpha: canvas === 'alpha'});
  c.replaceWith(n);
}
return true;
"""


def compare(s, app, variants, frames, rounds, mode, size):
    """Each variant in turn in one session of the app, `rounds` times over,
    so that the machine's drift falls on all alike: the web process's main
    thread's CPU per frame (median and lowest) and the interval p95."""
    procs = app_processes(app)
    results = {label: [] for label, _ in variants}
    for _ in range(rounds):
        for label, variant in variants:
            canvas = variant[1:] if variant in ("@alpha", "@opaque") else None
            s.execute(VARIANT_JS, "" if canvas else variant, canvas)
            time.sleep(0.5)
            before = main_thread_ns(procs)
            r = s.execute_async(FLOOR_JS, frames, mode, False, size, True, timeout=120)
            after = main_thread_ns(procs)
            results[label].append(((after["web"] - before["web"]) / 1e6 / (len(r["intervals"]) + 31), percentile(r["intervals"], 95)))
    for label, rs in results.items():
        cpu = sorted(c for c, _ in rs)
        print(f"{label:38} web main thread {percentile(cpu, 50):5.2f} ms a frame (lowest {cpu[0]:5.2f}), "
              f"interval p95 {percentile([p for _, p in rs], 50):5.1f} ms, {len(rs)} runs of {frames} frames  load {load()}", flush=True)


def measure(app_path, label, env, frames, runs, mode, opaque, size, board=False, css=(), screenshot=None, variants=()):
    from canvas_bench import start_app
    app, s = start_app(app_path, env)
    try:
        if board:
            from webdriver import new_board
            board_id = new_board(s, "Floor")
            # A note, so the board shows its canvas rather than the empty board's welcome.
            note = {"id": "floor-note", "type": "note", "x": -300, "y": -200, "width": 200, "height": 120, "rotation": 0,
                    "zIndex": 1, "title": "", "content": "Floor"}
            s.execute_async("""
              const [boardId, elements] = arguments;
              window.__QUENZA__.invoke('get_board', {boardId})
                .then(d => window.__QUENZA__.invoke('save_board', {boardData: {...d, elements, viewport: {zoom: 1, panX: 0, panY: 0}}}))
                .then(ok => done(ok), e => done(String(e)));""", board_id, [note])
            s.execute("location.reload();")
            time.sleep(1)
            item = f'[data-testid="board-item-{board_id}"]'
            s.wait_for(f"return !!document.querySelector('{item}')", timeout=60)
            s.execute(f"document.querySelector('{item}').click();")
            s.wait_for("return !!document.querySelector('[data-testid=\"board-canvas\"]')", timeout=30)
        for sheet in css:
            s.execute(STYLE_JS, sheet)
        time.sleep(2)
        if screenshot:
            subprocess.call(["import", "-window", "root", "-display", os.environ.get("DISPLAY", ""), screenshot])
        if variants:
            compare(s, app, variants, frames, runs, mode, size)
            return
        for run in range(runs):
            procs = app_processes(app)
            before = {p: cpu_ticks(p[0]) for p in procs}
            main_before = main_thread_ns(procs)
            t0 = time.monotonic()
            r = s.execute_async(FLOOR_JS, frames, mode, opaque, size, board, timeout=120)
            seconds = time.monotonic() - t0
            after = {p: cpu_ticks(p[0]) for p in procs}
            main_after = main_thread_ns(procs)
            use = cpu_use(before, after, seconds)
            iv = r["intervals"]
            cpu = ", ".join(f"{name} {share * 100:.0f}% ({', '.join(f'{t} {v * 100:.0f}' for t, v in threads)})"
                            for name, (share, threads) in use.items() if share > 0.01)
            # Warm-up frames included: the whole script's span over its frames.
            per_frame = ", ".join(f"{k} {(main_after[k] - main_before[k]) / 1e6 / (len(iv) + 31):.2f}"
                                  for k in ("web", "native", "X server") if k in main_before and k in main_after)
            print(f"{label:38} p50 {percentile(iv, 50):5.1f} ms  p95 {percentile(iv, 95):5.1f} ms  "
                  f"max {max(iv):5.1f} ms  load {load():>5}  | canvas {r['size'][0]}x{r['size'][1]}@{r['size'][2]}"
                  f"{'' if r.get('alpha') is None else (' with alpha' if r['alpha'] else ' opaque')}"
                  f"  {gl_drivers(procs)}", flush=True)
            print(f"{'':38} cpu: {cpu}", flush=True)
            print(f"{'':38} main threads, ms a frame: {per_frame}", flush=True)
            time.sleep(1)
        memory = process_memory.snapshot(app)
        print(f"{'':38} memory: {process_memory.describe(memory)}", flush=True)
    finally:
        app.stop()


def parse_variant(text):
    label, _, variant = text.partition(":")
    return label.strip(), variant.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--frames", type=int, default=240)
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--mode", choices=("fill", "quarter", "copy"), default="fill")
    parser.add_argument("--depth", type=int, default=24)
    parser.add_argument("--opaque", action="store_true", help="a canvas without alpha ({alpha: false})")
    parser.add_argument("--size", help="WxH of the canvas in CSS pixels (default: the whole window)")
    parser.add_argument("--board", action="store_true", help="change the app's own board canvas, under its toolbar and footer")
    parser.add_argument("--bare", action="store_true", help="hide all of the page but the board canvas")
    parser.add_argument("--css", action="append", default=[], help="a style sheet for the app's page (what costs what)")
    parser.add_argument("--compare", action="append", default=[],
                        help="with --board: 'label: style sheet' (or @alpha, @opaque), measured in turn with the others")
    parser.add_argument("--screenshot", help="a PNG of the window before the first run")
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for the app")
    parser.add_argument("--config", action="append", default=[], help="'label: NAME=VALUE ...', measured in turn")
    parser.add_argument("--matrix", action="store_true", help="measure the rendering switches in turn")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY") and not os.environ.get("QUENZA_E2E_UNDER_XVFB"):
        env = dict(os.environ, QUENZA_E2E_UNDER_XVFB="1")
        screen = f"-screen 0 1920x1080x{args.depth} -nolisten tcp"
        sys.exit(subprocess.call(["xvfb-run", "-a", "-s", screen, sys.executable] + sys.argv, env=env))
    webdriver.ensure_display()
    configs = [parse_config(c) for c in args.config + (MATRIX if args.matrix else [])] or [("as built" + (" + " + " ".join(args.env) if args.env else ""),
                                                         dict(e.split("=", 1) for e in args.env))]
    size = [int(v) for v in args.size.split("x")] if args.size else None
    print(f"display {os.environ.get('DISPLAY')} depth {args.depth}, {args.frames} frames a run, mode {args.mode}{', opaque canvas' if args.opaque else ''}")
    for label, env in configs:
        measure(args.app, label, env, args.frames, args.runs, args.mode, args.opaque, size, args.board,
                args.css + ([BARE_CSS] if args.bare else []), args.screenshot,
                [("as it is", "")] + [parse_variant(v) for v in args.compare] if args.compare else ())
    return 0


if __name__ == "__main__":
    sys.exit(main())
