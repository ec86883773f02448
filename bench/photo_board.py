"""The canvas benchmark's second board: 200 photographs of 12 megapixels
(4000 x 3000 JPEG, blurred noise over gradients, made once with vips and
cached), each stored through `save_image` as a user's drop stores it (the
picture reduced to 2048 pixels, and its 384-pixel WebP thumbnail), laid out
20 to a row at the size an intake gives them (920 x 690).

Used by canvas_bench.py; prints, for the real app:
  - opening the board at zoom 0.05: the time until every picture shows;
  - at 100 % and fitted: pan and wheel-zoom p95 of the drawing time and of
    the frame-to-frame interval, and the fit itself from 100 %;
  - the full pictures read (`load_image` of a picture, not a thumbnail)
    during each step;
  - memory of all processes at rest after each step.
"""
import base64
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import process_memory  # noqa: E402
from image_intake_bench import make_photos  # noqa: E402
from webdriver import new_board  # noqa: E402

COLUMNS, WIDTH, HEIGHT, GAP = 20, 920, 690, 40

class ImageReads:
    """Counts the files opened in the images folder (inotify), full pictures
    and thumbnails apart: each `load_image` opens its file once. Watching
    costs the app nothing, unlike tracing its calls."""

    IN_OPEN = 0x20

    def __init__(self, folder):
        import ctypes
        import struct
        import threading
        self.full = 0
        self.thumbnails = 0
        libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = libc.inotify_init1(0)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, folder.encode(), self.IN_OPEN) < 0:
            raise OSError(ctypes.get_errno(), "inotify")

        def read():
            while True:
                try:
                    data = os.read(self.fd, 65536)
                except OSError:
                    return
                at = 0
                while at + 16 <= len(data):
                    _, _, _, size = struct.unpack_from("iIII", data, at)
                    name = data[at + 16:at + 16 + size].rstrip(b"\0").decode(errors="replace")
                    at += 16 + size
                    if name.endswith("_thumb.webp"):
                        self.thumbnails += 1
                    elif name.startswith("benchphoto"):
                        self.full += 1
        threading.Thread(target=read, daemon=True).start()

    def counts(self):
        time.sleep(0.2)
        return {"full": self.full, "thumbnails": self.thumbnails}


def images_folder(data_home):
    for root, dirs, files in os.walk(data_home):
        if os.path.basename(root) == "images" and any(f.startswith("benchphoto") for f in files):
            return root
    raise RuntimeError("the images folder was not found")


SAVE_PHOTO_JS = """
const [data, id] = arguments;
const bin = atob(data);
const bytes = new Uint8Array(bin.length);
for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
window.__QUENZA__.invoke('save_image', bytes, {headers: {'x-image-id': id, 'x-image-format': 'original'}})
  .then(v => done(v), e => done({error: String(e)}));
"""

SAVE_BOARD_JS = """
const [boardId, elements, viewport] = arguments;
window.__QUENZA__.invoke('get_board', {boardId})
  .then(d => window.__QUENZA__.invoke('save_board', {boardData: {...d, elements, viewport}}))
  .then(ok => done({ok}), e => done({error: String(e)}));
"""

SET_VIEWPORT_JS = """
const [boardId, viewport] = arguments;
window.__QUENZA__.invoke('get_board', {boardId})
  .then(d => window.__QUENZA__.invoke('save_board', {boardData: {...d, viewport}}))
  .then(ok => done({ok}), e => done({error: String(e)}));
"""

# Opens a board from the sidebar and answers once all its pictures in view
# are drawn and no frame came for a second.
OPEN_JS = """
const [boardId, want] = arguments;
const probe = window.__QUENZA_TEST__;
probe.canvasFrames = [];
const clicked = performance.now();
document.querySelector(`[data-testid="board-item-${boardId}"]`).click();
let shown = null;
const poll = () => {
  const now = performance.now();
  const p = probe.canvasImages ? probe.canvasImages() : null;
  if (shown === null && p && p.images >= want && p.inView > 0 && p.inViewDrawn >= p.inView) shown = now - clicked;
  const frames = probe.canvasFrames, last = frames.length ? frames[frames.length - 1] : null;
  if (shown !== null && last && now - (last.at + last.ms) > 1000) done({shown, frames: frames.map(f => f.ms), probe: p});
  else if (now - clicked > 60000) done({error: 'the board did not show', probe: p});
  else setTimeout(poll, 16);
};
poll();
"""

