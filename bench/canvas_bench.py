"""Canvas benchmark in the real app: runs Quenza under WebKitWebDriver (under
Xvfb when there is no display), opens a board of 1,000 image thumbnails and
1,000 notes and swatches (the board of frontend/bench/canvas_frames.mjs) and
prints
  - the first frame: from the click that opens the board to the end of the
    first frame that draws its elements, and that frame's own drawing time;
  - pan and zoom: the drawing time of each frame (p50, p95, max) while a
    middle-button drag pans and wheel steps zoom about the pointer, one step
    per animation frame, and the interval between animation frames (p95),
    which includes what WebKit does after the frame is drawn;
  - hover and drag: the same while the pointer moves with no button held,
    and while it drags a picture, once the pictures the zooms asked for have
    arrived.
Then a board at the element cap, 10,000 elements in the same pattern: in
each of --cap-rounds rounds WebKit's own frame on its canvas (a fill every
animation frame, no other script), a pan and a wheel zoom, each interval
printed beside the floor's of the same round.
Then the same app opens a further board, 200 photographs stored through
save_image with their real thumbnails (photo_board.py): the time until every
picture shows, fit, pan and wheel zoom at 100 % and fitted, the full pictures
read meanwhile and the memory of all processes at rest after each.
Frame times come from the canvas's test-only frame probe. Figures only;
nothing here passes or fails.

    python3 canvas_bench.py --app <path to quenza> [--frames N] [--photo-board-only] [--photos N]
        [--no-photo-board] [--cap-only] [--cap-rounds N]
    ninja -C <build folder> bench_canvas      (the same, on the built app)

With BENCH_TRACE=1 it also prints every frame of a run as zoom:ms and how
it was made: o from the board overview, r moved or scaled, F drawn whole.
With BENCH_PROFILE=cap each pan and zoom of the board at the cap also prints
its slowest tenth of intervals beside the rest, split into the page's
callbacks and the canvas's spans (see print_slowest).
With BENCH_SPANS=1 each pan and zoom of the board at the cap also prints
the canvas's test-only spans (named pieces of each frame's work) by name, and how
many notes' faces a frame drew into sprites and copied from them.
With BENCH_PROFILE=1 the photo board's wheel zoom from 100 % is profiled (all three
wheel zooms with BENCH_PROFILE=all):
each interval between animation frames split into the page's animation-frame
callbacks (the drawing among them), timers, microtasks and idle callbacks,
and what lies outside them all (WebKit's own painting).
Each pan and zoom of the photo board also prints the CPU time per frame of
the threads that paint it (the web process's main thread, the native one,
the X server), which the machine's load moves far less than the interval;
with BENCH_BARE=1 all of the page but the board canvas is hidden while they
run, to show what painting the rest costs.
With BENCH_SMAPS=1 the photo board also prints memory after every step,
and at each memory at rest the web process's anonymous mappings grouped by
size and the canvases of the page; with BENCH_TRIM=1 (needs gdb) it then has
the web process's allocator give back what it holds free (`malloc_trim`) and
prints the mappings again: what that frees was free memory kept, not
pictures or canvases the page holds.
"""
import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import webdriver  # noqa: E402
from webdriver import new_board  # noqa: E402
import photo_board  # noqa: E402
from webkit_floor import FLOOR_JS  # noqa: E402

# The board at the element cap: 5,000 thumbnails and 5,000 notes and swatches
# in the same pattern, 100 a row, the view at zoom 0.5 over its middle.
CAP_PICTURES = 5000
CAP_COLUMNS = 100
CAP_VIEW = {"zoom": 0.5, "panX": CAP_COLUMNS * 130 / 2, "panY": CAP_PICTURES / CAP_COLUMNS * 100 / 2}

