"""End-to-end test of working offline in the real app on the local backend:
signed in, the backend is stopped; a note typed on one board, another board
renamed and a third deleted wait in the offline queue on disk (one operation
per board) while the footer says the changes wait offline; the app is
killed with SIGKILL and started again, still offline and with nothing typed
lost; the backend comes back on the same port and data, and the queued
changes reach the cloud in the order they were made (read back through
PostgREST) and the queue empties.

    python3 test_offline.py --app <path to quenza>
"""
import json
import os
import signal
import time

import local_cloud
import two_apps
import webdriver
from local_cloud import rest
from test_accounts import sign_in_through_dialog
from test_board_tree import click
from webdriver import TYPE_JS
from test_canvas import actions, canvas_rect, keys, move, pointer, to_screen
from test_elements import type_text
from two_apps import board, dump, notes
from webdriver import check, invoke, wait

PASSWORD = "Quenza-E2E-test1"
TEXT = "Written while offline"
RENAMED = "Renamed offline"

STATUS_JS = """
const b = document.querySelector('[data-testid="sync-status-button"]');
return b ? {status: b.dataset.status, text: b.textContent, waiting: b.dataset.offlineWaiting} : null;
"""


def queue_file(app):
    """The offline queue on disk, read as the app left it, or None when there is none."""
    for root, _dirs, files in os.walk(app.data_home):
        if "offline_queue.json" in files and "users" in root:
            with open(os.path.join(root, "offline_queue.json")) as f:
                return json.load(f)
    return None