# Fit (Ctrl+0) and the frames until the view rests (no frame for a second).
FIT_JS = """
const probe = window.__QUENZA_TEST__;
const start = probe.canvasFrames.length;
const intervals = []; let last = null;
const t0 = performance.now();
const tick = (t) => { if (last !== null) intervals.push(t - last); last = t; if (performance.now() - t0 < 1500) requestAnimationFrame(tick); };
requestAnimationFrame(tick);
window.dispatchEvent(new KeyboardEvent('keydown', {key: '0', code: 'Digit0', ctrlKey: true, bubbles: true, cancelable: true}));
const quiet = () => {
  const frames = probe.canvasFrames, f = frames.length ? frames[frames.length - 1] : null;
  const p = probe.canvasImages();
  if (performance.now() - t0 > 1500 && (!f || performance.now() - (f.at + f.ms) > 1000) && p.inViewDrawn >= p.inView)
    done({frames: frames.slice(start).map(f => f.ms), intervals, zoom: f ? f.zoom : null, shown: performance.now() - t0});
  else if (performance.now() - t0 > 60000) done({error: 'the fit did not settle'});
  else setTimeout(quiet, 50);
};
quiet();
"""

WAIT_QUIET_JS = """
const probe = window.__QUENZA_TEST__;
const t0 = performance.now();
const quiet = () => {
  const frames = probe.canvasFrames, f = frames.length ? frames[frames.length - 1] : null;
  if (!f || performance.now() - (f.at + f.ms) > 1000) done(true);
  else if (performance.now() - t0 > 60000) done(false);
  else setTimeout(quiet, 100);
};
quiet();
"""


# With BENCH_PROFILE=1, the wheel zoom from 100 % is also profiled (with
# BENCH_PROFILE=all, the zooms from 0.05 and fitted as well): every
# animation-frame callback, timer and microtask the page runs is timed, with
# the spans the canvas records itself, and each interval between animation
# frames is split into them; what no callback holds is WebKit's own work
# (painting, compositing, collection) or promise continuations.
PROFILE_INSTALL_JS = """
const w = window;
if (!w.__benchProfile) {
  const p = w.__benchProfile = {spans: [], frames: []};
  const timed = (kind, cb) => function (...a) {
    const t = performance.now();
    try { return cb.apply(this, a); } finally { p.spans.push([kind, t, performance.now() - t]); }
  };
  const raf = w.requestAnimationFrame.bind(w);
  w.requestAnimationFrame = (cb) => raf((ts) => { p.frames.push(ts); return timed('raf', cb)(ts); });
  const st = w.setTimeout.bind(w);
  w.setTimeout = (cb, ms, ...a) => typeof cb === 'function' ? st(timed('timeout', cb), ms, ...a) : st(cb, ms, ...a);
  const qm = w.queueMicrotask.bind(w);
  w.queueMicrotask = (cb) => qm(timed('microtask', cb));
  if (w.requestIdleCallback) { const ric = w.requestIdleCallback.bind(w); w.requestIdleCallback = (cb, o) => ric(timed('idle', cb), o); }
}
const p = w.__benchProfile;
p.spans = []; p.frames = [];
const probe = w.__QUENZA_TEST__;
probe.canvasSpans = [];
probe.canvasValues = [];
return true;
"""

PROFILE_READ_JS = """
const p = window.__benchProfile, probe = window.__QUENZA_TEST__;
return {spans: p.spans, frames: [...new Set(p.frames)].sort((a, b) => a - b),
        app: (probe.canvasSpans || []).map(s => [s.name, s.at, s.ms]),
        draws: (probe.canvasFrames || []).map(f => ['draw', f.at, f.ms]),
        values: (probe.canvasValues || []).map(s => [s.name, s.ms])};
"""


