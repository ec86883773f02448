"""End-to-end test of the board canvas: the real app under a display, driven
through WebKitWebDriver with real pointer and key actions. A note is created
by shortcut, moved with grid snapping, the move is undone and redone, a
selection box selects it for deletion, a swatch is resized by its corner with
snapping, the grid's pixels are probed, an image is turned by its rotation
handle in 15-degree steps, Ctrl+0 fits the view, the context menu opened
at the window's bottom-right corner stays inside the window, and a left click
after a right click still selects. What the canvas
did is read back from the board file through the storage commands.

    python3 test_canvas.py --app <path to quenza>
"""
import json
import sys
import time

import webdriver

from webdriver import check, step

CTRL = "\ue009"
SHIFT = "\ue008"
DELETE = "\ue017"



ELEMENTS_JS = """
window.__QUENZA__.invoke('get_board', {boardId: arguments[0]})
  .then(d => done(d.elements.map(e => ({id: e.id, type: e.type, x: e.x, y: e.y, width: e.width, height: e.height,
                                         rotation: e.rotation}))),
        e => done({error: String(e)}));
"""

PLACE_JS = """
const [boardId, elements] = arguments;
window.__QUENZA__.invoke('get_board', {boardId})
  .then(d => window.__QUENZA__.invoke('save_board', {boardData: {...d, elements}}))
  .then(ok => done({ok: ok}), e => done({error: String(e)}));
"""

# Pixels of one canvas row (backing-store pixels), as [r, g, b, a] lists.
ROW_JS = """
const c = document.querySelector('[data-testid="board-canvas"]');
const d = c.getContext('2d').getImageData(0, arguments[0], c.width, 1).data;
const out = [];
for (let i = 0; i < d.length; i += 4) out.push([d[i], d[i + 1], d[i + 2], d[i + 3]]);
return {pixels: out, ratio: c.width / c.clientWidth};
"""


def actions(s, *sources):
    s._call("POST", f"/session/{s.id}/actions", {"actions": list(sources)})
    s._call("DELETE", f"/session/{s.id}/actions")