# The board: thumbnails made on a canvas in the page (PNG data addresses, one
# per picture), laid out as the Chromium benchmark lays them out.
SAVE_JS = """
const [boardId, pictures, columns, viewport] = arguments;
const thumb = (i) => {
  const c = document.createElement('canvas'); c.width = 96; c.height = 64;
  const x = c.getContext('2d');
  x.fillStyle = `hsl(${(i * 37) % 360} 60% 55%)`; x.fillRect(0, 0, 96, 64);
  x.fillStyle = '#fff'; x.fillRect(10 + (i % 50), 10, 30, 30);
  return c.toDataURL('image/png');
};
const elements = [];
for (let i = 0; i < pictures; i++) {
  elements.push({id: `img-${i}`, type: 'image', x: (i % columns) * 130, y: Math.floor(i / columns) * 100, width: 120, height: 80,
                 rotation: i % 7 === 0 ? 10 : 0, zIndex: i, src: thumb(i), originalWidth: 1200, originalHeight: 800});
}
for (let i = 0; i < pictures; i++) {
  const x = (i % columns) * 130 + 40, y = Math.floor(i / columns) * 100 + 30, z = pictures + i;
  elements.push(i % 2 === 0
    ? {id: `note-${i}`, type: 'note', x, y, width: 110, height: 60, rotation: 0, zIndex: z, title: '', content: `Note ${i} with a few words to wrap`}
    : {id: `sw-${i}`, type: 'swatch', x, y, width: 50, height: 50, rotation: 0, zIndex: z, color: '#336699'});
}
window.__QUENZA__.invoke('get_board', {boardId})
  .then(d => window.__QUENZA__.invoke('save_board', {boardData: {...d, elements, viewport}}))
  .then(ok => done({ok}), e => done({error: String(e)}));
"""

# Opens the board and waits for its first frame with elements, then for the
# pictures to arrive (no frame for a second).
OPEN_JS = """
const [boardId, count] = arguments;
const probe = window.__QUENZA_TEST__;
probe.canvasFrames = [];
const clicked = performance.now();
document.querySelector(`[data-testid="board-item-${boardId}"]`).click();
const deadline = clicked + 60000;
const poll = () => {
  const frames = probe.canvasFrames;
  const first = frames.find(f => f.elements >= count);
  const last = frames.length ? frames[frames.length - 1] : null;
  const now = performance.now();
  if (first && last && now - (last.at + last.ms) > 1000) {
    done({firstEnd: first.at + first.ms - clicked, firstMs: first.ms, settled: now - clicked});
  } else if (now > deadline) {
    done({error: 'the board did not settle', frames: frames.length});
  } else setTimeout(poll, 100);
};
poll();
"""

# One step per animation frame: `kind` "pan" drags with the middle button,
# "zoom" sends wheel steps (20 out, 20 in) at a point left of the centre,
# "hover" moves the pointer with no button held, "drag" drags a picture with
# the left button (the last run: it moves the picture).
RUN_JS = """
const [kind, steps] = arguments;
const probe = window.__QUENZA_TEST__;
const canvas = document.querySelector('[data-testid="board-canvas"]');
const r = canvas.getBoundingClientRect();
let x = r.left + r.width / 2, y = r.top + r.height / 2;
const ptr = (type, buttons) => canvas.dispatchEvent(new PointerEvent(type, {bubbles: true, cancelable: true,
  pointerId: 7, pointerType: 'mouse', button: type === 'pointermove' ? -1 : (kind === 'drag' ? 0 : 1), buttons, clientX: x, clientY: y}));
const intervals = [];
let last = null, i = 0;
let startFrames = probe.canvasFrames.length;
if (kind === 'pan') ptr('pointerdown', 4);
const start = () => {
  startFrames = probe.canvasFrames.length;
  if (kind === 'drag') {
    // Presses on the picture at board (2610, 1210), clear of the note over its lower right part.
    const f = probe.canvasFrames[probe.canvasFrames.length - 1];
    x = r.left + r.width / 2 + (2610 - f.panX) * f.zoom;
    y = r.top + r.height / 2 + (1210 - f.panY) * f.zoom;
    ptr('pointerdown', 1);
  }
  requestAnimationFrame(tick);
};
const tick = (t) => {
  if (last !== null) intervals.push(t - last);
  last = t;
  if (i >= steps) {
    if (kind === 'pan' || kind === 'drag') ptr('pointerup', 0);
    setTimeout(() => done({frames: probe.canvasFrames.slice(startFrames), intervals}), 300);
    return;
  }
  if (kind === 'pan') { x += (i % 60 < 30 ? -25 : 25); y += (i % 2 ? 8 : -8); ptr('pointermove', 4); }
  else if (kind === 'drag') { x += (i % 60 < 30 ? 6 : -6); y += (i % 2 ? 2 : -2); ptr('pointermove', 1); }
  else if (kind === 'hover') { x += (i % 60 < 30 ? -9 : 9); y += (i % 2 ? 3 : -3); ptr('pointermove', 0); }
  else canvas.dispatchEvent(new WheelEvent('wheel', {bubbles: true, cancelable: true, deltaMode: 0,
    deltaY: i % 40 < 20 ? 100 : -100, clientX: r.left + r.width * 0.4, clientY: r.top + r.height * 0.4}));
  i++;
  requestAnimationFrame(tick);
};
// The pointer moves over a board at rest: pictures asked for by the zooms have arrived (no frame for a second).
const quiet = () => {
  const frames = probe.canvasFrames, last = frames.length ? frames[frames.length - 1] : null;
  if (!last || performance.now() - (last.at + last.ms) > 1000) start(); else setTimeout(quiet, 100);
};
if (kind === 'hover' || kind === 'drag') quiet(); else start();
"""


