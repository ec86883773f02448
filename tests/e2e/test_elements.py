"""End-to-end test of element kinds in the real app: a pen stroke becomes a
drawing of fitted curves, a new to-do is typed into (Enter adds an item) and
an item ticks on its checkbox and moves by its grip, a note typed into while zoomed in saves when
the user clicks away, a note copied on one board pastes onto another, a new
column is titled, a swatch dragged into it becomes its child and its "+"
button adds a note, an image is cropped to 1:1 in the crop editor and a
swatch picks its colour from the picture. After
a restart on the same data folder the board files still hold all of it.

    python3 test_elements.py --app <path to quenza>
"""
import json
import sys
import time
import traceback

import webdriver
from webdriver import check, failures, new_board
from test_canvas import actions, canvas_rect, keys, move, pointer, to_screen

CTRL = "\ue009"

BOARD_JS = """
window.__QUENZA__.invoke('get_board', {boardId: arguments[0]})
  .then(d => done({elements: d.elements, viewport: d.viewport}), e => done({error: String(e)}));
"""


def board_data(s, board_id):
    return s.execute_async(BOARD_JS, board_id)


def wait_board(s, board_id, predicate, what, timeout=10):
    deadline = time.monotonic() + timeout
    data = board_data(s, board_id)
    while not ("elements" in data and predicate(data)) and time.monotonic() < deadline:
        time.sleep(0.2)
        data = board_data(s, board_id)
    ok = "elements" in data and predicate(data)
    check(what, ok, json.dumps(data)[:600])
    return data if ok else None


PLACE_JS = """
const [boardId, element] = arguments;
window.__QUENZA__.invoke('get_board', {boardId})
  .then(d => window.__QUENZA__.invoke('save_board', {boardData: {...d, elements: [element]}}))
  .then(ok => done({ok: ok}), e => done({error: String(e)}));
"""