def app_pid(app):
    """The app's own process: the driver's child running the app's binary."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            exe = os.readlink(f"/proc/{entry}/exe")
        except OSError:
            continue
        if parent == app.driver.pid and os.path.samefile(exe, app.app_path):
            return int(entry)
    return None


def type_note(s, board_id, text):
    """Adds a note with N on the open board, types `text` and clicks away; answers the saved board."""
    rect = canvas_rect(s)
    actions(s, pointer(move(*to_screen(rect, -150, -24))))
    actions(s, keys("n"))
    data = wait(lambda: board(s, board_id), lambda d: len(notes(d)) == 1, 10)
    if not check("N adds a note", data, dump(board(s, board_id))):
        return None
    note = notes(data)[0]
    centre = to_screen(rect, note["x"] + 150, note["y"] + 24)
    actions(s, pointer(move(*centre), {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0},
                       {"type": "pause", "duration": 60},
                       {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}))
    s.wait_for("return !!document.querySelector('[data-testid=\"note-editor\"]')", timeout=5)
    type_text(s, text)
    away = (rect["left"] + 40, rect["top"] + rect["height"] - 60)
    actions(s, pointer(move(*away), {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}))
    return wait(lambda: board(s, board_id), lambda d: [n.get("content") for n in notes(d)] == [text], 10)


def rename(s, board_id, name):
    click(s, f'[data-testid="board-menu-button-{board_id}"]')
    s.wait_for("return !!document.querySelector('[data-testid=\"board-menu-rename\"]')")
    click(s, '[data-testid="board-menu-rename"]')
    s.wait_for("return !!document.querySelector('[data-testid=\"board-name-input\"]')")
    s.execute(TYPE_JS, '[data-testid="board-name-input"]', name)


def delete(s, board_id, name):
    click(s, f'[data-testid="board-menu-button-{board_id}"]')
    s.wait_for("return !!document.querySelector('[data-testid=\"board-menu-delete\"]')")
    click(s, '[data-testid="board-menu-delete"]')
    s.wait_for("return !!document.querySelector('[data-testid=\"delete-confirm-input\"]')")
    s.execute("""
      const input = document.querySelector('[data-testid="delete-confirm-input"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[0]);
      input.dispatchEvent(new Event('input', {bubbles: true}));""", name)
    s.wait_for("return !document.querySelector('[data-testid=\"delete-confirm-button\"]').disabled")
    click(s, '[data-testid="delete-confirm-button"]')
    s.wait_for(f"return !document.querySelector('[data-testid=\"board-item-{board_id}\"]')", timeout=10)


def status(s):
    return s.execute(STATUS_JS)


def shape(queue):
    return [(op["operationType"], op["boardId"]) for op in (queue or {}).get("operations", [])]


def run(app, cloud, email):
    url, key = cloud.url, cloud.key
    s = app.start()
    webdriver.wait_ready(s)
    if not check("the app signs up", sign_in_through_dialog(s, "signup", email, PASSWORD)):
        return
    ids = {name: webdriver.new_board(s, name) for name in ("Noted", "Named", "Doomed")}
    check("the app is live before the backend stops", two_apps.live(s))
    # The automatic sync after the new boards has run: nothing of theirs is left to send.
    check("the app has synced everything before the backend stops",
          wait(lambda: status(s), lambda st: st and st["status"] == "idle", 45), status(s))
    token = rest(url, key, "/auth/v1/token?grant_type=password", body={"email": email, "password": PASSWORD})
    listed = lambda: rest(url, key, "/rest/v1/boards?select=id&id=in.(%s)" % ",".join(ids.values()),  # noqa: E731
                          token["access_token"])
    check("the cloud holds the three boards",
          wait(listed, lambda rows: sorted(r["id"] for r in rows) == sorted(ids.values()), 30), dump(listed()))

    cloud.stop()

    two_apps.open_board(s, ids["Noted"])
    check("a note is typed and saved with the backend down", type_note(s, ids["Noted"], TEXT))
    rename(s, ids["Named"], RENAMED)
    # The sync after the changes finds the cloud gone, and the footer says so.
    offline = wait(lambda: status(s), lambda st: st and st["status"] == "offline", 45)
    check("the footer says the app is offline", offline, status(s))
    delete(s, ids["Doomed"], "Doomed")
    expected = [("update_board", ids["Noted"]), ("update_board", ids["Named"]), ("delete_board", ids["Doomed"])]
    queued = wait(lambda: queue_file(app), lambda q: shape(q) == expected, 20)
    check("the queue file holds one operation per board, in the order of the changes",
          queued, dump(queue_file(app)))
    waiting = wait(lambda: status(s), lambda st: st and st["waiting"] == "3", 10)
    check("the footer counts the changes waiting offline",
          waiting and "Offline — 3 changes waiting" in waiting["text"], status(s))

    pid = app_pid(app)
    if not check("the app's process is found", pid is not None):
        return
    os.kill(pid, signal.SIGKILL)
    time.sleep(1)
    check("the queue survives SIGKILL", shape(queue_file(app)) == expected, dump(queue_file(app)))

    s = webdriver.restart(app)
    check("after the restart the user is still signed in",
          s.wait_for("return !!document.querySelector('[data-testid=\"user-avatar\"]')", timeout=30))
    check("the typed note is still on its board",
          [n.get("content") for n in notes(board(s, ids["Noted"]))] == [TEXT], dump(board(s, ids["Noted"])))
    names = {b["id"]: b["name"] for b in invoke(s, "list_boards")}
    check("the rename is still there and the deleted board still gone",
          names.get(ids["Named"]) == RENAMED and ids["Doomed"] not in names, dump(names))
    check("after the restart the footer still says the changes wait offline",
          wait(lambda: status(s), lambda st: st and st["status"] == "offline", 45), status(s))
    check("the queue still holds the three operations", shape(queue_file(app)) == expected, dump(queue_file(app)))

    cloud.restart()
    emptied = wait(lambda: queue_file(app), lambda q: q is not None and not q["operations"], 120)
    check("once the backend is back the queue empties", emptied, dump(queue_file(app)))
    check("the footer no longer says offline",
          wait(lambda: status(s), lambda st: st and st["status"] != "offline", 20), status(s))

    token = rest(url, key, "/auth/v1/token?grant_type=password", body={"email": email, "password": PASSWORD})
    token = token["access_token"]
    rows = rest(url, key, "/rest/v1/boards?select=id,name,updated_at,deleted_at&id=in.(%s)" % ",".join(ids.values()),
                token)
    by_id = {r["id"]: r for r in rows}
    noted, named, doomed = (by_id.get(ids[n], {}) for n in ("Noted", "Named", "Doomed"))
    elements = rest(url, key, f"/rest/v1/elements?board_id=eq.{ids['Noted']}&deleted_at=is.null&select=data",
                    token)
    check("the typed note is in the cloud", any(TEXT in json.dumps(e) for e in elements), dump(elements))
    check("the rename is in the cloud", named.get("name") == RENAMED, dump(named))
    check("the deleted board is deleted in the cloud", ids["Doomed"] not in by_id or doomed.get("deleted_at"),
          dump(doomed))
    # The server stamps each write with its own clock.
    times = [noted.get("updated_at"), named.get("updated_at")] + ([doomed.get("updated_at")] if doomed else [])
    check("the cloud took the changes in the order they were made", None not in times and times == sorted(times),
          dump(times))
    print("cloud rows:", dump(rows))


def main():
    webdriver.ensure_display()
    with local_cloud.backend() as cloud, local_cloud.apps(1, cloud.env) as (app,):
        webdriver.step("run", run, app, cloud, f"offline-{os.getpid()}@example.com")
    return webdriver.finish()


if __name__ == "__main__":
    raise SystemExit(main())