def percentile(values, p):
    values = sorted(values)
    if not values:
        return float("nan")
    return values[min(len(values) - 1, int(p / 100.0 * len(values)))]


def figures(values):
    return (f"p50 {percentile(values, 50):7.2f} ms   p95 {percentile(values, 95):7.2f} ms   "
            f"max {max(values) if values else float('nan'):7.2f} ms")


def start_app(app_path, extra_env=None):
    """The app under the driver, its window near the Chromium benchmark's 1280 x 800 canvas."""
    app = webdriver.App(app_path, extra_env=extra_env)
    s = app.start(script_timeout_ms=180000)
    webdriver.wait_ready(s)
    try:
        s._call("POST", f"/session/{s.id}/window/rect", {"width": 1600, "height": 960})
        time.sleep(0.5)
    except webdriver.WebDriverError as e:
        print(f"(the window keeps its size: {e})")
    return app, s


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--frames", type=int, default=120)
    parser.add_argument("--photo-board-only", action="store_true", help="only the board of 200 photographs")
    parser.add_argument("--photos", type=int, default=200)
    # The test run's quick pass: a photo board of a few photos waits out its
    # timeouts where no picture is in view, which only costs time there.
    parser.add_argument("--no-photo-board", action="store_true", help="only the board of 1,000 thumbnails")
    parser.add_argument("--cap-only", action="store_true", help="only the board of 10,000 elements against WebKit's own frame")
    parser.add_argument("--cap-rounds", type=int, default=1 if os.environ.get("QUENZA_BENCH_QUICK") == "1" else 3,
                        help="rounds of WebKit's own frame, pan and zoom on the board of 10,000 elements")
    args = parser.parse_args()
    webdriver.ensure_display()
    if args.cap_only:
        return bench_cap_board(args)
    if not args.photo_board_only:
        rc = bench_thumbnail_board(args) or bench_cap_board(args)
        if rc:
            return rc
    if not args.no_photo_board:
        photo_board.bench(lambda env: start_app(args.app, env), RUN_JS, args.frames, args.photos)
    return 0


def open_board(s, name, pictures, columns, view):
    """A new board of `pictures` thumbnails and as many notes and swatches,
    `columns` a row, opened at `view`: what OPEN_JS answers, or None (said why)."""
    board_id = new_board(s, name)
    saved = s.execute_async(SAVE_JS, board_id, pictures, columns, view, timeout=180)
    if not saved.get("ok"):
        print(f"saving the board '{name}' failed: {saved}")
        return None
    opened = s.execute_async(OPEN_JS, board_id, 2 * pictures, timeout=180)
    if "error" in opened:
        print(f"opening the board '{name}' failed: {opened}")
        return None
    return opened


