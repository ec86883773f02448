"""End-to-end test of connectors, composition grids and links in the real app:
two notes are connected with the connector tool (J, then a press at each
note's edge), one note is dragged away and the connector follows it (a right
click on the moved line opens the connector's menu), a composition grid is
added with O and a web link with K and the link editor. After a restart on
the same data folder the connector is still attached to both notes, and the
grid and the link are still there.

    python3 test_connectors.py --app <path to quenza>
"""
import json
import sys
import time
import traceback

import webdriver
from test_canvas import actions, canvas_rect, keys, move, pointer, to_screen
from webdriver import check, failures, new_board
from test_elements import board_data, of_type, open_board, wait_board

SET_VALUE_JS = """
const input = document.querySelector(arguments[0]);
const proto = input instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
Object.getOwnPropertyDescriptor(proto, 'value').set.call(input, arguments[1]);
input.dispatchEvent(new Event(input instanceof HTMLSelectElement ? 'change' : 'input', {bubbles: true}));
"""

CLICK_LABEL_JS = """
const label = Array.from(document.querySelectorAll(arguments[0] + ' label'))
  .find(l => l.textContent.trim() === arguments[1]);
if (!label) return false;
label.querySelector('input').click();
return true;
"""

MENU_LABELS_JS = """
const menu = document.querySelector('[data-testid="context-menu"]');
return menu ? Array.from(menu.querySelectorAll('[role="menuitem"]')).map(b => b.textContent.trim()) : null;
"""


def click(s, at):
    actions(s, pointer(move(*at), {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}))


def note_at(s, board_id, rect, x, y, count):
    actions(s, pointer(move(*to_screen(rect, x, y))))
    actions(s, keys("n"))
    data = wait_board(s, board_id, lambda d: len(of_type(d, "note")) == count, f"N creates note {count}")
    return [n for n in of_type(data, "note")][-1] if data else None


def menu_at(s, at):
    actions(s, pointer(move(*at), {"type": "pointerDown", "button": 2}, {"type": "pointerUp", "button": 2}))
    labels = None
    deadline = time.monotonic() + 3
    while labels is None and time.monotonic() < deadline:
        labels = s.execute(MENU_LABELS_JS)
        time.sleep(0.1)
    actions(s, keys("\ue00c"))  # Escape closes the menu
    return labels or []


def connect_notes(s, board_id, state):
    open_board(s, board_id)
    rect = canvas_rect(s)
    a = note_at(s, board_id, rect, -260, -200, 1)
    b = note_at(s, board_id, rect, -40, -40, 2)
    if not a or not b:
        return
    state["notes"] = (a["id"], b["id"])
    check("the notes stand where the pointer was", (a["x"], a["y"], b["x"], b["y"]) == (-260, -200, -40, -40),
          json.dumps([a, b])[:300])
    # Leave the pointer off both notes, then switch the connector tool on.
    actions(s, pointer(move(*to_screen(rect, -250, 200))))
    actions(s, keys("j"))
    # Within 20 screen pixels of each note's edge middle: the ends attach there.
    click(s, to_screen(rect, a["x"] + a["width"] + 8, a["y"] + a["height"] / 2 + 3))
    click(s, to_screen(rect, b["x"] - 8, b["y"] + b["height"] / 2 - 2))
    data = wait_board(s, board_id, lambda d: len(of_type(d, "connector")) == 1, "two presses in connector mode make one connector")
    if not data:
        return
    c = of_type(data, "connector")[0]
    state["connector"] = c["id"]
    check("the start is attached to the first note's right edge middle",
          c["startEndpoint"] == {"kind": "attached", "elementId": a["id"], "anchor": "right-center"}, json.dumps(c))
    check("the end is attached to the second note's left edge middle",
          c["endEndpoint"] == {"kind": "attached", "elementId": b["id"], "anchor": "left-center"}, json.dumps(c))

    # The tool ended with the line: a drag on the second note now moves it.
    grab = to_screen(rect, b["x"] + 150, b["y"] + 24)
    to = to_screen(rect, b["x"] + 150 - 60, b["y"] + 24 + 160)
    actions(s, pointer(move(*grab), {"type": "pointerDown", "button": 0}, move(grab[0] + 3, grab[1] + 3, 50),
                       move(*to, 300), {"type": "pointerUp", "button": 0}))
    moved = wait_board(s, board_id, lambda d: any(n["id"] == b["id"] and abs(n["x"] - (b["x"] - 60)) < 1
                                                   and abs(n["y"] - (b["y"] + 160)) < 1 for n in of_type(d, "note")),
                       "dragging the second note moves it")
    if not moved:
        return
    c2 = of_type(moved, "connector")[0]
    check("the connector record is untouched by the move, still attached at both ends",
          c2["startEndpoint"] == c["startEndpoint"] and c2["endEndpoint"] == c["endEndpoint"], json.dumps(c2))
    # The line now runs from the first note to the moved one: its new middle picks the connector.
    start = (a["x"] + a["width"], a["y"] + a["height"] / 2)
    end = (b["x"] - 60, b["y"] + 160 + b["height"] / 2)
    middle = ((start[0] + end[0]) / 2, (start[1] + end[1]) / 2)
    # With the moved note still selected the menu would be the selection's: start from nothing selected.
    actions(s, keys("\ue00c"))  # Escape empties the selection
    time.sleep(0.2)
    labels = menu_at(s, to_screen(rect, *middle))
    check("a right click on the moved line's middle opens the connector's menu", "Switch to Curve" in labels, json.dumps(labels))
    # Both lines leave the first note at one point, so the old line's middle is
    # still within the 5-pixel reach of the new one; near its old end it is not.
    old_end = (b["x"], b["y"] + b["height"] / 2)
    old_far = (start[0] + 0.9 * (old_end[0] - start[0]), start[1] + 0.9 * (old_end[1] - start[1]))
    labels = menu_at(s, to_screen(rect, *old_far))
    check("the old line's far end is empty canvas now", "Switch to Curve" not in labels and "Add Note" in labels,
          json.dumps(labels))


