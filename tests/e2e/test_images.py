"""End-to-end test of images entering a board in the real app: a PNG file
dropped on the window (over XDND, as a file manager drops it, by the
quenza_xdnd_drop helper) is stored and drawn; a PNG
put on the X clipboard pastes with Ctrl+V; a file is read from outside the
data folder only when another program put its path on the clipboard; a PureRef board dropped on the
window becomes a new board with its images and text, from a 1.10 file and
from a 2.1 file (read with sql.js under the page's security policy). After a
restart on the same data folder every one of them is still there and still
drawn.

    python3 test_images.py --app <path to quenza>

The drop helper is found through QUENZA_XDND_DROP (CTest sets it), else
beside the app in the build's tests folder.
"""
import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.parse

import webdriver
from test_canvas import CTRL, actions, canvas_rect, drag, move, pointer
from webdriver import check, failures, new_board
from test_elements import board_data, of_type, open_board, wait_board

HERE = os.path.dirname(os.path.abspath(__file__))
FRONTEND = os.path.normpath(os.path.join(HERE, "..", "..", "frontend"))

XDND_DROP = None
DROPPED_RGB = (200, 60, 40)
PASTED_RGB = (40, 150, 210)


def write_png(path, width, height, rgb):
    with open(path, "wb") as f:
        f.write(webdriver.png_bytes(width, height, lambda x, y: rgb))

def xdnd_drop_tool(app_path):
    return os.environ.get("QUENZA_XDND_DROP") or os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(app_path))), "tests", "quenza_xdnd_drop")


def desktop_drop(s, paths, at=None):
    """Drops `paths` on the window over XDND; `at` is a point of the page
    (the canvas centre when none). Answers the page point."""
    where = s.execute("""
      const r = document.querySelector('[data-testid="board-canvas"]').getBoundingClientRect();
      return {sx: window.screenX, sy: window.screenY, x: r.left + r.width / 2, y: r.top + r.height / 2};""")
    x, y = at if at else (where["x"], where["y"])
    subprocess.run([XDND_DROP, str(int(where["sx"] + x)), str(int(where["sy"] + y)), *paths], check=True, timeout=60)
    return x, y


def invoke(s, command, args):
    return s.execute_async(
        "window.__QUENZA__.invoke(arguments[0], arguments[1]).then(v => done({value: v === undefined ? null : v}),"
        " e => done({error: String(e)}));", command, args)


# A GET of the app scheme as an image element makes it, answered with its
# status, type and length.
FETCH_JS = """
fetch(arguments[0]).then(r => r.arrayBuffer().then(b => done({status: r.status, type: r.headers.get('Content-Type'),
  size: b.byteLength})), e => done({error: String(e)}));
"""


PIXEL_JS = """
const canvas = document.querySelector('[data-testid="board-canvas"]');
const r = canvas.getBoundingClientRect();
const x = Math.round((arguments[0] - r.left) * canvas.width / r.width);
const y = Math.round((arguments[1] - r.top) * canvas.height / r.height);
return Array.from(canvas.getContext('2d').getImageData(x, y, 1, 1).data).slice(0, 3);
"""


def element_corner_on_screen(s, el, viewport):
    # Just inside the top-left corner: later images land at the view's centre
    # and may cover an earlier one's middle, never this corner here.
    rect = canvas_rect(s)
    zoom = viewport.get("zoom", 1) or 1
    bx, by = el["x"] + min(6, el["width"] / 4), el["y"] + min(6, el["height"] / 4)
    return (rect["left"] + rect["width"] / 2 + (bx - viewport.get("panX", 0)) * zoom,
            rect["top"] + rect["height"] / 2 + (by - viewport.get("panY", 0)) * zoom)


def shows(s, board_id, pick, rgb, what, timeout=15):
    """Waits until the canvas draws the picture of the element `pick` chooses in about `rgb`."""
    deadline = time.monotonic() + timeout
    seen = None
    while time.monotonic() < deadline:
        data = board_data(s, board_id)
        el = pick(data) if "elements" in data else None
        if el:
            at = element_corner_on_screen(s, el, data["viewport"] or {})
            seen = s.execute(PIXEL_JS, *at)
            if seen and all(abs(a - b) <= 12 for a, b in zip(seen, rgb)):
                check(what, True)
                return True
        time.sleep(0.25)
    check(what, False, f"pixel {seen}, want {rgb}")
    return False