def bench_thumbnail_board(args):
    app, s = start_app(args.app)
    try:
        opened = open_board(s, "Canvas bench", 1000, 40, {"zoom": 0.5, "panX": 2600, "panY": 1250})
        if opened is None:
            return 1
        size = s.execute("const c = document.querySelector('[data-testid=\"board-canvas\"]');"
                         "return [c.clientWidth, c.clientHeight, window.devicePixelRatio];")
        print(f"Board: 1,000 image thumbnails + 1,000 notes and swatches, {size[0]} x {size[1]} canvas, "
              f"pixel ratio {size[2]}, WebKitGTK on display {os.environ.get('DISPLAY', '?')}")
        print(f"first frame: {opened['firstEnd']:.0f} ms from the click to the end of the first frame with the board "
              f"(that frame drew in {opened['firstMs']:.1f} ms); pictures settled after {opened['settled']:.0f} ms")
        # The first zoom brings pictures into view that were outside it, and
        # their thumbnails arrive while it runs; the second shows the zoom of
        # a board whose pictures are all in memory.
        for kind, label in (("pan", "pan (zoom 0.5, middle-button drag)"),
                            ("zoom", "zoom, first (pictures still arriving)"),
                            ("zoom", "zoom, again (pictures in memory)"),
                            ("hover", "pointer moving over the board, no button"),
                            ("drag", "dragging a picture")):
            r = s.execute_async(RUN_JS, kind, args.frames, timeout=180)
            drawn = [f["ms"] for f in r["frames"]]
            reused = sum(1 for f in r["frames"] if f["reused"])
            overview = sum(1 for f in r["frames"] if f.get("overview"))
            print(f"{label:40} frames {figures(drawn)}   ({len(drawn)} frames, {reused} moved, {overview} from the overview)")
            if os.environ.get("BENCH_TRACE"):
                print(" ".join(f"{f['zoom']:.3f}:{f['ms']:.0f}{'o' if f.get('overview') else ('r' if f['reused'] else 'F')}" for f in r["frames"]))
            print(f"{'':40} animation-frame interval p95 {percentile(r['intervals'], 95):.1f} ms")
            time.sleep(0.5)
    finally:
        app.stop()
    return 0


def bench_cap_board(args):
    """The board at the element cap, pan and wheel zoom, each round after
    WebKit's own cost of a frame on the same canvas with no script (a fill of
    the whole board canvas each animation frame): the floor under any frame,
    measured in turn with the app's so that the machine's drift falls on all."""
    app, s = start_app(args.app)
    try:
        opened = open_board(s, "Canvas bench, 10,000", CAP_PICTURES, CAP_COLUMNS, CAP_VIEW)
        if opened is None:
            return 1
        size = s.execute("const c = document.querySelector('[data-testid=\"board-canvas\"]');"
                         "return [c.width, c.height];")
        print(f"Board: {2 * CAP_PICTURES:,} elements ({CAP_PICTURES:,} thumbnails, {CAP_PICTURES:,} notes and swatches), "
              f"zoom 0.5, canvas {size[0]} x {size[1]}; first frame {opened['firstEnd']:.0f} ms after the click "
              f"(its drawing {opened['firstMs']:.1f} ms); {args.cap_rounds} rounds of {args.frames} frames, load {load()}")
        rows = {"floor": [], "pan": [], "zoom": []}
        for rnd in range(args.cap_rounds):
            floor = s.execute_async(FLOOR_JS, args.frames, "fill", False, None, True, timeout=120)
            rows["floor"].append((percentile(floor["intervals"], 95), None, None))
            # The pan's first frame copies the kept scene over the floor's fills.
            time.sleep(0.3)
            for kind in ("pan", "zoom"):
                s.execute("window.__QUENZA_TEST__.canvasSpans = []; window.__QUENZA_TEST__.canvasValues = [];")
                profile = os.environ.get("BENCH_PROFILE") == "cap"
                if profile:
                    s.execute(photo_board.PROFILE_INSTALL_JS)
                r = s.execute_async(RUN_JS, kind, args.frames, timeout=180)
                if profile:
                    print_slowest(kind, s.execute(photo_board.PROFILE_READ_JS))
                drawn = [f["ms"] for f in r["frames"]]
                if os.environ.get("BENCH_SPANS") == "1":
                    print_spans(kind, s.execute("return window.__QUENZA_TEST__.canvasSpans || [];"), len(drawn))
                    print_counts(kind, s.execute("return window.__QUENZA_TEST__.canvasValues || [];"), len(drawn))
                rows[kind].append((percentile(r["intervals"], 95), percentile(drawn, 50), percentile(drawn, 95)))
                time.sleep(0.5)
            f95, p95, z95 = rows["floor"][-1][0], rows["pan"][-1][0], rows["zoom"][-1][0]
            print(f"  round {rnd + 1}: interval p95  floor {f95:5.1f} ms   pan {p95:5.1f} ms ({p95 / f95:.2f} x)   "
                  f"zoom {z95:5.1f} ms ({z95 / f95:.2f} x)   drawing p50/p95  pan {rows['pan'][-1][1]:.1f} / {rows['pan'][-1][2]:.1f} ms   "
                  f"zoom {rows['zoom'][-1][1]:.1f} / {rows['zoom'][-1][2]:.1f} ms   load {load()}")
        med = {k: [percentile([r[i] for r in v], 50) if v and v[0][i] is not None else None for i in range(3)] for k, v in rows.items()}
        floor95 = med["floor"][0]
        print(f"{'10,000 elements, WebKit own frame':40} animation-frame interval p95 {floor95:5.1f} ms (median of the rounds)")
        for kind, label in (("pan", "10,000 elements, pan (zoom 0.5)"), ("zoom", "10,000 elements, wheel zoom")):
            iv, d50, d95 = med[kind]
            print(f"{label:40} animation-frame interval p95 {iv:5.1f} ms = {iv / floor95:.2f} x the floor; "
                  f"drawing p50 {d50:.1f} ms, p95 {d95:.1f} ms")
    finally:
        app.stop()
    return 0


