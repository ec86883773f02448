"""End-to-end test of elements the page cannot show: a board file and a cloud
row each hold a note whose colour the page refuses (the native side takes any
text there). The signed-in app opens the board, says that 2 elements could
not be shown, and the user adds a note and renames the board; after the
saves and a sync both odd notes are still in the board file and in the
cloud, value for value (a null the push writes for an absent field aside),
and neither was deleted there.

    python3 test_kept_aside.py --app <path to quenza>
"""
import json
import os
import time

import local_cloud
import webdriver
from webdriver import check
from test_accounts import sign_in_through_dialog
from test_canvas import actions, canvas_rect, keys, move, pointer, to_screen
from test_sync import boards, invoke, note, open_board, sync_by_hand, value, wait_status

PASSWORD = "Quenza-E2E-kept1"


def odd_note(note_id, colour, content):
    # Fields the page does not know ride along too: they are the board's.
    return dict(note(note_id, 400, content), color=colour, zIndex=3, laterField={"kept": [1, "two", None]})


class Cloud:
    """The backend's REST interface with its secret key, as its operator."""

    def __init__(self, url, data_dir):
        keys = json.load(open(os.path.join(data_dir, "keys.json")))
        self.url = url.rstrip("/")
        self.key = keys["secretKey"]

    def request(self, method, path, body=None, prefer=None):
        return local_cloud.rest(self.url, self.key, f"/rest/v1/{path}", self.key, body, method, prefer)

    def element(self, board_id, element_id):
        rows = self.request("GET", f"elements?board_id=eq.{board_id}&id=eq.{element_id}&select=element_type,data,deleted_at")
        return rows[0] if rows else None


def without_nulls(data):
    # The push writes every field a note has, an absent opacity as null: a
    # row made elsewhere without it comes back with "opacity": null, which
    # means the same.
    return {k: v for k, v in (data or {}).items() if v is not None}


def file_element(s, board_id, element_id):
    data = value(s, "get_board", {"boardId": board_id})
    return next((e for e in data["elements"] if e["id"] == element_id), None)


def wait_for(predicate, timeout=30):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        got = predicate()
        if got:
            return got
        time.sleep(0.3)
    return predicate()


def run(s, cloud):
    s_board = webdriver.new_board(s, "Kept aside")
    other = webdriver.new_board(s, "Elsewhere")
    open_board(s, other)

    # A board file holding one odd note beside a plain one.
    data = value(s, "get_board", {"boardId": s_board})
    local_odd = odd_note("odd-local", "tomato", "made by a later version")
    data["elements"] = [note("plain", 0, "plain note"), local_odd]
    check("the native side takes the odd note", value(s, "save_board", {"boardData": data}) is not False)
    sync_by_hand(s, "the first push")
    cloud_local = cloud.element(s_board, "odd-local")
    check("the cloud holds the file's odd note", cloud_local and cloud_local["data"].get("color") == "tomato",
          json.dumps(cloud_local))

    # A cloud row written elsewhere with another odd note, and the board's
    # version moved on so the pull brings it.
    row = cloud.request("GET", f"boards?id=eq.{s_board}&select=sync_version")[0]
    cloud.request("POST", "elements", [{
        "board_id": s_board, "id": "odd-cloud", "user_id": cloud.request(
            "GET", f"boards?id=eq.{s_board}&select=user_id")[0]["user_id"],
        "element_type": "note", "x": 0, "y": 300, "width": 200, "height": 150, "rotation": 0, "z_index": 4,
        "locked": False, "data": {"title": "", "content": "from the cloud", "color": "chartreuse"}}],
        prefer="return=minimal")
    cloud.request("PATCH", f"boards?id=eq.{s_board}",
                  {"sync_version": row["sync_version"] + 1, "updated_at": time.strftime("%Y-%m-%dT%H:%M:%S+00:00", time.gmtime())},
                  prefer="return=minimal")
    sync_by_hand(s, "the pull of the cloud's odd note")
    pulled = wait_for(lambda: file_element(s, s_board, "odd-cloud"))
    check("the pull writes the cloud's odd note into the board file", pulled is not None)
    before = {i: file_element(s, s_board, i) for i in ("odd-local", "odd-cloud")}
    cloud_before = {i: cloud.element(s_board, i) for i in ("odd-local", "odd-cloud")}

    open_board(s, s_board)
    notice = s.wait_for("const n = document.querySelector('[data-testid=\"kept-aside-notice\"]');"
                        " return n ? n.textContent : null;", timeout=10)
    check("the board says that 2 elements could not be shown", notice and "2 elements could not be shown" in notice, notice)
    shown_count = s.execute("return (window.__QUENZA_TEST__ && window.__QUENZA_TEST__.canvasFrames || []).slice(-1)"
                            ".map(f => f.elements)[0] ?? null")
    check("only the plain note is drawn", shown_count in (None, 1), shown_count)

    # The user edits something else: a new note (a patch save), then a
    # rename (a whole-board save), then a sync.
    rect = canvas_rect(s)
    actions(s, pointer(move(*to_screen(rect, -200, -150))))
    actions(s, keys("n"))
    wait_for(lambda: len([e for e in value(s, "get_board", {"boardId": s_board})["elements"] if e["type"] == "note"]) == 4, 10)
    actions(s, keys("\ue00c"))  # Escape closes the new note's editor
    s.execute(f"document.querySelector('[data-testid=\"board-menu-button-{s_board}\"]').click()")
    s.wait_for("return !!document.querySelector('[data-testid=\"board-menu-rename\"]')", timeout=5)
    s.execute("document.querySelector('[data-testid=\"board-menu-rename\"]').click()")
    s.wait_for("return !!document.querySelector('[data-testid=\"board-name-input\"]')", timeout=5)
    s.execute(webdriver.TYPE_JS, '[data-testid="board-name-input"]', "Kept aside, renamed")
    wait_for(lambda: "Kept aside, renamed" in boards(s), 10)
    time.sleep(1.0)
    wait_status(s, ("idle", "pending"))
    sync_by_hand(s, "the push after the edits")

    after = {i: file_element(s, s_board, i) for i in ("odd-local", "odd-cloud")}
    for i in before:
        check(f"{i} is still in the board file, unchanged", after[i] == before[i],
              json.dumps({"before": before[i], "after": after[i]}))
        now = cloud.element(s_board, i)
        check(f"{i} is still in the cloud, unchanged and not deleted",
              now is not None and now["deleted_at"] is None
              and without_nulls(now["data"]) == without_nulls(cloud_before[i]["data"]),
              json.dumps({"before": cloud_before[i], "after": now}))
    added = [e for e in value(s, "get_board", {"boardId": s_board})["elements"] if e["type"] == "note"]
    check("the new note was saved beside them", len(added) == 4, json.dumps(added)[:600])


def main():
    webdriver.ensure_display()
    app_path = webdriver.app_argument()
    # Signed out in the run itself, once it has what it needs.
    with local_cloud.backend() as cloud, \
            local_cloud.apps(1, cloud.env, app_path, sign_out=None) as (app,):
        s = app.start(script_timeout_ms=120000)
        webdriver.wait_ready(s)
        email = f"e2e-kept-{os.getpid()}@example.com"
        if check("signing up signs in", sign_in_through_dialog(s, "signup", email, PASSWORD)):
            wait_status(s, ("idle", "pending"))
            try:
                webdriver.step("run", run, s, Cloud(cloud.url, cloud.data))
            finally:
                invoke(s, "sign_out")
    return webdriver.finish()


if __name__ == "__main__":
    raise SystemExit(main())