def images_of(data):
    return of_type(data, "image")


def drop_png(s, board_id, work):
    open_board(s, board_id)
    png = os.path.join(work, "dropped photo.png")
    write_png(png, 300, 200, DROPPED_RGB)
    secret = os.path.join(work, "not dropped.png")
    shutil.copy(png, secret)

    # The drop overlay follows the drag.
    invoke(s, "plugin:test|emit", {"event": "quenza://drag-enter", "payload": {"paths": [png], "position": {"x": 10, "y": 10}}})
    check("a file dragged over the window shows the drop overlay",
          s.wait_for("return !!document.querySelector('[data-testid=\"drop-overlay\"]')", timeout=5))
    invoke(s, "plugin:test|emit", {"event": "quenza://drag-leave", "payload": None})
    check("leaving takes the overlay away",
          s.wait_for("return !document.querySelector('[data-testid=\"drop-overlay\"]')", timeout=5))

    refused = invoke(s, "plugin:fs|read_file", {"path": png})
    check("a file is not readable before it is dropped", "forbidden path" in str(refused.get("error")), json.dumps(refused))
    # A known zoom and pan: one step in (1.2) and a middle-button drag.
    s.execute("document.querySelector('[title=\"Zoom in\"]').click()")
    s.wait_for("return document.querySelector('[data-testid=\"zoom-percent\"]').textContent.startsWith('120')", timeout=5)
    rect = canvas_rect(s)
    centre = (rect["left"] + rect["width"] / 2, rect["top"] + rect["height"] / 2)
    drag(s, centre, (centre[0] + 90, centre[1] + 48), button=1)
    s.wait_for("return document.querySelector('[data-testid=\"zoom-percent\"]').textContent.startsWith('120')", timeout=5)
    # Off the canvas's middle, towards its top-left (the sidebar and the header would shift a guess made
    # from the window), with the whole picture still in view.
    x, y = desktop_drop(s, [png], at=(rect["left"] + rect["width"] * 0.4, rect["top"] + rect["height"] * 0.4))
    data = wait_board(s, board_id, lambda d: len(images_of(d)) == 1, "a dropped PNG becomes one image element")
    if data:
        img = images_of(data)[0]
        check("the image keeps the file's pixel size", (img.get("originalWidth"), img.get("originalHeight")) == (300, 200),
              json.dumps(img)[:300])
        check("the image is stored under a file name of its own", img["src"].endswith(".png") and "/" not in img["src"]
              and "dropped" not in img["src"], img["src"])
        vp = data["viewport"] or {}
        zoom, pan_x, pan_y = vp.get("zoom", 1), vp.get("panX", 0), vp.get("panY", 0)
        # The board point under the pointer, through the canvas's own rectangle.
        under_x = (x - rect["left"] - rect["width"] / 2) / zoom + pan_x
        under_y = (y - rect["top"] - rect["height"] / 2) / zoom + pan_y
        check("the drop happened at zoom 1.2, panned", abs(zoom - 1.2) < 1e-6 and abs(pan_x + 75) <= 1.5
              and abs(pan_y + 40) <= 1.5, json.dumps(vp))
        check("the image is centred under the pointer", abs(img["x"] + img["width"] / 2 - under_x) <= 2
              and abs(img["y"] + img["height"] / 2 - under_y) <= 2,
              json.dumps({"x": img["x"], "y": img["y"], "w": img["width"], "h": img["height"], "under": [under_x, under_y]}))
    shows(s, board_id, lambda d: (images_of(d) or [None])[0], DROPPED_RGB, "the dropped image is drawn on the canvas")
    if data:
        # The canvas's image elements read the stored picture from the app scheme; names that
        # would leave the images folder, or name no picture, are refused there.
        served = s.execute_async(FETCH_JS, "/images/" + urllib.parse.quote(img["src"]))
        check("the stored picture is served to the page with its type", served.get("status") == 200
              and served.get("type") == "image/png" and served.get("size", 0) > 0, json.dumps(served))
        for path in ("/images/..%2Fboards.json", "/images/%2Fetc%2Fpasswd", "/images/..%5C..%5Cboards.png",
                     "/images/" + urllib.parse.quote(img["src"].replace(".png", ".json")), "/images/"):
            refused = s.execute_async(FETCH_JS, path)
            check(f"the app scheme refuses the picture path {path}", refused.get("status") in (400, 403, 404),
                  json.dumps(refused))
    other = invoke(s, "plugin:fs|read_file", {"path": secret})
    check("a file beside the dropped one stays unreadable", "forbidden path" in str(other.get("error")), json.dumps(other))

    # A picture's web address, as a browser drags it out, is refused with a word why.
    desktop_drop(s, ["https://example.com/cat.png"])
    check("a web address dropped on the window says browser drops are not supported", s.wait_for(
        "return document.body.textContent.includes(\"Can't drop from a browser\")", timeout=10))
    time.sleep(0.5)
    check("the web address adds nothing", len(images_of(board_data(s, board_id))) == 1)