def interval_rows(r):
    """A profile's intervals between animation frames, each with the time of
    every kind of callback and span that began in it, and their count under
    "#" and the kind."""
    frames = r["frames"]
    rows = []
    for a, b in zip(frames, frames[1:]):
        row = {"interval": b - a}
        for kind, at, ms in r["spans"] + r["app"] + r["draws"]:
            if a <= at < b:
                row[kind] = row.get(kind, 0) + ms
                row["#" + kind] = row.get("#" + kind, 0) + 1
        rows.append(row)
    return rows


def print_profile(r):
    if len(r["frames"]) < 3:
        return
    rows = interval_rows(r)
    kinds = ["raf", "draw", "setView", "timeout", "microtask", "idle"]
    def line(label, rs):
        if not rs:
            return
        mean = {k: sum(x.get(k, 0) for x in rs) / len(rs) for k in ["interval"] + kinds}
        rest = mean["interval"] - mean["raf"] - mean["timeout"] - mean["microtask"] - mean["idle"]
        print(f"    {label:26} n {len(rs):3}: " + ", ".join(f"{k} {mean[k]:.1f}" for k in ["interval"] + kinds)
              + f", outside callbacks {rest:.1f} ms")
    line("all intervals (mean)", rows)
    line("intervals over 33 ms", [x for x in rows if x["interval"] > 33])
    line("intervals up to 33 ms", [x for x in rows if x["interval"] <= 33])
    # The parts of a zoom step the canvas times itself, over the intervals that hold a drawing.
    drawn = [x for x in rows if "draw" in x]
    parts = sorted({name for name, _, _ in r["app"]} - {"setView"})
    if drawn and parts:
        cells = []
        for name in ["draw"] + parts + ["timeout"]:
            v = [x.get(name, 0) for x in drawn]
            cells.append(f"{name} p50 {percentile(v, 50):.1f} p95 {percentile(v, 95):.1f} max {max(v):.1f}")
        print("    per drawn interval (ms):", "; ".join(cells))
        bands = [x.get("#zoom band", 0) for x in drawn]
        print(f"    bands per drawn interval: p50 {percentile(bands, 50)}, max {max(bands)}, "
              f"none in {sum(1 for b in bands if b == 0)} of {len(bands)}")
    enlarged = [v for name, v in r.get("values", []) if name == "zoom enlargement"]
    if enlarged:
        print(f"    what a zoom step shows, enlarged from the kept scene or the overview: p50 {percentile(enlarged, 50):.2f}, "
              f"p95 {percentile(enlarged, 95):.2f}, max {max(enlarged):.2f} x")
    print("    over 33 ms:", " ".join(
        f"{x['interval']:.0f}[r{x.get('raf', 0):.0f} d{x.get('draw', 0):.0f} v{x.get('setView', 0):.0f} "
        f"t{x.get('timeout', 0):.0f} m{x.get('microtask', 0):.0f} i{x.get('idle', 0):.0f}"
        + "".join(f" {n.split()[-1][:4]}{x[n]:.0f}" for n in parts if x.get(n, 0) >= 0.5) + "]"
        for x in rows if x["interval"] > 33))


# With BENCH_BARE=1 everything of the page but the board canvas is hidden
# (visibility, so nothing moves): the toolbar, the footer and whatever else
# lies over the canvas or under it. Against a normal run, it shows what
# WebKit's painting of them adds to each frame of the canvas.
BARE_JS = """
const style = document.createElement('style');
style.textContent = 'body * { visibility: hidden !important; } '
  + '[data-testid="board-canvas"] { visibility: visible !important; }';
document.head.appendChild(style);
return true;
"""


class FrameCpu:
    """CPU time, per animation frame, of the threads that paint a frame: the
    web process's main thread (the page's script and WebKit's painting), the
    native process's main thread (GTK drawing the painted buffer in the
    window) and the X server. Read from each thread's schedstat, in
    nanoseconds, so it counts work rather than waiting: it moves far less
    with the machine's load than the frame interval does."""

    def __init__(self, app):
        import webkit_floor
        self.floor = webkit_floor
        self.threads = [(pid, label) for pid, label in webkit_floor.app_processes(app) if label in ("web", "native", "X server")]

    def read(self):
        return self.floor.main_thread_ns(self.threads)

    def describe(self, before, after, frames):
        if frames <= 0:
            return ""
        return ", ".join(f"{label} {(after[label] - before[label]) / 1e6 / frames:.1f}"
                         for label in ("web", "native", "X server") if label in before and label in after)


