"""End-to-end test of the main window in the real app: moved and resized
from outside (as a window manager would), it reopens where it was left
after a clean quit and a restart on the same data folder. Pinned from the
page, it loses its title bar, shows the compact bar and, once the board has
an element, is cut down to the bar and the element on the X server; with
click-through on, the window's X input shape is empty while the pointer is
away from the bar and whole over it. The pin comes back after the restart,
and unpinning makes the window whole again.

    python3 test_window.py --app <path to quenza>
"""
import argparse
import ctypes
import json
import os
import re
import subprocess
import sys
import time

import webdriver
from webdriver import new_board
from test_elements import open_board
from webdriver import check, failures, step

# Where the first run opens (from a saved placement: without a window manager
# a window that starts maximized stays maximized for GTK), and where it is
# moved to.
SEED = {"x": 40, "y": 30, "width": 1000, "height": 700}
PLACE = {"x": 130, "y": 70, "width": 900, "height": 650}

INVOKE_JS = ("window.__QUENZA__.invoke(arguments[0], arguments[1] || {})"
             ".then(v => done(['ok', v]), e => done(['err', String(e)]));")


def invoke(s, cmd, args=None):
    return s.execute_async(INVOKE_JS, cmd, args or {})


class XRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort), ("height", ctypes.c_ushort)]


class X11:
    """The few Xlib calls a window manager would make, through ctypes."""

    def __init__(self):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XMoveResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                               ctypes.c_uint, ctypes.c_uint]
        self.lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.lib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.lib.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                          ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
        self.lib.XFree.argtypes = [ctypes.c_void_p]
        self.xext = ctypes.CDLL("libXext.so.6")
        self.xext.XShapeGetRectangles.restype = ctypes.POINTER(XRectangle)
        self.xext.XShapeGetRectangles.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                                  ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
        self.display = self.lib.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")

    def input_rects(self, window):
        """The window's X input shape as (x, y, width, height) tuples."""
        count, ordering = ctypes.c_int(0), ctypes.c_int(0)
        rects = self.xext.XShapeGetRectangles(self.display, window, 2, ctypes.byref(count), ctypes.byref(ordering))
        out = [(rects[i].x, rects[i].y, rects[i].width, rects[i].height) for i in range(count.value)]
        if rects:
            self.lib.XFree(rects)
        return out

    def warp_pointer(self, x, y):
        self.lib.XWarpPointer(self.display, 0, self.lib.XDefaultRootWindow(self.display), 0, 0, 0, 0, x, y)
        self.lib.XSync(self.display, 0)

    def move_resize(self, window, x, y, width, height):
        self.lib.XMoveResizeWindow(self.display, window, x, y, width, height)
        self.lib.XSync(self.display, 0)

    def close(self):
        self.lib.XCloseDisplay(self.display)


def xwininfo(*args):
    return subprocess.run(["xwininfo", *args], capture_output=True, text=True, timeout=10).stdout


def main_window():
    """The app's top-level window: the largest one titled Quenza."""
    best = None
    for line in xwininfo("-root", "-tree").splitlines():
        m = re.match(r'\s*(0x[0-9a-f]+) "Quenza".*?(\d+)x(\d+)\+-?\d+\+-?\d+', line)
        if m and (best is None or int(m.group(2)) * int(m.group(3)) > best[1]):
            best = (int(m.group(1), 16), int(m.group(2)) * int(m.group(3)))
    return best[0] if best else None


def geometry(window):
    info = xwininfo("-id", hex(window))

    def field(name):
        m = re.search(name + r":\s+(-?\d+)", info)
        return int(m.group(1)) if m else None
    return {"x": field("Absolute upper-left X"), "y": field("Absolute upper-left Y"),
            "width": field("Width"), "height": field("Height")}


def visible_extents(window):
    """The extents (x, y, width, height) of the window's X shape; None while
    the window has no shape (the whole window is drawn)."""
    info = xwininfo("-id", hex(window), "-shape")
    m = re.search(r"Window shape extents:\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", info)
    return (int(m.group(3)), int(m.group(4)), int(m.group(1)), int(m.group(2))) if m else None


def whole(window):
    ext = visible_extents(window)
    return ext is None or ext == (0, 0, PLACE["width"], PLACE["height"])


def cut(window):
    ext = visible_extents(window)
    return ext is not None and ext != (0, 0, PLACE["width"], PLACE["height"])


def wait_until(fn, timeout=10.0):
    deadline = time.monotonic() + timeout
    value = fn()
    while not value and time.monotonic() < deadline:
        time.sleep(0.1)
        value = fn()
    return value


def ready(s):
    # The application's shell, not the stand-in drawn before it loads.
    s.wait_for("return !!document.querySelector('[data-testid=\"app-shell\"]:not([data-skeleton])')", timeout=30)
    window = wait_until(main_window)
    if not window:
        raise RuntimeError("no window titled Quenza")
    return window


def compact_bar_shown(s):
    return s.execute("return !!document.querySelector('[data-testid=\"compact-bar\"]')")


def press_pin(s):
    s.execute("document.querySelector('[data-testid=\"pin-window\"]').click()")


def seed_placement(app):
    folder = os.path.join(app.data_home, "com.quenza.desktop")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "window-state.json"), "w") as f:
        json.dump({"bounds": SEED, "maximized": False}, f, indent=2)