@contextlib.contextmanager
def on_clipboard(png):
    """`png` on the X clipboard while the block runs: xclip serves it from
    the foreground until it is ended."""
    xclip = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", png],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(0.5)
        yield
    finally:
        xclip.terminate()
        xclip.wait(5)


def paste_on_canvas(s):
    """Ctrl+V on the open board, after a click on empty canvas that gives it
    the focus, as a user's would."""
    rect = canvas_rect(s)
    empty = (rect["left"] + 40, rect["top"] + 60)
    actions(s, pointer(move(*empty), {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}))
    actions(s, {"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown", "value": CTRL}, {"type": "keyDown", "value": "v"},
        {"type": "keyUp", "value": "v"}, {"type": "keyUp", "value": CTRL}]})


def paste_png(s, board_id, work):
    png = os.path.join(work, "clipboard.png")
    write_png(png, 240, 160, PASTED_RGB)
    with on_clipboard(png):
        open_board(s, board_id)
        paste_on_canvas(s)
        data = wait_board(s, board_id, lambda d: len(images_of(d)) == 2, "Ctrl+V pastes the clipboard's PNG as an image")
        if data:
            pasted = [i for i in images_of(data) if i.get("originalWidth") == 240]
            check("the pasted image has the clipboard picture's size", len(pasted) == 1, json.dumps(images_of(data))[:400])
            vp = data["viewport"] or {}
            if pasted:
                check("the pasted image sits at the view's centre", abs(pasted[0]["x"] - vp.get("panX", 0)) < 1
                      and abs(pasted[0]["y"] - vp.get("panY", 0)) < 1, json.dumps(pasted[0])[:300])
        shows(s, board_id, lambda d: next((i for i in images_of(d) if i.get("originalWidth") == 240), None),
              PASTED_RGB, "the pasted image is drawn on the canvas")


READ_EXTERNAL_JS = """
window.__QUENZA__.invoke('read_external_image', {filePath: arguments[0]})
  .then(b => done({bytes: b.byteLength}), e => done({error: String(e)}));
"""


def external_read(s, work):
    """read_external_image reads a file only when another program put its path
    on the clipboard, never when the page wrote the path there itself."""
    secret = os.path.join(work, "secret.png")
    write_png(secret, 8, 8, PASTED_RGB)
    size = os.path.getsize(secret)
    wrote = invoke(s, "plugin:clipboard-manager|write_text", {"text": secret})
    check("the page may write text to the clipboard", wrote == {"value": None}, wrote)
    read = s.execute_async(READ_EXTERNAL_JS, secret)
    check("a path the page wrote to the clipboard reads no file",
          read == {"error": "File path is not on the clipboard"}, read)
    copied = s.execute_async("navigator.clipboard.writeText(arguments[0]).then(() => done(true), e => done(String(e)));",
                             secret)
    if copied is True:
        read = s.execute_async(READ_EXTERNAL_JS, secret)
        check("nor one the webview copied", read == {"error": "File path is not on the clipboard"}, read)
    xclip = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i"], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        xclip.stdin.write(("file://" + secret.replace(" ", "%20")).encode())
        xclip.stdin.close()
        deadline = time.monotonic() + 10
        while True:
            read = s.execute_async(READ_EXTERNAL_JS, secret)
            if read == {"bytes": size} or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        check("a path another program copied reads the file", read == {"bytes": size}, read)
    finally:
        xclip.terminate()
        xclip.wait(5)


def list_boards(s):
    answer = invoke(s, "list_boards", {})
    return answer.get("value") or []