def add_guide_and_link(s, board_id):
    open_board(s, board_id)
    rect = canvas_rect(s)
    actions(s, pointer(move(*to_screen(rect, -270, 60))))
    actions(s, keys("o"))
    got = wait_board(s, board_id, lambda d: len(of_type(d, "guide")) == 1, "O adds a composition grid")
    if got:
        g = of_type(got, "guide")[0]
        check("the grid is 400 x 400 with the 14 default lines",
              g["width"] == 400 and g["height"] == 400 and len(g["enabledLines"]) == 14 and g["lineColor"] == "#808080",
              json.dumps(g)[:300])

    actions(s, pointer(move(*to_screen(rect, 60, 200))))
    actions(s, keys("k"))
    opened = s.wait_for("return !!document.querySelector('[data-testid=\"link-editor\"]')", timeout=5)
    check("K adds a link and opens its editor", opened)
    label = s.execute("return document.querySelector('[data-testid=\"link-label-input\"]').value")
    check("the new link is labelled New Link", label == "New Link", repr(label))
    check("the editor offers Web URL", s.execute(CLICK_LABEL_JS, '[data-testid="link-editor"]', "Web URL"))
    s.wait_for("return !!document.querySelector('[data-testid=\"link-url-input\"]')", timeout=5)
    s.execute(SET_VALUE_JS, '[data-testid="link-label-input"]', "Docs")
    s.execute(SET_VALUE_JS, '[data-testid="link-url-input"]', "javascript:alert(1)")
    s.execute("document.querySelector('[data-testid=\"link-save\"]').click()")
    time.sleep(0.3)
    refused = s.execute("return document.querySelector('[data-testid=\"link-editor\"]')?.textContent || ''")
    check("a javascript: address is refused with the example", "Please enter a valid URL (e.g., https://" in refused, refused[:300])
    s.execute(SET_VALUE_JS, '[data-testid="link-url-input"]', "  https://example.com/docs  ")
    s.execute("document.querySelector('[data-testid=\"link-save\"]').click()")
    s.wait_for("return !document.querySelector('[data-testid=\"link-editor\"]')", timeout=5)
    wait_board(s, board_id, lambda d: any(l["linkType"] == "url" and l["url"] == "https://example.com/docs"
                                          and l["label"] == "Docs" and "targetBoardId" not in l for l in of_type(d, "link")),
               "saving the editor makes a web link with the trimmed address")


def after_restart(s, board_id, state):
    s.wait_for("return !!document.querySelector('[data-testid=\"sidebar\"]')", timeout=30)
    a, b = state["notes"]
    data = wait_board(s, board_id, lambda d: len(of_type(d, "connector")) == 1, "the connector survives a restart")
    if data:
        c = of_type(data, "connector")[0]
        check("after the restart the connector is the same one, attached to both notes",
              c["id"] == state["connector"]
              and c["startEndpoint"] == {"kind": "attached", "elementId": a, "anchor": "right-center"}
              and c["endEndpoint"] == {"kind": "attached", "elementId": b, "anchor": "left-center"}, json.dumps(c))
    wait_board(s, board_id, lambda d: len(of_type(d, "guide")) == 1, "the composition grid survives a restart")
    wait_board(s, board_id, lambda d: [l["url"] for l in of_type(d, "link")] == ["https://example.com/docs"],
               "the web link survives a restart")
    # Loaded again, the line is drawn and picked where the moved note now is.
    open_board(s, board_id)
    rect = canvas_rect(s)
    data = board_data(s, board_id)
    notes = {n["id"]: n for n in of_type(data, "note")}
    if a in notes and b in notes:
        na, nb = notes[a], notes[b]
        vp = data["viewport"]
        zoom = vp.get("zoom", 1)

        def screen(x, y):
            return (rect["left"] + rect["width"] / 2 + (x - vp.get("panX", 0)) * zoom,
                    rect["top"] + rect["height"] / 2 + (y - vp.get("panY", 0)) * zoom)

        mid = ((na["x"] + na["width"] + nb["x"]) / 2, (na["y"] + na["height"] / 2 + nb["y"] + nb["height"] / 2) / 2)
        labels = menu_at(s, screen(*mid))
        check("after the restart the line is still picked between the notes", "Switch to Curve" in labels, json.dumps(labels))


def sessions(app):
    state = {}
    board_id = None
    s = app.start()
    try:
        webdriver.wait_ready(s)
        board_id = new_board(s, "Connector board")
        webdriver.step("connect_notes", connect_notes, s, board_id, state)
        webdriver.step("add_guide_and_link", add_guide_and_link, s, board_id)
        time.sleep(1.0)
    except Exception:
        traceback.print_exc()
        failures.append("run")
    s.close()
    if board_id and "notes" in state and "connector" in state:
        webdriver.step("after_restart", after_restart, app.start(), board_id, state)
    else:
        failures.append("no connector to check after a restart")


def main():
    return webdriver.run_app(sessions)


if __name__ == "__main__":
    sys.exit(main())
