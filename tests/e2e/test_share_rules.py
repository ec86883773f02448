"""End-to-end test of who is signed in where and of what a shared board lets
its guest do, with two real apps on two data folders and one keyring:

- the first app signs up the guest; the second, started afterwards on
  another data folder, starts signed out and signs up the owner; after a
  restart the first is still the guest, with the guest's boards;
- the owner shares one board to edit and one to view; the guest opens each
  from "Shared with me" and from its own board list: the board shared to
  edit opens editable wherever it is opened ("Shared Edit"), and an edit
  reaches the owner through the ordinary push; the board shared to view
  opens read-only wherever it is opened ("View Only"), with the add toolbar
  disabled and its tooltip saying why, no "Double-click to edit" drawn, and
  a key press adding nothing.

    python3 test_share_rules.py --app <path to quenza>
"""
import json
import os
import time

import local_cloud
import two_apps
import webdriver
from test_accounts import shown, sign_in_through_dialog
from test_canvas import actions, canvas_rect, keys, move, pointer, to_screen
from test_live_two_apps import TEXT, type_note
from test_sharing import sign_out, text_of, waits
from two_apps import PASSWORD, board, dump, notes, push, pushed, sidebar_has
from webdriver import check

STATUS_JS = "window.__QUENZA__.invoke('get_auth_status').then(done, e => done({error: String(e)}));"
LIST_JS = "window.__QUENZA__.invoke('list_boards').then(done, e => done({error: String(e)}));"
SHARE_JS = """
window.__QUENZA__.invoke('create_board_share', {request: {boardId: arguments[0], email: arguments[1], accessLevel: arguments[2]}})
  .then(done, e => done({error: String(e)}));
"""
PULL_JS = "window.__QUENZA__.invoke('sync_from_cloud').then(done, e => done({error: String(e)}));"
# Every text the canvas draws from here on, on screen and off.
WATCH_TEXT_JS = """
window.__drawnTexts = [];
for (const C of [window.CanvasRenderingContext2D, window.OffscreenCanvasRenderingContext2D]) {
  if (!C || C.prototype.__watched) continue;
  const fill = C.prototype.fillText;
  C.prototype.fillText = function (text, ...rest) {
    window.__drawnTexts.push(String(text));
    return fill.call(this, text, ...rest);
  };
  C.prototype.__watched = true;
}
"""
VIEW_ONLY_TIP = "View-only — cannot edit shared board"


def status(s):
    return s.execute_async(STATUS_JS)


def badge(s):
    return s.execute("""
      const b = document.querySelector('[data-testid="shared-access-badge"]');
      return b ? {text: b.textContent, readOnly: b.dataset.readOnly} : null;""")


def tool_disabled(s, tool="note"):
    return s.execute(f"const b = document.querySelector('[data-testid=\"tool-{tool}\"]'); return b ? b.disabled : null")


def tooltip_of(s, tool="note"):
    """Hovers the tool's wrapper and answers whether its tooltip says the board is view-only."""
    r = s.execute(f"""
      const r = document.querySelector('[data-testid="tool-{tool}"]').parentElement.getBoundingClientRect();
      return {{x: r.left + r.width / 2, y: r.top + r.height / 2}};""")
    actions(s, pointer(move(r["x"], r["y"])))
    return waits(s, f"return document.body.innerText.includes({json.dumps(VIEW_ONLY_TIP)})", 5)


def add_note_with_n(s, at=(120, 140)):
    rect = canvas_rect(s)
    actions(s, pointer(move(*to_screen(rect, *at))))
    actions(s, keys("n"))


def note_count(s, board_id):
    return len(notes(board(s, board_id)))


def wait_for(fetch, predicate, timeout):
    end = time.monotonic() + timeout
    while True:
        value = fetch()
        if predicate(value) or time.monotonic() > end:
            return value
        time.sleep(0.3)


def open_from_list(s, board_id):
    s.execute(f"document.querySelector('[data-testid=\"board-item-{board_id}\"]').click()")
    return waits(s, "return !!document.querySelector('[data-testid=\"shared-access-badge\"]')", 15)


def open_from_shared(s, board_id):
    s.execute(f"document.querySelector('[data-testid=\"shared-board-{board_id}\"]').click()")
    return waits(s, "return !!document.querySelector('[data-testid=\"shared-access-badge\"]')", 30)


def leave_board(s, board_id):
    """Opens the guest's own board, so the next opening starts from a board without a share."""
    s.execute(f"document.querySelector('[data-testid=\"board-item-{board_id}\"]').click()")
    waits(s, "return !document.querySelector('[data-testid=\"shared-access-badge\"]')", 10)


def owner_boards(second):
    """The owner makes a board to share to edit (one typed note) and one to view
    (a typed note and a fresh one that still reads "Double-click to edit")."""
    edit_id = webdriver.new_board(second, "Edit plan")
    two_apps.open_board(second, edit_id)
    if not type_note(second, edit_id):
        return None
    view_id = webdriver.new_board(second, "View plan")
    two_apps.open_board(second, view_id)
    if not type_note(second, view_id):
        return None
    add_note_with_n(second)
    data = wait_for(lambda: board(second, view_id), lambda d: len(notes(d)) == 2, 10)
    contents = sorted(n.get("content") for n in notes(data))
    if not check("the view board holds a typed note and a fresh one", contents == sorted([TEXT, "Double-click to edit"]),
                 dump(data)):
        return None
    for board_id in (edit_id, view_id):
        answer = push(second, board_id)
        if not check("the owner's board is pushed", pushed(answer), dump(answer)):
            return None
    return edit_id, view_id


