"""Image intake benchmark: runs the real app under WebKitWebDriver and prints
  - dropping 50 photos of 12 megapixels (4000 x 3000 JPEG) on an empty
    board: the time from the drop to the first upload placeholder, to each
    image element (placeholder to element, median and worst), to the last
    element, and to the moment every one of the 50 is drawn with a picture;
  - importing a 200-image PureRef 2 board (dropped on the window): the time
    to the opened board with all its elements, and until all 200 images are
    drawn;
  - on that board, once every image is drawn and none has arrived for a
    second: the frame that draws the board at rest with its shadows after a
    pan, after wheel-zoom steps in and out and after "fit" (Ctrl+0), each as
    its drawing time and the time from the last input to that frame on
    screen, and the frame that draws it once every element is selected
    (Ctrl+A); then a pan and a wheel zoom of the canvas benchmark's photo
    board (same steps, same figures: drawing and frame-interval p95).
The drops go through the X server as a file manager's (the quenza_xdnd_drop
helper of the tests); time starts when the page hears "quenza://drag-drop".
Figures only; nothing here passes or fails.

    python3 image_intake_bench.py --app <path to quenza> [--photos N] [--board-images N] [--frames N]
    ninja -C <build folder> bench_image_intake      (the same, on the built app)

The photos are made once with vips (blurred noise, so they compress about as
photos do) and kept in a cache folder.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
import webdriver  # noqa: E402
from webdriver import new_board  # noqa: E402
import process_memory  # noqa: E402
from test_elements import open_board  # noqa: E402

FRONTEND = os.path.normpath(os.path.join(HERE, "..", "frontend"))
CACHE = os.path.join(tempfile.gettempdir(), "quenza-bench-photos")


def vips(*args):
    subprocess.run(["vips", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_photos(count, width, height, tag):
    """`count` distinct JPEGs of width x height, made once and cached."""
    folder = os.path.join(CACHE, f"{tag}-{width}x{height}")
    os.makedirs(folder, exist_ok=True)
    paths = [os.path.join(folder, f"photo-{i:03d}.jpg") for i in range(count)]
    if all(os.path.exists(p) for p in paths):
        return paths
    base = os.path.join(folder, "base.v")
    if not os.path.exists(base):
        bands = []
        for b in range(3):
            noise, blurred = os.path.join(folder, f"n{b}.v"), os.path.join(folder, f"b{b}.v")
            vips("gaussnoise", noise, str(width), str(height), "--sigma", "60", "--mean", "128")
            vips("gaussblur", noise, blurred, "2.5")
            bands.append(blurred)
        vips("bandjoin", " ".join(bands), base)
    for i, p in enumerate(paths):
        if not os.path.exists(p):
            # A different tone per photo keeps every file distinct.
            vips("linear", base, p + "[Q=85,strip]", str(0.6 + 0.008 * i), str(i % 40), "--uchar")
    return paths


# Started before the drop; answers once the drop's images are drawn (or at the limit).
TIMELINE = """
const probe = () => window.__QUENZA_TEST__.canvasImages();
const want = arguments[0]; const board = arguments[1]; const limitMs = arguments[2]; const inViewOnly = arguments[3];
const q = window.__QUENZA__;
let t0 = null;
const heard = q.transformCallback(() => { if (t0 === null) t0 = performance.now(); });
q.invoke('plugin:event|listen', {event: 'quenza://drag-drop', target: {kind: 'Any'}, handler: heard});
const started = performance.now();
const out = {firstPlaceholder: null, allPlaceholders: null, elementTimes: [], allElements: null, allDrawn: null, maxPlaceholders: 0};
let seenElements = 0;
(function tick() {
  if (t0 === null) {
    if (performance.now() - started > limitMs) { out.error = 'no drop arrived'; done(out); return; }
    requestAnimationFrame(tick);
    return;
  }
  const now = performance.now() - t0;
  const p = probe();
  const mine = board === null || p.board === board;
  if (mine) {
    if (p.placeholders > 0 && out.firstPlaceholder === null) out.firstPlaceholder = now;
    if (p.placeholders + p.images >= want && out.allPlaceholders === null && p.placeholders > 0) out.allPlaceholders = now;
    out.maxPlaceholders = Math.max(out.maxPlaceholders, p.placeholders);
    while (seenElements < p.images) { out.elementTimes.push(now); seenElements++; }
    if (p.images >= want && out.allElements === null) out.allElements = now;
    const drawnAll = inViewOnly ? p.images >= want && p.inView > 0 && p.inViewDrawn >= p.inView : p.drawn >= want;
    if (drawnAll && out.allDrawn === null) out.allDrawn = now;
  }
  if ((out.allDrawn !== null) || now > limitMs || out.error) { out.last = p; done(out); return; }
  requestAnimationFrame(tick);
})();
"""


def ms(v):
    return "   n/a" if v is None else f"{v:6.0f}"


def desktop_drop_later(s, tool, paths):
    """Starts the XDND drop on the canvas centre; the drag takes about half a
    second of motion before it drops, by which time the timeline listens."""
    at = s.execute("const r = document.querySelector('[data-testid=\"board-canvas\"]').getBoundingClientRect();"
                   "return [window.screenX + r.left + r.width / 2, window.screenY + r.top + r.height / 2];")
    return subprocess.Popen([tool, str(int(at[0])), str(int(at[1])), *paths])


def native_memory_line(app, label):
    m = process_memory.snapshot(app)
    print(f"  native process {label:28} {m['native'] / 1048576:6.0f} MiB resident "
          f"({m['native_anon'] / 1048576:.0f} MiB anonymous), {m['threads']} threads")
    return m["native"]


def bench_drop(s, tool, photos, board_id, app):
    open_board(s, board_id)
    time.sleep(2)
    idle_m = process_memory.snapshot(app)
    idle = idle_m["native"]
    dropper = desktop_drop_later(s, tool, photos)
    out = s.execute_async(TIMELINE, len(photos), None, 120000, False, timeout=130)
    dropper.wait(60)
    if out.get("error"):
        print("drop failed:", out["error"])
        return
    gaps = [b - a for a, b in zip([0] + out["elementTimes"], out["elementTimes"])]
    gaps.sort()
    print(f"drop of {len(photos)} photos (12 MP JPEG, {sum(os.path.getsize(p) for p in photos) / 1e6:.0f} MB in all):")
    print(f"  drop -> first placeholder      {ms(out['firstPlaceholder'])} ms")
    print(f"  drop -> all {len(photos)} placeholders     {ms(out['allPlaceholders'])} ms")
    print(f"  element after element          {ms(gaps[len(gaps) // 2] if gaps else None)} ms median, {ms(gaps[-1] if gaps else None)} ms worst")
    print(f"  drop -> all {len(photos)} elements         {ms(out['allElements'])} ms")
    print(f"  drop -> all {len(photos)} drawn            {ms(out['allDrawn'])} ms   (target: at most 10000)")
    print(f"  placeholders shown at once: at most {out['maxPlaceholders']}; last probe {json.dumps(out.get('last'))}")
    print(f"  native process idle before the drop {idle / 1048576:6.0f} MiB resident "
          f"({idle_m['native_anon'] / 1048576:.0f} MiB anonymous)")
    native_memory_line(app, "when all were drawn")
    # Conversions to WebP may still run after the pictures show; memory is
    # read each second for 10 s after they are drawn.
    back = None
    for i in range(1, 11):
        time.sleep(1)
        if process_memory.snapshot(app)["native"] <= 1.5 * idle and back is None:
            back = i
    rest = native_memory_line(app, "10 s after")
    if os.environ.get("BENCH_SMAPS"):
        for kib, name in process_memory.largest_mappings(process_memory.native_pid(app)):
            print(f"    {kib / 1024:7.1f} MiB  {name}")
    print(f"  native process back to <= 1.5 x idle: {'after %d s' % back if back else 'not within 10 s'} "
          f"({rest / idle:.2f} x idle at 10 s; target: at most 1.5 x within 10 s)")


# On the imported board at rest: `kind` "pan" drags with the middle button,
# `steps` moves of 25 x 10 pixels, one an animation frame, the second half of
# them back to where it started (so the view at rest shows what it showed
# before), and lets go; "zoom" sends `steps` wheel steps in, then as many out,
# one a frame (the wheel zooms out no further than the board's fit, where
# that lies under 0.1); "fit" sends two wheel steps in, waits half a second
# and presses Ctrl+0; "select" presses Ctrl+A, selecting every element, and
# lets the view be. Answers the frame that settles the view, the first
# drawn whole (not moved or scaled) once the view rests: the canvas counts
# it as moving until 150 ms after the last step (a fit jumps and a selection
# leaves the view be, so their first frame is at rest). It is on screen by the next animation frame, which
# WebKit begins once it has painted it. Then waits for the board to rest (no
# frame for a second).
SETTLE_JS = """
const [kind, steps] = arguments;
const probe = window.__QUENZA_TEST__;
const canvas = document.querySelector('[data-testid="board-canvas"]');
const r = canvas.getBoundingClientRect();
let x = r.left + r.width / 2, y = r.top + r.height / 2;
const ptr = (type, buttons) => canvas.dispatchEvent(new PointerEvent(type, {bubbles: true, cancelable: true,
  pointerId: 7, pointerType: 'mouse', button: type === 'pointermove' ? -1 : 1, buttons, clientX: x, clientY: y}));