def percentile(values, p):
    values = sorted(values)
    if not values:
        return float("nan")
    return values[min(len(values) - 1, int(p / 100.0 * len(values)))]


def frame_figures(r):
    """The figures of a pan or zoom that the run script answered: the p95 of
    the frames' drawing and of the interval between animation frames."""
    drawn = [f["ms"] if isinstance(f, dict) else f for f in r["frames"]]
    return (f"drawing p95 {percentile(drawn, 95):7.1f} ms, interval p95 "
            f"{percentile(r['intervals'], 95):6.1f} ms ({len(drawn)} frames)")


def store_photos(s, photos):
    stored = []
    for i, path in enumerate(photos):
        with open(path, "rb") as f:
            data = base64.b64encode(f.read()).decode()
        r = s.execute_async(SAVE_PHOTO_JS, data, f"benchphoto{i:03d}", timeout=120)
        if "error" in r:
            raise RuntimeError(f"save_image failed: {r['error']}")
        stored.append(r)
    return stored


def elements_for(stored):
    out = []
    for i, r in enumerate(stored):
        out.append({"id": f"photo-{i}", "type": "image", "x": (i % COLUMNS) * (WIDTH + GAP),
                    "y": (i // COLUMNS) * (HEIGHT + GAP), "width": WIDTH, "height": HEIGHT, "rotation": 0,
                    "zIndex": i + 1, "src": r["path"], "thumbnailSrc": r.get("thumbnail_path"),
                    "originalWidth": r["width"], "originalHeight": r["height"]})
    return out


def memory_at_rest(s, app, label):
    s.execute_async(WAIT_QUIET_JS, timeout=90)
    time.sleep(3)
    m = process_memory.snapshot(app)
    print(f"  {'memory at rest ' + label:44} {process_memory.describe(m)} [load {os.getloadavg()[0]:.1f}]")
    held = s.execute("const p = window.__QUENZA_TEST__; return p && p.canvasImages ? p.canvasImages().held : null;")
    if held:
        mib = lambda part: f"{held[part]['entries']} ({held[part]['bytes'] / 1048576:.0f} MiB)"
        print(f"  {'':44} the page holds full {mib('full')}, thumbnails {mib('thumbnails')}, "
              f"main {mib('main')}, mips {mib('mips')}, {held['sheets']} sheets of copies")
    # With BENCH_SMAPS=1, the web process's anonymous mappings by size, and
    # the canvases of the page's document.
    if os.environ.get("BENCH_SMAPS"):
        for pid in process_memory.web_pids(app):
            print(f"  {'':44} web anonymous: {process_memory.describe_anonymous(pid)}")
        print(f"  {'':44} canvases in the document: {s.execute(CANVASES_JS)}")
    if os.environ.get("BENCH_TRIM"):
        import subprocess
        for pid in process_memory.web_pids(app):
            subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "call (int)malloc_trim(0)"], capture_output=True, timeout=60)
            print(f"  {'':44} web anonymous after malloc_trim: {process_memory.describe_anonymous(pid)}")
    return m


CANVASES_JS = """
return [...document.querySelectorAll('canvas')].map(c => `${c.width}x${c.height}`).join(' ');
"""


def reopen_at(s, board_id, count, viewport, other_board):
    """Stores the board's view, goes to another board, reloads the page
    (which forgets the views it kept of the boards it showed; it comes back
    on the other board) and opens the board."""
    s.execute(f"document.querySelector('[data-testid=\"board-item-{other_board}\"]').click();")
    time.sleep(1.5)
    s.execute_async(SET_VIEWPORT_JS, board_id, viewport, timeout=60)
    s.execute("location.reload();")
    time.sleep(1)
    s.wait_for(f"return !!document.querySelector('[data-testid=\"board-item-{board_id}\"]') && "
               "!!(window.__QUENZA_TEST__ && window.__QUENZA_TEST__.canvasImages)", timeout=60)
    return s.execute_async(OPEN_JS, board_id, count, timeout=90)