def wait_for_board_named(s, name, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        board = next((b for b in list_boards(s) if b.get("name") == name), None)
        if board:
            return board
        time.sleep(0.25)
    return None


def import_pureref(s, work):
    """Drops a PureRef 1.10 board and a 2.1 board (read with sql.js, which the
    page's security policy must let compile) together; both are imported."""
    found = {}
    paths = []
    for fmt, name in (("1.10", "Moodboard from PureRef"), ("2.1", "PureRef two")):
        pur = os.path.join(work, name + ".pur")
        subprocess.run(["npx", "jiti", "tests/fixtures/pureref/writeBoardFile.ts", pur, fmt, "2"], cwd=FRONTEND,
                       check=True, stdout=subprocess.DEVNULL, timeout=120)
        paths.append(pur)
    desktop_drop(s, paths)
    for fmt, name in (("1.10", "Moodboard from PureRef"), ("2.1", "PureRef two")):
        board = wait_for_board_named(s, name)
        check(f"a dropped PureRef {fmt} file becomes a board named after it", board is not None,
              json.dumps([b.get("name") for b in list_boards(s)]))
        if not board:
            continue
        if wait_board(s, board["id"], lambda d: len(images_of(d)) == 2 and len(of_type(d, "note")) == 1,
                      f"the imported {fmt} board holds the PureRef images and its text as a note", timeout=20):
            found[fmt] = board["id"]
    if "2.1" in found:
        # The last board imported is the one open, fitted to its content.
        rect = canvas_rect(s)

        def all_in_view(d):
            vp = d.get("viewport") or {}
            zoom = vp.get("zoom", 1) or 1
            half_w, half_h = rect["width"] / 2 / zoom, rect["height"] / 2 / zoom
            return all(vp.get("panX", 0) - half_w - 1 <= e["x"] and e["x"] + e["width"] <= vp.get("panX", 0) + half_w + 1
                       and vp.get("panY", 0) - half_h - 1 <= e["y"] and e["y"] + e["height"] <= vp.get("panY", 0) + half_h + 1
                       for e in d["elements"])
        wait_board(s, found["2.1"], all_in_view, "the imported board opens fitted to its content, every element in view")
    return found


def after_restart(s, boards):
    s.wait_for("return !!document.querySelector('[data-testid=\"sidebar\"]')", timeout=30)
    wait_board(s, boards["images"], lambda d: len(images_of(d)) == 2, "the dropped and the pasted image survive a restart")
    open_board(s, boards["images"])
    shows(s, boards["images"], lambda d: next((i for i in images_of(d) if i.get("originalWidth") == 300), None),
          DROPPED_RGB, "the dropped image is drawn after a restart")
    shows(s, boards["images"], lambda d: next((i for i in images_of(d) if i.get("originalWidth") == 240), None),
          PASTED_RGB, "the pasted image is drawn after a restart")
    for fmt, board_id in boards.get("pureref", {}).items():
        wait_board(s, board_id, lambda d: len(images_of(d)) == 2 and len(of_type(d, "note")) == 1,
                   f"the imported PureRef {fmt} board survives a restart")
        open_board(s, board_id)
        # The fixture's first picture is one colour: (0, 0, 160).
        shows(s, board_id, lambda d: next((i for i in images_of(d) if i.get("originalWidth") == 64), None),
              (0, 0, 160), f"an imported PureRef {fmt} image is drawn after a restart")


def main():
    app_path = webdriver.app_argument()
    global XDND_DROP
    XDND_DROP = xdnd_drop_tool(app_path)
    if not os.access(XDND_DROP, os.X_OK):
        print(f"FAIL the drop helper {XDND_DROP} is missing: build the quenza_xdnd_drop target")
        return 1
    if not shutil.which("xclip"):
        print("FAIL xclip is missing: run scripts/setup.sh")
        return 1
    work = tempfile.mkdtemp(prefix="quenza-images-")
    try:
        return webdriver.run_app(lambda app: sessions(app, work), app_path=app_path)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def sessions(app, work):
    boards = {}
    s = app.start()
    try:
        webdriver.wait_ready(s)
        boards["images"] = new_board(s, "Image board")
        webdriver.step("drop", drop_png, s, boards["images"], work)
        webdriver.step("paste", paste_png, s, boards["images"], work)
        webdriver.step("external_read", external_read, s, work)
        pureref = webdriver.step("pureref", import_pureref, s, work)
        if pureref:
            boards["pureref"] = pureref
        time.sleep(1.0)
    except Exception:
        traceback.print_exc()
        failures.append("run")
    s.close()
    if "images" in boards:
        webdriver.step("after_restart", after_restart, app.start(), boards)


if __name__ == "__main__":
    sys.exit(main())
