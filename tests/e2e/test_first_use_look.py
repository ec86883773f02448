"""End-to-end test of how the real app looks to a new user, signed in to the
local backend, in the first window's 800 x 600 and at 1280 x 800: the
sign-up dialog and the sharing dialog show their main action ("Sign up",
"Share") inside the window without scrolling; three photos (JPEG, PNG,
WebP) dropped on a board that holds a note, a to-do and a swatch are still
drawn as photos, not as grey boxes, after Fit, zoom in and zoom out.

    python3 test_first_use_look.py --app <path to quenza> [--shots DIR]

With --shots (or QUENZA_E2E_SHOTS), screenshots of both window sizes in both
themes are written to DIR for a person to look at. The drop helper is found
through QUENZA_XDND_DROP (CTest sets it), else beside the app in the build's
tests folder.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import local_cloud
import webdriver
from test_accounts import FILL_JS, click, shown
from test_canvas import PLACE_JS, canvas_rect
from test_elements import board_data, of_type, open_board, wait_board
from test_images import desktop_drop, xdnd_drop_tool
from test_sharing import sign_out
from test_window import X11, main_window
from webdriver import check, step

import test_images

SHOTS = None
PASSWORD = "Correct-horse-42"

# The missing picture's fill: what a picture without pixels is drawn as.
GREY = (45, 45, 45)

RECT_JS = """
const el = document.querySelector(arguments[0]);
if (!el) return null;
const r = el.getBoundingClientRect();
return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, w: innerWidth, h: innerHeight};
"""

# What the canvas shows over a board rectangle, from the newest frame's view:
# the spread of its pixels and the share of them in the missing picture's grey.
PATCH_JS = """
const [x, y, w, h, grey] = arguments;
const frames = (window.__QUENZA_TEST__ && window.__QUENZA_TEST__.canvasFrames) || [];
if (!frames.length) return null;
const f = frames[frames.length - 1];
const c = document.querySelector('[data-testid="board-canvas"]');
const ratio = c.width / c.clientWidth;
// The picture's top-left part, clear of its frame line and of the pictures dropped after it.
const left = Math.round(((x + w * 0.05 - f.panX) * f.zoom + c.clientWidth / 2) * ratio);
const top = Math.round(((y + h * 0.05 - f.panY) * f.zoom + c.clientHeight / 2) * ratio);
const pw = Math.max(1, Math.round(w * 0.25 * f.zoom * ratio));
const ph = Math.max(1, Math.round(h * 0.25 * f.zoom * ratio));
const d = c.getContext('2d').getImageData(left, top, pw, ph).data;
let n = 0, sum = 0, sq = 0, greys = 0;
for (let i = 0; i < d.length; i += 4) {
  const v = (d[i] + d[i + 1] + d[i + 2]) / 3;
  n++; sum += v; sq += v * v;
  if (Math.abs(d[i] - grey[0]) <= 6 && Math.abs(d[i + 1] - grey[1]) <= 6 && Math.abs(d[i + 2] - grey[2]) <= 6) greys++;
}
const mean = sum / n;
return {spread: Math.sqrt(Math.max(0, sq / n - mean * mean)), grey: greys / n, pixels: n, zoom: f.zoom};
"""


def shot(name):
    webdriver.screenshot(SHOTS, name)


def set_theme(s, theme):
    now = s.execute("return document.documentElement.getAttribute('data-theme')")
    if now != theme:
        s.execute("document.querySelector('[data-testid=\"theme-toggle\"]').click()")
        s.wait_for(f"return document.documentElement.getAttribute('data-theme') === '{theme}'", timeout=5)


def shots_in_both_themes(s, name):
    for theme in ("dark", "light"):
        set_theme(s, theme)
        time.sleep(0.4)  # the canvas draws the theme's colours on its next frame
        shot(f"{name}-{theme}")
    set_theme(s, "dark")


def escape(s):
    s.execute("document.activeElement && document.activeElement.dispatchEvent("
              "new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))")


def inside_window(s, selector, what, size):
    """The element is drawn inside the window and not scrolled out of its dialog's view."""
    box = s.execute(RECT_JS, selector)
    hit = s.execute("""
      const el = document.querySelector(arguments[0]);
      if (!el) return false;
      const r = el.getBoundingClientRect();
      const at = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      return !!at && (at === el || el.contains(at));""", selector)
    ok = box is not None and box["top"] >= 0 and box["left"] >= 0 and box["bottom"] <= box["h"] and box["right"] <= box["w"]
    check(f"{size}: {what} is inside the window and can be clicked where it is", ok and hit,
          json.dumps({"box": box, "hit": hit}))


