"""End-to-end test of a change travelling between two real apps signed in to
one account on the local backend: a board pushed from the first shows in the
second's sidebar, and a note typed and saved on the first, once pushed,
shows on the second's open board without anyone pulling: the realtime notice,
`apply_remote_change` and the redraw.

    python3 test_live_two_apps.py --app <path to quenza>
"""
import time

import two_apps
import webdriver
from test_canvas import actions, canvas_rect, keys, move, pointer, to_screen
from test_elements import type_text
from two_apps import board, dump, notes, push, pushed
from webdriver import check, wait

TEXT = "Seen on the other app"
LIST_JS = "window.__QUENZA__.invoke('list_boards').then(done, e => done({error: String(e)}));"


def type_note(s, board_id):
    """Adds a note with N on the open board, types TEXT and clicks away; answers the saved board."""
    rect = canvas_rect(s)
    actions(s, pointer(move(*to_screen(rect, -150, -24))))
    actions(s, keys("n"))
    data = wait(lambda: board(s, board_id), lambda d: len(notes(d)) == 1, 10)
    if not check("N adds a note on the first app", data, dump(board(s, board_id))):
        return None
    note = notes(data)[0]
    centre = to_screen(rect, note["x"] + 150, note["y"] + 24)
    actions(s, pointer(move(*centre), {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0},
                       {"type": "pause", "duration": 60},
                       {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}))
    check("a double-click opens the note editor",
          s.wait_for("return !!document.querySelector('[data-testid=\"note-editor\"]')", timeout=5))
    type_text(s, TEXT)
    away = (rect["left"] + 40, rect["top"] + rect["height"] - 60)
    actions(s, pointer(move(*away), {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}))
    saved = wait(lambda: board(s, board_id), lambda d: [n.get("content") for n in notes(d)] == [TEXT], 10)
    check("the typed note is saved on the first app", saved, dump(board(s, board_id)))
    return saved


def run(first, second):
    for s, which in ((first, "first"), (second, "second")):
        check(f"the {which} app is live", two_apps.live(s), s.execute("return document.title"))
    board_id = webdriver.new_board(first, "Live between apps")
    check("the new board is pushed", pushed(push(first, board_id)))
    if not check("the pushed board shows in the second app's sidebar without a pull",
                 two_apps.sidebar_has(second, board_id, timeout=20),
                 dump({"boards": second.execute_async(LIST_JS), "board": board(second, board_id)})):
        return
    two_apps.open_board(second, board_id)
    opened_at = second.execute("return Date.now()")

    two_apps.open_board(first, board_id)
    if not type_note(first, board_id):
        return
    answer = push(first, board_id)
    check("the note is pushed", pushed(answer), dump(answer))

    arrived = wait(lambda: board(second, board_id), lambda d: [n.get("content") for n in notes(d)] == [TEXT], 20)
    check("the note reaches the second app's board file without a pull", arrived, dump(board(second, board_id)))
    drawn = wait(lambda: two_apps.frame_showing(second, 1, opened_at), lambda at: at is not None, 10)
    check("the second app redraws its open board with the note", drawn)
    check("the second app's board still has only that one note",
          len(notes(board(second, board_id))) == 1, dump(board(second, board_id)))
    # Nothing echoes back: the first app keeps its note as typed, once.
    time.sleep(1)
    check("the first app's note is untouched by its own change coming back",
          [n.get("content") for n in notes(board(first, board_id))] == [TEXT], dump(board(first, board_id)))


if __name__ == "__main__":
    raise SystemExit(two_apps.run_two(run, webdriver.app_argument()))