def pointer(*steps):
    return {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": list(steps)}


def move(x, y, duration=0):
    return {"type": "pointerMove", "x": int(round(x)), "y": int(round(y)), "origin": "viewport", "duration": duration}


def keys(*values):
    seq = [{"type": "keyDown", "value": v} for v in values] + [{"type": "keyUp", "value": v} for v in reversed(values)]
    return {"type": "key", "id": "keyboard", "actions": seq}


def drag(s, a, b, button=0):
    actions(s, pointer(move(*a), {"type": "pointerDown", "button": button}, move(a[0] + 2, a[1] + 2, 50),
                       move(*b, 200), {"type": "pointerUp", "button": button}))


def canvas_rect(s):
    return s.execute("const r = document.querySelector('[data-testid=\"board-canvas\"]').getBoundingClientRect();"
                     "return {left: r.left, top: r.top, width: r.width, height: r.height};")


def to_screen(rect, x, y):
    # A new board opens at zoom 1 with the board origin at the canvas centre.
    return rect["left"] + rect["width"] / 2 + x, rect["top"] + rect["height"] / 2 + y


def wait_elements(s, board_id, predicate, what, timeout=10):
    deadline = time.monotonic() + timeout
    els = s.execute_async(ELEMENTS_JS, board_id)
    while not (isinstance(els, list) and predicate(els)) and time.monotonic() < deadline:
        time.sleep(0.2)
        els = s.execute_async(ELEMENTS_JS, board_id)
    check(what, isinstance(els, list) and predicate(els), json.dumps(els))
    return els if isinstance(els, list) else []


def snap(v):
    return round(v / 20) * 20


def png_data_url(width, height):
    """A small opaque grey PNG."""
    return webdriver.png_data_url(width, height, lambda x, y: (0x80, 0x80, 0x80))

def open_board(s, board_id):
    s.execute(f"document.querySelector('[data-testid=\"board-item-{board_id}\"]').click()")
    s.wait_for("return !document.querySelector('[data-testid=\"no-board\"]')", timeout=10)


def run(s):
    webdriver.wait_ready(s)
    board_id = webdriver.new_board(s, "Canvas board")
    open_board(s, board_id)
    rect = canvas_rect(s)
    check("the canvas fills its area", rect["width"] > 300 and rect["height"] > 200, json.dumps(rect))

    # N creates a note where the pointer is (the grid is on by default, size 20).
    actions(s, pointer(move(*to_screen(rect, -200, -100))))
    actions(s, keys("n"))
    els = wait_elements(s, board_id, lambda e: len(e) == 1 and e[0]["type"] == "note", "N creates a note")
    if not els:
        return
    x0, y0 = els[0]["x"], els[0]["y"]
    check("the note lands at the pointer", abs(x0 + 200) <= 1 and abs(y0 + 100) <= 1, f"{x0}, {y0}")

    # Drag it 107 px right and 3 px down: its corner snaps to the grid.
    grab = to_screen(rect, x0 + 150, y0 + 24)
    drag(s, grab, (grab[0] + 107, grab[1] + 3))
    want = (snap(x0 + 107), snap(y0 + 3))
    wait_elements(s, board_id, lambda e: (e[0]["x"], e[0]["y"]) == want, f"the move snaps to {want}")

    # One undo step per pause: undo returns to the start, redo repeats the move.
    # The step closes 500 ms after the last change; the flush event closes it at once.
    s.execute("document.dispatchEvent(new Event('quenza:history-flush'))")
    actions(s, keys(CTRL, "z"))
    wait_elements(s, board_id, lambda e: (e[0]["x"], e[0]["y"]) == (x0, y0), "Ctrl+Z undoes the move")
    actions(s, keys(CTRL, SHIFT, "z"))
    wait_elements(s, board_id, lambda e: (e[0]["x"], e[0]["y"]) == want, "Ctrl+Shift+Z redoes it")

    # A selection box from empty canvas over the note selects it; Delete removes it.
    start = to_screen(rect, want[0] - 40, want[1] - 40)
    drag(s, start, to_screen(rect, want[0] + 20, want[1] + 20))
    actions(s, keys(DELETE))
    wait_elements(s, board_id, lambda e: len(e) == 0, "a selection box and Delete remove the note")

    # S makes a swatch (staggered 30 units from the note made at the same place);
    # its corner handle resizes it with the moved edges on the grid.
    actions(s, pointer(move(*to_screen(rect, -200, -100))))
    actions(s, keys("s"))
    els = wait_elements(s, board_id, lambda e: len(e) == 1 and e[0]["type"] == "swatch", "S creates a swatch")
    if els:
        sx, sy = els[0]["x"], els[0]["y"]
        actions(s, pointer(move(*to_screen(rect, sx + 40, sy + 40)), {"type": "pointerDown", "button": 0},
                           {"type": "pointerUp", "button": 0}))
        corner = to_screen(rect, sx + 80, sy + 80)
        drag(s, corner, (corner[0] + 33, corner[1] + 47))
        # A corner keeps the aspect without Shift: the height follows the width, then its edge snaps.
        width = snap(sx + 80 + 33) - sx
        want_size = (width, snap(sy + width) - sy)
        wait_elements(s, board_id, lambda e: (e[0]["width"], e[0]["height"]) == want_size,
                      f"the corner handle resizes it to {want_size}")

    # The grid as drawn: at zoom 1, away from the swatch, lines every 20 units,
    # one device pixel wide at pixel ratio 1, nothing between them.
    rect = canvas_rect(s)
    row = s.execute(ROW_JS, int(rect["height"] / 2 + 10))
    if row["ratio"] == 1:
        px = row["pixels"]
        x0 = int(rect["width"] / 2)
        line, beside = px[x0 + 20], px[x0 + 30]
        check("a grid line stands out from the background", abs(line[0] - beside[0]) > 10, f"{line} vs {beside}")
        check("a grid line is one device pixel wide", px[x0 + 19] == beside and px[x0 + 21] == beside,
              f"{px[x0 + 19]} {line} {px[x0 + 21]}")
    else:
        check("the canvas draws at pixel ratio 1 under Xvfb", False, json.dumps(row["ratio"]))

    step("rotate and fit", rotate_and_fit, s)

    # Last, since the right click's release goes to the menu that opens under it.
    rect = canvas_rect(s)
    # The empty-canvas menu at the bottom-right corner stays inside the window.
    corner = (rect["left"] + rect["width"] - 4, rect["top"] + rect["height"] - 4)
    actions(s, pointer(move(*corner), {"type": "pointerDown", "button": 2}, {"type": "pointerUp", "button": 2}))
    box = s.wait_for("""
      const m = document.querySelector('[data-testid="context-menu"]');
      if (!m) return null;
      const r = m.getBoundingClientRect();
      return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, w: innerWidth, h: innerHeight,
              items: Array.from(m.querySelectorAll('[role="menuitem"]')).map(b => b.textContent)};""", timeout=5)
    inside = box["left"] >= 0 and box["top"] >= 0 and box["right"] <= box["w"] and box["bottom"] <= box["h"]
    check("the context menu at the corner stays inside the window", inside, json.dumps(box))
    check("the empty-canvas menu offers to add a note", "Add Note" in box["items"], json.dumps(box["items"]))
    step("click after a right click", click_after_right_click, s)


def click_after_right_click(s):
    """A left click after a right click still selects: WebKit may lose the right button's release."""
    board_id = webdriver.new_board(s, "After the menu board")
    target = {"id": "target", "type": "note", "x": -50, "y": -50, "width": 100, "height": 100, "rotation": 0, "zIndex": 1,
              "title": "", "content": ""}
    saved = s.execute_async(PLACE_JS, board_id, [target])
    check("the board for the click after the menu is written", saved.get("ok") is True, json.dumps(saved))
    open_board(s, board_id)
    s.wait_for("const t = document.querySelector('[data-testid=\"item-count\"]');"
               "return t && t.textContent === '1 item'", timeout=10)
    rect = canvas_rect(s)
    empty = to_screen(rect, 150, 100)
    actions(s, pointer(move(*empty), {"type": "pointerDown", "button": 2}, {"type": "pointerUp", "button": 2}))
    opened = s.wait_for("return !!document.querySelector('[data-testid=\"context-menu\"]')", timeout=5)
    check("a right click on empty canvas opens its menu", opened)
    time.sleep(0.4)  # past the double-click interval
    actions(s, pointer(move(*to_screen(rect, 0, 0)), {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}))
    count = s.wait_for("const t = document.querySelector('[data-testid=\"item-count\"]');"
                       "return t && t.textContent.startsWith('1 of') ? t.textContent : null", timeout=5)
    check("a left click on a note after a right click selects it", count == "1 of 1 items", json.dumps(count))
    closed = s.wait_for("return !document.querySelector('[data-testid=\"context-menu\"]')", timeout=5)
    check("that left click closes the menu", closed)
    # A second right click, on the note, opens the note's menu: its press arrives as a move too.
    actions(s, pointer(move(*to_screen(rect, 10, 10)), {"type": "pointerDown", "button": 2}, {"type": "pointerUp", "button": 2}))
    items = s.wait_for("""const m = document.querySelector('[data-testid="context-menu"]');
      return m && Array.from(m.querySelectorAll('[role="menuitem"]')).map(b => b.textContent);""", timeout=5)
    check("a second right click opens the note's menu", "Delete" in items, json.dumps(items))


def rotate_and_fit(s):
    """An image rotated by its handle with Shift lands on 90 degrees; Ctrl+0 fits the view."""
    board_id = webdriver.new_board(s, "Rotation board")
    image = {"id": "pic", "type": "image", "x": -100, "y": -50, "width": 200, "height": 100, "rotation": 0, "zIndex": 1,
             "src": png_data_url(40, 20), "originalWidth": 200, "originalHeight": 100}
    far = {"id": "far", "type": "note", "x": 1500, "y": 0, "width": 100, "height": 100, "rotation": 0, "zIndex": 2,
           "title": "", "content": ""}
    saved = s.execute_async(PLACE_JS, board_id, [image, far])
    check("the rotation board is written", saved.get("ok") is True, json.dumps(saved))
    open_board(s, board_id)
    shown = s.wait_for("const t = document.querySelector('[data-testid=\"item-count\"]');"
                       "return t && t.textContent === '2 items' ? t.textContent : null", timeout=10)
    check("the rotation board opens with its two elements", shown == "2 items", json.dumps(shown))
    time.sleep(0.3)
    rect = canvas_rect(s)
    actions(s, pointer(move(*to_screen(rect, 0, 0)), {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}))
    count = s.wait_for("const t = document.querySelector('[data-testid=\"item-count\"]');"
                       "return t && t.textContent.startsWith('1 of') ? t.textContent : null", timeout=5)
    check("a click selects the image", count == "1 of 2 items", json.dumps(count))
    time.sleep(0.4)  # past the double-click interval, so the next press is a press of its own
    # The handle is 30 px above the top edge's middle; swing it to the right of the centre with Shift held.
    handle = to_screen(rect, 0, -80)
    end = to_screen(rect, 120, 5)
    ptr = pointer({"type": "pause", "duration": 0}, move(*handle), {"type": "pointerDown", "button": 0},
                  move(handle[0] + 10, handle[1] + 5, 50), move(*end, 200), {"type": "pointerUp", "button": 0})
    shift = {"type": "key", "id": "keyboard", "actions": [{"type": "keyDown", "value": SHIFT}] +
             [{"type": "pause", "duration": 0}] * 4 + [{"type": "keyUp", "value": SHIFT}]}
    actions(s, ptr, shift)
    wait_elements(s, board_id, lambda e: any(x["id"] == "pic" and x["rotation"] == 90 for x in e),
                  "the rotation handle with Shift turns the image to 90 degrees")
    actions(s, keys("\ue00c"))  # Escape: nothing selected, so Ctrl+0 fits the view
    before = s.execute("return document.querySelector('[data-testid=\"zoom-percent\"]').textContent")
    actions(s, keys(CTRL, "0"))
    after = s.wait_for("const t = document.querySelector('[data-testid=\"zoom-percent\"]').textContent;"
                       f"return t !== {json.dumps(before)} ? t : null", timeout=5)
    check("Ctrl+0 fits the view to the content", after is not None and after != "100%", f"{before} -> {after}")


if __name__ == "__main__":
    sys.exit(webdriver.main(run))