def sign_up_dialog(s, size):
    click(s, "enable-cloud-sync")
    click(s, "tab-signup")
    shown(s, "auth-confirm")
    time.sleep(0.3)
    inside_window(s, '[data-testid="auth-submit"]', 'the sign-up dialog\'s "Sign up"', size)
    shots_in_both_themes(s, f"sign-up-{size}")
    # The form scrolls inside the dialog; its last field comes into sight there, "Sign up" staying put.
    s.execute("document.querySelector('[data-testid=\"auth-confirm\"]').scrollIntoView({block: 'nearest'})")
    inside_window(s, '[data-testid="auth-confirm"]', 'the sign-up dialog\'s "Confirm Password", scrolled to,', size)
    inside_window(s, '[data-testid="auth-submit"]', 'with the form scrolled, "Sign up"', size)


def sign_up(s, email):
    s.execute(FILL_JS, "auth-email", email)
    s.execute(FILL_JS, "auth-password", PASSWORD)
    s.execute(FILL_JS, "auth-confirm", PASSWORD)
    click(s, "auth-submit")
    return check("signing up in the dialog signs in", shown(s, "user-avatar", timeout=30))


def share_dialog(s, board_id, size):
    click(s, f"board-menu-button-{board_id}")
    click(s, "board-menu-share")
    if not check(f"{size}: the board menu opens the sharing dialog", shown(s, "share-dialog")):
        return
    click(s, "share-tab-people")
    shown(s, "share-email-input")
    time.sleep(0.3)
    inside_window(s, '[data-testid="share-button"]', 'the sharing dialog\'s "Share"', size)
    shots_in_both_themes(s, f"share-{size}")
    click(s, "share-tab-link")
    shown(s, "create-link-button")
    time.sleep(0.3)
    inside_window(s, '[data-testid="create-link-button"]', 'the sharing dialog\'s "Create Link"', size)
    shot(f"share-link-{size}-dark")
    if size == "1280x800":
        # Room beside the dialog: the toast a new link raises is drawn there, not over the dialog.
        click(s, "create-link-button")
        s.wait_for("return !!document.querySelector('[data-sonner-toast]')", timeout=30)
        time.sleep(0.5)  # the toast slides in
        toast = s.execute(RECT_JS, "[data-sonner-toast]")
        dialog = s.execute(RECT_JS, '[data-testid="share-dialog"]')
        clear = bool(toast and dialog) and (toast["left"] >= dialog["right"] or toast["right"] <= dialog["left"]
                                            or toast["top"] >= dialog["bottom"] or toast["bottom"] <= dialog["top"])
        check(f"{size}: the toast of a new link keeps clear of the sharing dialog", clear,
              json.dumps({"toast": toast, "dialog": dialog}))
        shot(f"share-toast-{size}-dark")
    escape(s)
    s.wait_for("return !document.querySelector('[data-testid=\"share-dialog\"]')", timeout=5)


def make_photos(work):
    """Three photo-like pictures (plasma noise, no two pixels alike), one per format."""
    paths = []
    for i, (fmt, size) in enumerate((("jpg", "1600x1100"), ("png", "1400x1000"), ("webp", "1500x1000"))):
        png = os.path.join(work, f"source-{i}.png")
        subprocess.run(["convert", "-seed", str(7 + i), "-size", size, "plasma:fractal", "-blur", "0x1", png],
                       check=True, timeout=60)
        out = os.path.join(work, f"photo {i + 1}.{fmt}")
        subprocess.run(["vips", "copy", png, out], check=True, timeout=60)
        paths.append(out)
    return paths


def photos_drawn(s, board_id, what, timeout=15):
    """Waits until every image of the board is drawn as a photo over its whole box."""
    deadline = time.monotonic() + timeout
    seen = []
    while time.monotonic() < deadline:
        images = of_type(board_data(s, board_id), "image")
        seen = [s.execute(PATCH_JS, e["x"], e["y"], e["width"], e["height"], list(GREY)) for e in images]
        if len(images) == 3 and all(p and p["spread"] > 12 and p["grey"] < 0.2 for p in seen):
            break
        time.sleep(0.25)
    else:
        return check(what, False, json.dumps(seen))
    return check(what, True)


def footer(s, title):
    s.execute(f"document.querySelector('[title=\"{title}\"]').click()")


def photos(s, board_id, work, size):
    open_board(s, board_id)
    rect = canvas_rect(s)
    for i, path in enumerate(make_photos(work)):
        # Apart, each down and to the right of the one before: the top-left part of each stays in sight.
        at = (rect["left"] + rect["width"] * (0.3 + 0.2 * i), rect["top"] + rect["height"] * (0.3 + 0.2 * i))
        desktop_drop(s, [path], at=at)
        wait_board(s, board_id, lambda d: len(of_type(d, "image")) == i + 1, f"dropped photo {i + 1} becomes an image element",
                   timeout=30)
    photos_drawn(s, board_id, f"{size}: the three dropped photos are drawn")
    # A while later, as a person looks at them: the background conversion has given each its thumbnail.
    wait_board(s, board_id, lambda d: all(e.get("thumbnailSrc") for e in of_type(d, "image")),
               "the dropped photos get their thumbnails", timeout=30)
    time.sleep(1.0)
    footer(s, "Fit to content")
    time.sleep(0.5)  # past the zoom's settling, when what is drawn small lets go of its full file
    photos_drawn(s, board_id, f"{size}: after Fit the photos are still drawn")
    footer(s, "Zoom in")
    time.sleep(0.5)
    footer(s, "Zoom out")
    time.sleep(0.5)
    photos_drawn(s, board_id, f"{size}: after Fit, zoom in and zoom out the photos are still drawn, not grey boxes")
    shots_in_both_themes(s, f"photos-{size}")