def print_slowest(kind, r):
    """With BENCH_PROFILE=cap: the slowest tenth of a run's intervals between
    animation frames beside the rest, each split into the page's callbacks
    (animation frames, the drawing among them, timers, microtasks) and the
    canvas's own spans, and what no callback holds (WebKit's painting,
    collection): the means per interval, in milliseconds."""
    rows = photo_board.interval_rows(r)
    if len(rows) < 10:
        return
    rows.sort(key=lambda x: -x["interval"])
    names = sorted({n for x in rows for n in x if n != "interval" and not n.startswith("#")})
    for label, part in (("slowest tenth", rows[:len(rows) // 10]), ("the rest", rows[len(rows) // 10:])):
        mean = {n: sum(x.get(n, 0) for x in part) / len(part) for n in ["interval"] + names}
        outside = mean["interval"] - sum(mean.get(k, 0) for k in ("raf", "timeout", "microtask", "idle"))
        cells = ", ".join(f"{n} {mean[n]:.2f}" for n in names if mean[n] >= 0.05)
        print(f"    {kind} {label:14} n {len(part):3}: interval {mean['interval']:.1f}, outside callbacks {outside:.1f}; {cells}")


def print_spans(kind, spans, frames):
    """With BENCH_SPANS=1: the canvas's test-only spans of a run, by name: the
    mean per frame (the spans are whole milliseconds in WebKit) and the p95."""
    by_name = {}
    for span in spans:
        by_name.setdefault(span["name"], []).append(span["ms"])
    for name, values in sorted(by_name.items(), key=lambda kv: -sum(kv[1])):
        print(f"    {kind} span {name:22} {len(values):4} times   {sum(values) / max(1, frames):5.2f} ms a frame   p95 {percentile(values, 95):5.1f} ms")


def print_counts(kind, values, frames):
    """With BENCH_SPANS=1: the counts the canvas records (the notes' faces it
    drew into sprites and copied from them), the mean per frame by name."""
    by_name = {}
    for v in values:
        if v["name"].startswith("faces "):
            by_name.setdefault(v["name"], []).append(v["ms"])
    for name, counts in sorted(by_name.items()):
        print(f"    {kind} count {name:21} {sum(counts) / max(1, frames):7.1f} a frame")


def load():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


if __name__ == "__main__":
    sys.exit(main())