const wheel = (deltaY) => canvas.dispatchEvent(new WheelEvent('wheel', {bubbles: true, cancelable: true, deltaMode: 0,
  deltaY, clientX: x, clientY: y}));
const start = probe.canvasFrames.length;
const restMs = kind === 'fit' || kind === 'select' ? 0 : 150;
const key = (k, code) => window.dispatchEvent(new KeyboardEvent('keydown', {key: k, code, ctrlKey: true, bubbles: true, cancelable: true}));
const t0 = performance.now();
let i = 0, lastInput = null, settle = null, shown = null;
const input = () => {
  if (kind === 'fit') {
    // From a view that is not the fit already: two wheel steps in, and half a second's rest.
    if (i < 2) wheel(-100);
    if (i < 30) return false;
    key('0', 'Digit0');
    return true;
  }
  if (kind === 'select') { key('a', 'KeyA'); return true; }
  if (kind === 'pan') {
    if (i === 0) ptr('pointerdown', 4);
    const d = i < steps / 2 ? 1 : -1;
    x += 25 * d; y += 10 * d; ptr('pointermove', 4);
    if (i === steps - 1) { ptr('pointerup', 0); return true; }
    return false;
  }
  wheel(i < steps ? -100 : 100);
  return i === 2 * steps - 1;
};
const frame = (t) => {
  if (lastInput === null) {
    if (input()) lastInput = performance.now();
    i++;
  } else if (settle === null) {
    settle = probe.canvasFrames.slice(start).find(f => !f.reused && f.at >= lastInput + restMs) || null;
  }
  // A frame WebKit began after the one that drew the settling frame.
  if (settle !== null && t > settle.at && t >= settle.at + settle.ms - 1) { shown = t; quiet(); return; }
  if (performance.now() - t0 > 60000) { done({error: 'no frame drew the board at rest'}); return; }
  requestAnimationFrame(frame);
};
const quiet = () => {
  const frames = probe.canvasFrames, f = frames[frames.length - 1];
  if (performance.now() - (f.at + f.ms) > 1000 || performance.now() - t0 > 60000) {
    const later = frames.slice(frames.indexOf(settle) + 1);
    done({settleMs: settle.ms, drawnAfter: settle.at + settle.ms - lastInput, shownAfter: shown - lastInput,
          zoom: settle.zoom, later: later.map(f => f.ms)});
  } else setTimeout(quiet, 100);
};
requestAnimationFrame(frame);
"""


def load_now():
    return f"[load {os.getloadavg()[0]:.1f}]"


def bench_settled(s, count, frames):
    """The imported board, once it rests: what the frame that settles the view
    costs after a pan, a zoom and a fit, and the pan's and zoom's own frames."""
    # Imported here: photo_board takes its photos from this module.
    import canvas_bench
    import photo_board
    s.execute_async(photo_board.WAIT_QUIET_JS, timeout=90)
    p = s.execute("return window.__QUENZA_TEST__.canvasImages();")
    print(f"the imported board at rest ({p['drawn']} of {count} images drawn), the frame that settles the view:")
    for kind, steps, label in (("pan", 16, "after a pan 200 px out and back"),
                               ("zoom", 4, "after 4 wheel steps in, 4 out"),
                               ("fit", 1, "after fit (Ctrl+0)"),
                               ("select", 1, "after selecting all (Ctrl+A)")):
        r = s.execute_async(SETTLE_JS, kind, steps, timeout=90)
        if "error" in r:
            print(f"  {label:34} {r['error']}")
            continue
        later = f", {len(r['later'])} more frames till rest (max {max(r['later']):.0f} ms)" if r["later"] else ""
        print(f"  {label:34} drawn in {r['settleMs']:6.0f} ms; last input -> drawn {r['drawnAfter']:6.0f} ms, "
              f"on screen {r['shownAfter']:6.0f} ms (zoom {r['zoom']:.3f}{later}) {load_now()}")
    # The pan and the zoom below run on a board with nothing selected.
    s.execute("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', code: 'Escape', bubbles: true, cancelable: true}));")
    for kind, label in (("pan", "pan"), ("zoom", "wheel zoom")):
        s.execute_async(photo_board.WAIT_QUIET_JS, timeout=90)
        r = s.execute_async(canvas_bench.RUN_JS, kind, frames, timeout=180)
        print(f"  {label:34} {photo_board.frame_figures(r)} {load_now()}")


def bench_pureref(s, tool, pur, count):
    name = os.path.splitext(os.path.basename(pur))[0]
    dropper = desktop_drop_later(s, tool, [pur])
    out = s.execute_async(TIMELINE, count, name, 120000, True, timeout=130)
    dropper.wait(60)
    if out.get("error"):
        print("import failed:", out["error"])
        return False
    print(f"PureRef import of {count} images ({os.path.getsize(pur) / 1e6:.0f} MB board):")
    print(f"  drop -> board open with all    {ms(out['allElements'])} ms   (target: at most 15000)")
    print(f"  drop -> every image in view drawn {ms(out['allDrawn'])} ms")
    print(f"  last probe {json.dumps(out.get('last'))}")
    return out["allDrawn"] is not None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--photos", type=int, default=50)
    parser.add_argument("--board-images", type=int, default=200)
    parser.add_argument("--frames", type=int, default=120, help="animation frames of the pan and the wheel zoom on the imported board")
    parser.add_argument("--xdnd-drop", help="the quenza_xdnd_drop helper (default: beside the app in the build's tests folder)")
    args = parser.parse_args()
    tool = args.xdnd_drop or os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(args.app))), "tests", "quenza_xdnd_drop")
    webdriver.ensure_display()
    print("making the photos (cached in", CACHE + ")...", flush=True)
    photos = make_photos(args.photos, 4000, 3000, "drop")
    board_pictures = make_photos(20, 1600, 1200, "board")
    work = tempfile.mkdtemp(prefix="quenza-intake-bench-")
    pur = os.path.join(work, "Bench board.pur")
    subprocess.run(["npx", "jiti", "tests/fixtures/pureref/writeBoardFile.ts", pur, "2.1", str(args.board_images),
                    *board_pictures], cwd=FRONTEND, check=True, stdout=subprocess.DEVNULL, timeout=300)
    with open("/proc/loadavg") as f:
        print("load average before:", " ".join(f.read().split()[:3]))
    app = webdriver.App(args.app)
    try:
        s = app.start(script_timeout_ms=130000)
        s.wait_for("return !!document.querySelector('[data-testid=\"sidebar\"]')", timeout=30)
        s.wait_for("return !!(window.__QUENZA_TEST__ && window.__QUENZA_TEST__.canvasImages)", timeout=30)
        bench_drop(s, tool, photos, new_board(s, "Drop bench"), app)
        if bench_pureref(s, tool, pur, args.board_images):
            bench_settled(s, args.board_images, args.frames)
    finally:
        app.stop()
        shutil.rmtree(work, ignore_errors=True)
    with open("/proc/loadavg") as f:
        print("load average after:", " ".join(f.read().split()[:3]))


if __name__ == "__main__":
    main()