def prepare(s, count):
    """Stores the photos and lays out the board in the session `s`; gives
    (board id, another board's id, the board's centre, what save_image answered)."""
    print(f"\nmaking {count} photos of 12 MP (cached)...", flush=True)
    photos = make_photos(count, 4000, 3000, "canvas")
    other = new_board(s, "Another board")
    t0 = time.monotonic()
    stored = store_photos(s, photos)
    store_s = time.monotonic() - t0
    board_id = new_board(s, "Photo bench")
    rows = (count + COLUMNS - 1) // COLUMNS
    centre = ((COLUMNS * (WIDTH + GAP) - GAP) / 2, (rows * (HEIGHT + GAP) - GAP) / 2)
    saved = s.execute_async(SAVE_BOARD_JS, board_id, elements_for(stored),
                            {"zoom": 0.05, "panX": centre[0], "panY": centre[1]}, timeout=60)
    if not saved.get("ok"):
        raise RuntimeError(f"saving the photo board failed: {saved}")
    # The app that measures opens on the other board.
    s.execute(f"document.querySelector('[data-testid=\"board-item-{other}\"]').click();")
    time.sleep(1.5)
    thumbs = sum(1 for r in stored if r.get("thumbnail_path"))
    print(f"Photo board: {count} photos stored through save_image in {store_s:.0f} s "
          f"({stored[0]['width']} x {stored[0]['height']} pictures, {thumbs} thumbnails of 384 px), "
          f"{COLUMNS} to a row at {WIDTH} x {HEIGHT}; measured in the app started again on that data folder")
    return board_id, other, centre, stored


def bench(start_app, run_js, frames, count):
    """Stores the board with one run of the app, then measures it in a second
    run on the same data folder, as a user opens a board made earlier.
    `start_app(extra_env)` gives (app, session)."""
    home = tempfile.mkdtemp(prefix="quenza-photo-bench-")
    try:
        app, s = start_app({"XDG_DATA_HOME": home})
        try:
            board_id, other, centre, stored = prepare(s, count)
        finally:
            app.stop()
        app, s = start_app({"XDG_DATA_HOME": home})
        try:
            run(s, app, home, run_js, frames, count, board_id, other, centre, stored)
        finally:
            app.stop()
    finally:
        shutil.rmtree(home, ignore_errors=True)