def run(apps, guest, owner):
    first_app, second_app = apps
    first = first_app.start()
    webdriver.wait_ready(first)
    if not check("the first app signs up the guest", sign_in_through_dialog(first, "signup", guest, PASSWORD)):
        return
    own_id = webdriver.new_board(first, "Guest's own")

    # Another data folder, started after the first signed in: its own account.
    second = second_app.start()
    webdriver.wait_ready(second)
    check("an app on another data folder starts signed out", shown(second, "enable-cloud-sync", timeout=30),
          text_of(second, "app-header"))
    check("its native side holds no session", status(second).get("isAuthenticated") is False, status(second))
    if not check("the second app signs up the owner", sign_in_through_dialog(second, "signup", owner, PASSWORD)):
        return
    made = owner_boards(second)
    if not made:
        return
    edit_id, view_id = made
    for board_id, level in ((edit_id, "edit"), (view_id, "view")):
        shared = second.execute_async(SHARE_JS, board_id, guest, level)
        check(f"the owner shares a board to {level}", isinstance(shared, dict) and shared.get("accessLevel") == level,
              dump(shared))

    # The first app again: still the guest, with the guest's boards, and
    # the sync at start brings the shared boards.
    first = webdriver.restart(first_app)
    check("after a restart the first app is still signed in", shown(first, "user-avatar", timeout=30))
    now = status(first)
    check("the first data folder keeps the guest's account", now.get("email") == guest, now)
    listed = first.execute_async(LIST_JS)
    names = [b.get("name") for b in listed] if isinstance(listed, list) else listed
    check("the first app shows the guest's own board", isinstance(names, list) and "Guest's own" in names, dump(listed))
    for board_id in (edit_id, view_id):
        check("the shared board shows under Shared with me",
              waits(first, f"return !!document.querySelector('[data-testid=\"shared-board-{board_id}\"]')", 30),
              text_of(first, "sidebar"))
        check("the sync brought the shared board to the guest's board list", sidebar_has(first, board_id, 60),
              dump(first.execute_async(LIST_JS)))
    two_apps.open_board(first, own_id)
    first.execute(WATCH_TEXT_JS)

    # Shared to edit, from "Shared with me": this computer's copy, editable.
    if check("the board shared to edit opens from Shared with me", open_from_shared(first, edit_id)):
        check("its header says Shared Edit, not read-only", badge(first) == {"text": "Shared Edit", "readOnly": "false"},
              badge(first))
        check("the add toolbar is on", tool_disabled(first) is False, tool_disabled(first))
        add_note_with_n(first)
        saved = wait_for(lambda: note_count(first, edit_id), lambda n: n == 2, 10)
        check("a note added by the guest is saved on the guest's copy", saved == 2, dump(board(first, edit_id)))
        answer = push(first, edit_id)
        check("the guest's edit goes up through the ordinary push", pushed(answer), dump(answer))
        second.execute_async(PULL_JS)
        arrived = wait_for(lambda: note_count(second, edit_id), lambda n: n == 2, 20)
        check("the owner gets the guest's note", arrived == 2, dump(board(second, edit_id)))
    leave_board(first, own_id)

    # Shared to view, from "Shared with me": read-only, and looks it.
    first.execute("window.__drawnTexts = [];")
    if check("the board shared to view opens from Shared with me", open_from_shared(first, view_id)):
        check("its header says View Only, read-only", badge(first) == {"text": "View Only", "readOnly": "true"}, badge(first))
        check("the add toolbar is disabled", tool_disabled(first) is True, tool_disabled(first))
        check("its tooltip says the board is view-only", tooltip_of(first), text_of(first, "element-toolbar"))
        drawn = waits(first, "return (window.__drawnTexts || []).some(t => t.includes('Seen'))", 10)
        texts = first.execute("return window.__drawnTexts || []")
        check("the owner's typed note is drawn", drawn, texts[:40])
        check("no Double-click to edit is drawn", not any("Double-click" in t for t in texts), texts[:40])
        add_note_with_n(first, at=(-160, 160))
        time.sleep(1.5)
        check("N adds nothing to the board shared to view", note_count(first, view_id) == 2, dump(board(first, view_id)))
    leave_board(first, own_id)

    # The same two boards from the guest's own board list.
    if check("the board shared to view opens from the board list", open_from_list(first, view_id)):
        check("from the list it is read-only too", badge(first) == {"text": "View Only", "readOnly": "true"}, badge(first))
        check("the add toolbar is disabled there too", tool_disabled(first) is True, tool_disabled(first))
        add_note_with_n(first, at=(-160, 160))
        time.sleep(1.5)
        check("N adds nothing there either", note_count(first, view_id) == 2, dump(board(first, view_id)))
    leave_board(first, own_id)
    if check("the board shared to edit opens from the board list", open_from_list(first, edit_id)):
        check("from the list it is editable with Shared Edit", badge(first) == {"text": "Shared Edit", "readOnly": "false"},
              badge(first))
        check("the add toolbar is on there", tool_disabled(first) is False, tool_disabled(first))


def main():
    app_path = webdriver.app_argument()
    webdriver.ensure_display()
    with local_cloud.backend() as cloud, local_cloud.apps(2, cloud.env, app_path, sign_out=sign_out) as apps:
        guest, owner = f"guest-rules-{os.getpid()}@example.com", f"owner-rules-{os.getpid()}@example.com"
        webdriver.step("run", run, apps, guest, owner)
    return webdriver.finish()


if __name__ == "__main__":
    raise SystemExit(main())