def photos_again(s, board_id, size):
    footer(s, "Fit to content")
    time.sleep(0.5)
    footer(s, "Zoom in")
    time.sleep(0.5)
    footer(s, "Zoom out")
    time.sleep(0.5)
    photos_drawn(s, board_id, f"{size}: after Fit, zoom in and zoom out the photos are still drawn, not grey boxes")
    shots_in_both_themes(s, f"photos-{size}")


def pills_apart(s, size):
    """The getting-started panel (list or pill) and the Live pill share the lower-left corner without overlapping."""
    shown(s, "realtime-live-pill", timeout=30)
    time.sleep(0.3)  # the panel's place settles after the page's layout
    live = s.execute(RECT_JS, '[data-testid="realtime-live-pill"]')
    panel = s.execute(RECT_JS, '[data-testid="activation-checklist"]') or s.execute(
        RECT_JS, '[data-testid="activation-checklist-pill"]')
    apart = bool(live and panel) and not (panel["left"] < live["right"] and live["left"] < panel["right"]
                                          and panel["top"] < live["bottom"] and live["top"] < panel["bottom"])
    check(f"{size}: the getting-started panel and the Live pill do not overlap", apart,
          json.dumps({"live": live, "panel": panel}))


def resize(s, width, height):
    x11 = X11()
    try:
        x11.move_resize(main_window(), 0, 0, width, height)
    finally:
        x11.close()
    s.wait_for(f"return innerWidth === {width}", timeout=10)
    time.sleep(0.5)


def run(s, work):
    webdriver.wait_ready(s)
    size = s.execute("return [innerWidth, innerHeight]")
    check("the first window is 800 x 600", size == [800, 600], json.dumps(size))
    shown(s, "enable-cloud-sync")
    step("sign-up dialog at 800x600", sign_up_dialog, s, "800x600")
    escape(s)
    s.wait_for("return !document.querySelector('[data-testid=\"auth-submit\"]')", timeout=5)
    board_id = webdriver.new_board(s, "First look")
    others = [
        {"id": "note", "type": "note", "x": -700, "y": -500, "width": 200, "height": 160, "rotation": 0, "zIndex": 1,
         "title": "", "content": "Ideas"},
        {"id": "todo", "type": "todo", "x": -460, "y": -500, "width": 220, "height": 160, "rotation": 0, "zIndex": 2,
         "title": "", "items": [{"id": "a", "text": "Pick photos", "completed": False}]},
        {"id": "swatch", "type": "swatch", "x": -200, "y": -500, "width": 100, "height": 100, "rotation": 0,
         "zIndex": 3, "color": "#2c7a7b"},
    ]
    saved = s.execute_async(PLACE_JS, board_id, others)
    check("the board with a note, a to-do and a swatch is written", saved.get("ok") is True, json.dumps(saved))
    # Dropped in the larger window, the photos are drawn large enough to be read in full at first.
    resize(s, 1280, 800)
    step("photos at 1280x800", photos, s, board_id, work, "1280x800")
    step("sign-up dialog at 1280x800", sign_up_dialog, s, "1280x800")
    if not sign_up(s, f"look-{os.getpid()}@example.com"):
        return
    step("share dialog at 1280x800", share_dialog, s, board_id, "1280x800")
    pills_apart(s, "1280x800")
    shots_in_both_themes(s, "pills-1280x800")
    resize(s, 800, 600)
    step("photos at 800x600", photos_again, s, board_id, "800x600")
    step("share dialog at 800x600", share_dialog, s, board_id, "800x600")
    pills_apart(s, "800x600")
    shots_in_both_themes(s, "pills-800x600")


def main():
    global SHOTS
    SHOTS = webdriver.screenshots_folder()
    app_path = webdriver.app_argument()
    test_images.XDND_DROP = xdnd_drop_tool(app_path)
    if not os.access(test_images.XDND_DROP, os.X_OK):
        print(f"FAIL the drop helper {test_images.XDND_DROP} is missing: build the quenza_xdnd_drop target")
        return 1
    for tool in ("convert", "vips"):
        if not shutil.which(tool):
            print(f"FAIL {tool} is missing: run scripts/setup.sh")
            return 1
    webdriver.ensure_display()
    work = tempfile.mkdtemp(prefix="quenza-look-")
    try:
        with local_cloud.backend() as cloud, \
                local_cloud.apps(1, cloud.env, app_path, sign_out=sign_out) as (app,):
            step("run", run, app.start(), work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return webdriver.finish()


if __name__ == "__main__":
    sys.exit(main())