def run(s, app, home, run_js, frames, count, board_id, other_board, centre, stored):
    time.sleep(2)
    welcome = process_memory.snapshot(app)
    decoded_thumbs = sum(384 * 288 * 4 for r in stored if r.get("thumbnail_path"))
    print(f"  {'memory at rest, another board open':44} {process_memory.describe(welcome)}")
    reads = ImageReads(images_folder(home))
    LOADS = reads.counts
    cpu = FrameCpu(app)
    bare = bool(os.environ.get("BENCH_BARE"))
    if bare:
        print("  (BENCH_BARE: all but the board canvas hidden)")

    def loads_since(before):
        now = LOADS()
        return now["full"] - before["full"], now["thumbnails"] - before["thumbnails"]

    def measured(js, *args, per_frame=True):
        """Runs a measuring script; with `per_frame`, its result holds the
        painting threads' CPU per frame interval meanwhile."""
        if bare:
            s.execute(BARE_JS)
        at = cpu.read()
        r = s.execute_async(js, *args, timeout=180)
        if per_frame and "intervals" in r:
            r["cpu"] = cpu.describe(at, cpu.read(), len(r["intervals"]))
        return r

    def step_memory(label):
        # With BENCH_SMAPS=1, memory after every step, to find the one after which it grows.
        if os.environ.get("BENCH_SMAPS"):
            m = process_memory.snapshot(app)
            print(f"  {'  after ' + label:44} all processes {process_memory.all_rss(m) / 1048576:.0f} MB, web anonymous "
                  f"{m['web_anon'] / 1048576:.0f} MB")

    def report(label, r, before):
        step_memory(label)
        full, th = loads_since(before)
        print(f"  {label:44} {frame_figures(r)}; read {full} full pictures, "
              f"{th} thumbnails [load {os.getloadavg()[0]:.1f}]")
        if r.get("cpu"):
            print(f"  {'':44} CPU a frame (ms): {r['cpu']}")
        if os.environ.get("BENCH_TRACE"):
            print("   ", " ".join(f"{f['zoom']:.3f}:{f['ms']:.0f}{'o' if f.get('overview') else ('r' if f['reused'] else 'F')}"
                              for f in r["frames"] if isinstance(f, dict)))

    before = LOADS()
    opened = reopen_at(s, board_id, count, {"zoom": 0.05, "panX": centre[0], "panY": centre[1]}, other_board)
    if "error" in opened:
        raise RuntimeError(f"opening the photo board failed: {opened}")
    full, th = loads_since(before)
    print(f"  {'open at zoom 0.05: every picture shown':44} {opened['shown']:7.0f} ms (target: at most 1500); "
          f"frames p50 {percentile(opened['frames'], 50):.0f} ms, p95 {percentile(opened['frames'], 95):.0f} ms; "
          f"read {full} full pictures, {th} thumbnails [load {os.getloadavg()[0]:.1f}]")
    if os.environ.get("BENCH_TRACE"):
        print("   ", opened.get("probe"))
    memory_at_rest(s, app, "at 0.05")
    profile_all = os.environ.get("BENCH_PROFILE") == "all"
    for kind, label in (("pan", "pan at 0.05"), ("zoom", "wheel zoom from 0.05")):
        profile = kind == "zoom" and profile_all
        if profile:
            s.execute(PROFILE_INSTALL_JS)
        before = LOADS()
        report(label, measured(run_js, kind, frames), before)
        if profile:
            print_profile(s.execute(PROFILE_READ_JS))

    # 100 %: the board reopened with its view at the centre, zoom 1.
    before = LOADS()
    opened = reopen_at(s, board_id, count, {"zoom": 1, "panX": centre[0], "panY": centre[1]}, other_board)
    full, th = loads_since(before)
    print(f"  {'open at 100 %: pictures in view shown':44} {opened.get('shown', float('nan')):7.0f} ms; "
          f"read {full} full pictures, {th} thumbnails")
    at_100 = memory_at_rest(s, app, "at 100 %")
    for kind, label in (("pan", "pan at 100 %"), ("zoom", "wheel zoom from 100 %")):
        profile = kind == "zoom" and os.environ.get("BENCH_PROFILE")
        if profile:
            s.execute(PROFILE_INSTALL_JS)
        before = LOADS()
        report(label, measured(run_js, kind, frames), before)
        if profile:
            print_profile(s.execute(PROFILE_READ_JS))
    # Back to 100 % at the centre, then fit.
    reopen_at(s, board_id, count, {"zoom": 1, "panX": centre[0], "panY": centre[1]}, other_board)
    s.execute_async(WAIT_QUIET_JS, timeout=90)
    step_memory("opening at 100 % again")
    before = LOADS()
    # The fit's script waits for the board to rest: no CPU per frame for it.
    fit = measured(FIT_JS, per_frame=False)
    if "error" in fit:
        print(f"  fit failed: {fit}")
    else:
        report(f"fit from 100 % (to zoom {fit['zoom']:.3f})", fit, before)
    fitted = memory_at_rest(s, app, "fitted")
    for kind, label in (("pan", "pan fitted"), ("zoom", "wheel zoom fitted")):
        profile = kind == "zoom" and profile_all
        if profile:
            s.execute(PROFILE_INSTALL_JS)
        before = LOADS()
        report(label, measured(run_js, kind, frames), before)
        if profile:
            print_profile(s.execute(PROFILE_READ_JS))
    memory_at_rest(s, app, "fitted, after pan and zoom")
    mb = 1048576
    rss = process_memory.all_rss
    print(f"  targets: fitted at rest at most 700 MB (now {rss(fitted) / mb:.0f}); at 100 % at most 1.5 x "
          f"(welcome + decoded thumbnails) = {1.5 * (rss(welcome) + decoded_thumbs) / mb:.0f} MB "
          f"(now {rss(at_100) / mb:.0f})")
    return board_id