def first_run(s, x11, state):
    window = ready(s)
    check("the first run opens at the saved placement", wait_until(lambda: geometry(window) == SEED), geometry(window))
    x11.move_resize(window, PLACE["x"], PLACE["y"], PLACE["width"], PLACE["height"])
    placed = wait_until(lambda: geometry(window) == PLACE and s.execute("return window.innerWidth") == PLACE["width"])
    check("the window moves and resizes as a window manager asks", placed, geometry(window))

    board = new_board(s, "Pinned board")
    open_board(s, board)
    state["board"] = board
    s.wait_for("return !!document.querySelector('[data-testid=\"pin-window\"]')", timeout=10)
    press_pin(s)
    check("pinning shows the compact bar", wait_until(lambda: compact_bar_shown(s)))
    check("and removes the title bar", invoke(s, "plugin:window|is_decorated") == ["ok", False])
    time.sleep(0.5)
    check("an empty pinned board leaves the window whole", whole(window), visible_extents(window))

    # A note through the page's shortcut, with the canvas focused.
    s.execute("document.querySelector('[data-testid=\"board-canvas\"]').focus();"
              "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'n', code: 'KeyN', bubbles: true}));")
    check("with an element the window is cut down to the bar and the element", wait_until(lambda: cut(window)),
          visible_extents(window))
    bar = s.execute("const r = document.querySelector('[data-testid=\"compact-bar\"]').getBoundingClientRect();"
                    "return [Math.floor(r.right), Math.floor(r.top)];")
    ext = visible_extents(window)
    check("the cut keeps the compact bar", ext and ext[0] + ext[2] >= bar[0] and ext[1] <= bar[1], (ext, bar))
    saved = wait_until(lambda: len((board_elements(s, board) or [])) == 1)
    check("the note is saved before the quit", saved)
    step("click_through", click_through, s, x11, window)


def click_through(s, x11, window):
    full = [(0, 0, PLACE["width"], PLACE["height"])]
    bar = s.execute("const r = document.querySelector('[data-testid=\"compact-bar\"]').getBoundingClientRect();"
                    "return [r.left + r.width / 2, r.top + r.height / 2];")
    x11.warp_pointer(PLACE["x"] + 20, PLACE["y"] + PLACE["height"] - 20)
    s.execute("document.querySelector('[aria-label=\"Transparent to mouse\"]').click()")
    check("click-through lets the mouse through the window away from the bar",
          wait_until(lambda: x11.input_rects(window) == []), x11.input_rects(window))
    x11.warp_pointer(PLACE["x"] + int(bar[0]), PLACE["y"] + int(bar[1]))
    check("but not over the compact bar", wait_until(lambda: x11.input_rects(window) == full), x11.input_rects(window))
    x11.warp_pointer(PLACE["x"] + 20, PLACE["y"] + PLACE["height"] - 20)
    check("and again away from it", wait_until(lambda: x11.input_rects(window) == []), x11.input_rects(window))
    s.execute("document.querySelector('[aria-label=\"Transparent to mouse\"]').click()")
    check("switching it off gives the window the mouse everywhere",
          wait_until(lambda: x11.input_rects(window) == full), x11.input_rects(window))


def board_elements(s, board):
    data = s.execute_async(
        "window.__QUENZA__.invoke('get_board', {boardId: arguments[0]}).then(d => done(d.elements), e => done(null));", board)
    return data


def quit_cleanly(app, s):
    state_file = os.path.join(app.data_home, "com.quenza.desktop", "window-state.json")
    try:
        s.close_window()
    except webdriver.WebDriverError:
        pass  # the driver may report the app's end as an error
    gone = wait_until(lambda: main_window() is None, timeout=15)
    check("closing the window ends the app", gone)
    saved = None
    if os.path.exists(state_file):
        with open(state_file) as f:
            saved = json.load(f)
    check("the placement is saved on the way out", saved == {"bounds": PLACE, "maximized": False}, saved)
    s.close()


def after_restart(s, state):
    window = ready(s)
    placed = wait_until(lambda: geometry(window) == PLACE)
    check("the window reopens where it was left", placed, geometry(window))
    check("the page sees the size it was left at", s.execute("return window.innerWidth") == PLACE["width"])
    check("the pin comes back with the restart", wait_until(lambda: compact_bar_shown(s)))
    check("still without a title bar", wait_until(lambda: invoke(s, "plugin:window|is_decorated") == ["ok", False]))
    check("and cut down to the board again", wait_until(lambda: cut(window)), visible_extents(window))
    press_pin(s)
    check("unpinning brings the title bar back",
          wait_until(lambda: invoke(s, "plugin:window|is_decorated") == ["ok", True]))
    check("and makes the window whole", wait_until(lambda: whole(window)), visible_extents(window))
    check("and leaves compact layout", wait_until(lambda: not compact_bar_shown(s)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    args = parser.parse_args()
    webdriver.ensure_display()
    x11 = X11()
    app = webdriver.App(args.app)
    seed_placement(app)
    state = {}
    try:
        s = app.start()
        if step("first_run", first_run, s, x11, state) is None and "first_run" not in failures:
            step("quit_cleanly", quit_cleanly, app, s)
            s = app.start()
            step("after_restart", after_restart, s, state)
        else:
            s.close()
    finally:
        output = app.stop()
        x11.close()
    webdriver.check_no_criticals(output)
    return webdriver.finish()


if __name__ == "__main__":
    sys.exit(main())