def png_data_url(width, height):
    """A small opaque PNG, left half red and right half blue."""
    return webdriver.png_data_url(width, height, lambda x, y: (255, 0, 0) if x < width // 2 else (0, 0, 255))

def type_text(s, text):
    typing = [a for c in text for a in ({"type": "keyDown", "value": c}, {"type": "keyUp", "value": c})]
    actions(s, {"type": "key", "id": "keyboard", "actions": typing})


def click_menu_item(s, label):
    return s.execute("""
      const item = Array.from(document.querySelectorAll('[data-testid="context-menu"] [role="menuitem"]'))
        .find(b => b.textContent.trim() === arguments[0]);
      if (item) item.click();
      return !!item;""", label)


def open_board(s, board_id):
    # As a user does: the board is clicked once the sidebar lists it.
    s.wait_for(f"return !!document.querySelector('[data-testid=\"board-item-{board_id}\"]')", timeout=20)
    s.execute(f"document.querySelector('[data-testid=\"board-item-{board_id}\"]').click()")
    s.wait_for("return !document.querySelector('[data-testid=\"no-board\"]')", timeout=10)
    time.sleep(0.3)


def of_type(data, kind):
    return [e for e in data["elements"] if e["type"] == kind]


def draw_stroke(s, board_id):
    open_board(s, board_id)
    rect = canvas_rect(s)
    actions(s, pointer(move(*to_screen(rect, 0, 0))))
    actions(s, keys("w"))
    path = [move(*to_screen(rect, -150 + 6 * i, -60 + 40 * ((i % 10) / 10.0) ** 2), 16) for i in range(40)]
    actions(s, pointer(move(*to_screen(rect, -150, -60)), {"type": "pointerDown", "button": 0}, *path,
                       {"type": "pointerUp", "button": 0}))
    actions(s, keys("w"))
    data = wait_board(s, board_id, lambda d: len(of_type(d, "drawing")) == 1, "a pen stroke becomes one drawing")
    if data:
        d = of_type(data, "drawing")[0]
        pts = d["strokes"][0]["points"]
        check("the stroke holds 1 + 3k fitted points", len(pts) % 2 == 0 and (len(pts) // 2 - 1) % 3 == 0 and len(pts) >= 8,
              json.dumps(pts[:12]))
        check("the drawing's box holds the stroke", d["width"] >= 230 and d["viewWidth"] == d["width"], json.dumps(d)[:300])

    # T makes a to-do at the pointer and opens its item editor: typing, Enter
    # for a second item, then a press on the first checkbox ticks that item
    # and, taking the focus, saves what was typed.
    actions(s, pointer(move(*to_screen(rect, -150, 40))))
    actions(s, keys("t"))
    got = wait_board(s, board_id, lambda d: len(of_type(d, "todo")) == 1, "T creates a to-do")
    if got:
        opened = s.wait_for("return document.activeElement && document.activeElement.dataset.testid === 'todo-item-editor'", timeout=5)
        check("a new to-do opens its item editor", opened)
        type_text(s, "Buy milk")
        actions(s, keys("\ue007"))
        s.wait_for("return document.querySelectorAll('[data-testid=\"todo-item-editor\"]').length === 2", timeout=5)
        type_text(s, "eggs")
        todo = of_type(got, "todo")[0]
        box = to_screen(rect, todo["x"] + 22, todo["y"] + 22)
        actions(s, pointer(move(*box), {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}))
        wait_board(s, board_id, lambda d: [(i["text"], i["completed"]) for i in of_type(d, "todo")[0]["items"]]
                   == [("Buy milk", True), ("eggs", False)],
                   "typed items are saved and a press on the checkbox ticks the first")
        # Dragging the second item's grip above the first reorders them.
        grip = to_screen(rect, todo["x"] + todo["width"] - 20, todo["y"] + 56)
        above = to_screen(rect, todo["x"] + todo["width"] - 20, todo["y"] + 8)
        actions(s, pointer(move(*grip), {"type": "pointerDown", "button": 0}, move(grip[0], grip[1] - 10, 50),
                           move(*above, 200), {"type": "pointerUp", "button": 0}))
        wait_board(s, board_id, lambda d: [i["text"] for i in of_type(d, "todo")[0]["items"]] == ["eggs", "Buy milk"],
                   "dragging an item's grip reorders the items")


def type_in_note(s, board_id):
    open_board(s, board_id)
    rect = canvas_rect(s)
    actions(s, pointer(move(*to_screen(rect, -150, -24))))
    actions(s, keys("n"))
    data = wait_board(s, board_id, lambda d: len(of_type(d, "note")) == 1, "N creates a note")
    if not data:
        return
    note = of_type(data, "note")[0]
    # Four presses of the zoom-in button (1.2 each) keep the centre fixed and bring the zoom to 2.07.
    for _ in range(4):
        s.execute("document.querySelector('[data-testid=\"canvas-footer\"] button[title=\"Zoom in\"]').click()")
    time.sleep(0.3)
    zoom = float(s.execute("return parseInt(document.querySelector('[data-testid=\"zoom-percent\"]').textContent, 10)") or 100) / 100
    check("the board is zoomed in to about 2", 2.0 <= zoom <= 2.1, str(zoom))
    centre = to_screen(rect, (note["x"] + 150) * zoom, (note["y"] + 24) * zoom)
    actions(s, pointer(move(*centre), {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0},
                       {"type": "pause", "duration": 60},
                       {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}))
    opened = s.wait_for("return !!document.querySelector('[data-testid=\"note-editor\"]')", timeout=5)
    check("a double-click opens the note editor", opened)
    value = s.execute("return document.querySelector('[data-testid=\"note-editor\"]').value")
    check("the editor opens the placeholder as an empty text", value == "", repr(value))
    type_text(s, "Hello **board**")
    # Click away on empty canvas: the editor saves and closes.
    away = (rect["left"] + 40, rect["top"] + rect["height"] - 60)
    actions(s, pointer(move(*away), {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}))
    s.wait_for("return !document.querySelector('[data-testid=\"note-editor\"]')", timeout=5)
    wait_board(s, board_id, lambda d: any(n["content"] == "Hello **board**" for n in of_type(d, "note")),
               "typing in the note and clicking away saves it")


def copy_between_boards(s, source, target):
    open_board(s, source)
    rect = canvas_rect(s)
    data = board_data(s, source)
    note = of_type(data, "note")[0]
    at = to_screen(rect, note["x"] + 20, note["y"] + 10)
    zoomed = data["viewport"]["zoom"]
    if abs(zoomed - 1) > 1e-6:
        # The board reopens at its saved view: place the press from that view.
        left = rect["left"] + rect["width"] / 2 + (note["x"] + 20 - data["viewport"]["panX"]) * zoomed
        top = rect["top"] + rect["height"] / 2 + (note["y"] + 10 - data["viewport"]["panY"]) * zoomed
        at = (left, top)
    actions(s, pointer(move(*at), {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}))
    time.sleep(0.7)
    actions(s, keys(CTRL, "c"))
    open_board(s, target)
    actions(s, keys(CTRL, "v"))
    wait_board(s, target, lambda d: any(n.get("content") == "Hello **board**" for n in of_type(d, "note")),
               "a note copied on one board pastes onto another")


def drop_into_column(s, board_id):
    open_board(s, board_id)
    rect = canvas_rect(s)
    # Zoom out three steps (1.2 each) so that a 400-wide column and its neighbour fit a small window.
    for _ in range(3):
        s.execute("document.querySelector('[data-testid=\"canvas-footer\"] button[title=\"Zoom out\"]').click()")
    time.sleep(0.3)
    vp = {"zoom": 1 / 1.2 ** 3, "panX": 0, "panY": 0}

    def screen(x, y):
        return (rect["left"] + rect["width"] / 2 + (x - vp["panX"]) * vp["zoom"],
                rect["top"] + rect["height"] / 2 + (y - vp["panY"]) * vp["zoom"])

    # A column left of the centre and a swatch to its right.
    actions(s, pointer(move(*screen(-350, -250))))
    actions(s, keys("c"))
    got = wait_board(s, board_id, lambda d: len(of_type(d, "column")) == 1, "C creates a column")
    if not got:
        return
    # A new column opens its title field with the whole title selected.
    selected = s.wait_for("""const f = document.querySelector('[data-testid="column-title-editor"]');
      return !!f && document.activeElement === f && f.selectionStart === 0 && f.selectionEnd === f.value.length;""", timeout=5)
    check("a new column opens its title field with the title selected", selected)
    type_text(s, "Moodboard")
    actions(s, keys("\ue007"))
    got = wait_board(s, board_id, lambda d: of_type(d, "column")[0]["title"] == "Moodboard", "Enter keeps the typed column title")
    if not got:
        return
    column = of_type(got, "column")[0]
    swatch_at = (column["x"] + column["width"] + 60, column["y"] + 60)
    actions(s, pointer(move(*screen(*swatch_at))))
    actions(s, keys("s"))
    got = wait_board(s, board_id, lambda d: len(of_type(d, "swatch")) == 1, "S creates a swatch")
    if not got:
        return
    sw = of_type(got, "swatch")[0]
    grab = screen(sw["x"] + 40, sw["y"] + 40)
    into = screen(column["x"] + column["width"] / 2, column["y"] + 120)
    actions(s, pointer(move(*grab), {"type": "pointerDown", "button": 0}, move(grab[0] + 3, grab[1] + 3, 50),
                       move(*into, 300), {"type": "pointerUp", "button": 0}))
    inner = column["width"] - 2 * column["padding"]
    wait_board(s, board_id, lambda d: of_type(d, "column")[0]["children"] == [sw["id"]]
               and abs(of_type(d, "swatch")[0]["width"] - inner) < 0.01
               and abs(of_type(d, "swatch")[0]["y"] - (column["y"] + 44)) < 0.01,
               "a swatch dragged into a column becomes its child at the inner width")

    # The "+" at the column's foot adds a note as a child, with its editor open.
    # The getting-started list would cover the column's foot in a small window.
    s.execute("const b = document.querySelector('[aria-label=\"Close the getting started list\"]'); if (b) b.click();")
    plus = screen(column["x"] + column["width"] / 2, column["y"] + column["height"] - column["padding"] - 12)
    actions(s, pointer(move(*plus), {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}))
    s.wait_for("return !!document.querySelector('[data-testid=\"context-menu\"]')", timeout=5)
    check("the add menu offers a note", click_menu_item(s, "Note"))
    opened = s.wait_for("return document.activeElement && document.activeElement.dataset.testid === 'note-editor'", timeout=5)
    check("a note added to a column opens its editor", opened)
    type_text(s, "In the column")
    away = (rect["left"] + rect["width"] - 40, rect["top"] + rect["height"] - 40)
    actions(s, pointer(move(*away), {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}))
    wait_board(s, board_id, lambda d: len(of_type(d, "column")[0]["children"]) == 2
               and any(n["content"] == "In the column" and n["id"] in of_type(d, "column")[0]["children"] for n in of_type(d, "note")),
               "the added note is the column's second child and keeps its text")


def crop_image(s, board_id):
    # The picture (40 x 20, red on its left half) is placed on the board file before the board opens.
    image = {"id": "e2e-image", "type": "image", "x": -100, "y": -50, "width": 200, "height": 100, "rotation": 0,
             "zIndex": 1, "src": png_data_url(40, 20), "originalWidth": 40, "originalHeight": 20}
    saved = s.execute_async(PLACE_JS, board_id, image)
    check("the board with a picture is saved", saved.get("ok") is True, json.dumps(saved))
    open_board(s, board_id)
    rect = canvas_rect(s)

    # A double-clicked swatch takes the colour of the next pixel pressed. This
    # comes before the right click: under WebDriver, WebKit goes on reporting
    # the right button held after one, and turns later presses into chords
    # (the canvas reads those as presses; test_canvas checks a click after it).
    actions(s, pointer(move(*to_screen(rect, 120, -40))))
    actions(s, keys("s"))
    got = wait_board(s, board_id, lambda d: len(of_type(d, "swatch")) == 1, "S creates a swatch on the crop board")
    if got:
        sw = of_type(got, "swatch")[0]
        centre = to_screen(rect, sw["x"] + 40, sw["y"] + 40)
        actions(s, pointer(move(*centre), {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0},
                           {"type": "pause", "duration": 60},
                           {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}))
        time.sleep(0.3)
        red = to_screen(rect, -50, 0)
        actions(s, pointer(move(*red), {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}))
        wait_board(s, board_id, lambda d: of_type(d, "swatch")[0]["color"] == "#ff0000",
                   "a double-clicked swatch picks the red of the picture")

    at = to_screen(rect, 0, 0)
    actions(s, pointer(move(*at), {"type": "pointerDown", "button": 2}, {"type": "pointerUp", "button": 2}))
    s.wait_for("return !!document.querySelector('[data-testid=\"context-menu\"]')", timeout=5)
    check("the image menu offers Crop…", click_menu_item(s, "Crop…"))
    loaded = s.wait_for("""const apply = Array.from(document.querySelectorAll('[data-testid="crop-editor"] button'))
      .find(b => b.textContent.trim() === 'Apply');
      return !!apply && !apply.disabled;""", timeout=10)
    check("the crop editor loads the picture", loaded)
    s.execute("""const b = Array.from(document.querySelectorAll('[data-testid="crop-editor"] button'));
      b.find(x => x.textContent.trim() === '1:1').click();
      b.find(x => x.textContent.trim() === 'Apply').click();""")
    # The centred 75 % box fitted to a square on a 2:1 picture is (0.25, 0, 0.5, 1): 100 x 100 at x -50.
    wait_board(s, board_id, lambda d: (lambda i: i.get("crop") is not None and abs(i["crop"]["width"] - 0.5) < 1e-6
                                       and abs(i["width"] - 100) < 1e-6 and abs(i["height"] - 100) < 1e-6
                                       and abs(i["x"] + 50) < 1e-6)(of_type(d, "image")[0]),
               "Apply crops the image to a square in place")


def after_restart(s, boards):
    pen_board, note_board = boards["pen"], boards["note"]
    s.wait_for("return !!document.querySelector('[data-testid=\"sidebar\"]')", timeout=30)
    wait_board(s, pen_board, lambda d: len(of_type(d, "drawing")) == 1, "the drawing survives a restart")
    wait_board(s, pen_board, lambda d: [(i["text"], i["completed"]) for t in of_type(d, "todo") for i in t["items"]]
               == [("eggs", False), ("Buy milk", True)], "the typed, ticked and reordered items survive a restart")
    wait_board(s, pen_board, lambda d: any(n.get("content") == "Hello **board**" for n in of_type(d, "note")),
               "the pasted note survives a restart")
    wait_board(s, note_board, lambda d: any(n["content"] == "Hello **board**" for n in of_type(d, "note")),
               "the typed note survives a restart")
    wait_board(s, boards["column"], lambda d: len(of_type(d, "column")) == 1 and of_type(d, "column")[0]["title"] == "Moodboard"
               and len(of_type(d, "column")[0]["children"]) == 2,
               "the column keeps its title and both children after a restart")
    wait_board(s, boards["crop"], lambda d: abs(of_type(d, "image")[0].get("crop", {}).get("width", 0) - 0.5) < 1e-6,
               "the crop survives a restart")
    wait_board(s, boards["crop"], lambda d: [w["color"] for w in of_type(d, "swatch")] == ["#ff0000"],
               "the picked swatch colour survives a restart")


def sessions(app):
    boards = {}
    s = app.start()
    try:
        webdriver.wait_ready(s)
        boards["pen"] = new_board(s, "Pen board")
        boards["note"] = new_board(s, "Note board")
        boards["column"] = new_board(s, "Column board")
        boards["crop"] = new_board(s, "Crop board")
        draw_stroke(s, boards["pen"])
        type_in_note(s, boards["note"])
        copy_between_boards(s, boards["note"], boards["pen"])
        drop_into_column(s, boards["column"])
        crop_image(s, boards["crop"])
        time.sleep(1.0)
    except Exception:
        traceback.print_exc()
        failures.append("run")
    s.close()
    if len(boards) == 4:
        webdriver.step("after_restart", after_restart, app.start(), boards)


def main():
    return webdriver.run_app(sessions)


if __name__ == "__main__":
    sys.exit(main())
