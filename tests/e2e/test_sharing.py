"""End-to-end test of sharing between two real apps on two data folders,
signed in to two accounts on the local backend: the first shares a board from
the sharing dialog with the second's address (to view), the second finds it
under "Shared with me", opens it read-only (neither a new note nor typing
changes anything), and both sign out however it ends. What a share to edit
allows is test_share_rules.py's.

    python3 test_sharing.py --app <path to quenza>
"""
import json
import os
import time
import urllib.request

import local_cloud
import two_apps
import webdriver
from test_accounts import FILL_JS, click, shown, sign_in_through_dialog, sign_out_through_menu
from test_canvas import actions, canvas_rect, keys, move, pointer, to_screen
from test_elements import type_text
from test_live_two_apps import TEXT, type_note
from two_apps import PASSWORD, dump, push, pushed
from webdriver import check

SHARED_JS = """
window.__QUENZA__.invoke('load_shared_board', {boardId: arguments[0]})
  .then(done, e => done({error: String(e)}));
"""
# The newest canvas frame's element count, or -1 before the first frame.
LAST_FRAME_JS = """
const frames = (window.__QUENZA_TEST__ && window.__QUENZA_TEST__.canvasFrames) || [];
return frames.length ? frames[frames.length - 1].elements : -1;
"""
SIGN_OUT_JS = """
window.__QUENZA__.invoke('sign_out').then(() => done(null), e => done(String(e)));
"""


def sign_up_through_backend(env, email):
    """Makes an account the way a sign-up does, without an app."""
    request = urllib.request.Request(
        env["QUENZA_SUPABASE_URL"] + "/auth/v1/signup",
        data=json.dumps({"email": email, "password": PASSWORD}).encode(),
        headers={"apikey": env["QUENZA_SUPABASE_ANON_KEY"], "Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=30) as answer:
        return answer.status == 200


def text_of(s, test_id):
    return s.execute(f"const el = document.querySelector('[data-testid=\"{test_id}\"]'); return el ? el.textContent : null")


def waits(s, script, timeout):
    """Whether `script` comes true within `timeout` seconds."""
    try:
        return s.wait_for(script, timeout=timeout)
    except webdriver.WebDriverError:
        return False


def toast_shown(s, text, timeout=20):
    return waits(s, "return Array.from(document.querySelectorAll('[data-sonner-toast]'))"
                    f".some(t => t.textContent.includes({json.dumps(text)}))", timeout)


def toasts(s):
    return s.execute("return Array.from(document.querySelectorAll('[data-sonner-toast]')).map(t => t.textContent)")


def share_from_dialog(s, board_id, email, level="view"):
    """Opens the board menu's Share, and shares with `email` at `level` on the People tab."""
    click(s, f"board-menu-button-{board_id}")
    shown(s, "board-menu-share")
    check("publishing has no menu entry of its own beside Share",
          not s.execute("return !!document.querySelector('[data-testid=\"board-menu-publish\"]')"))
    click(s, "board-menu-share")
    if not check("the board menu opens the sharing dialog", shown(s, "share-dialog")):
        return False
    title = s.execute("return document.querySelector('[data-testid=\"share-dialog\"]').getAttribute('aria-label')")
    check("the dialog is titled with the board's name", title == 'Share "Shared plan"', title)
    # The board's publishing panel sits in the Link tab (whether it offers the
    # switch yet depends on the sidebar having seen the push made by hand).
    hosted = waits(s, "return !!document.querySelector('[data-testid=\"share-dialog\"] [role=tabpanel] [data-testid=\"publish-panel\"]')", 20)
    check("the Link tab holds the board's publishing panel", hosted, text_of(s, "share-dialog"))
    click(s, "share-tab-people")
    shown(s, "share-email-input")
    s.execute(FILL_JS, "share-email-input", email)
    s.execute("""
      const select = document.querySelector('[data-testid="share-access-select"]');
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, arguments[0]);
      select.dispatchEvent(new Event('change', {bubbles: true}));""", level)
    click(s, "share-button")
    listed = waits(s, f"""
      return Array.from(document.querySelectorAll('[data-testid^="board-share-"]'))
        .some(row => row.textContent.includes({json.dumps(email)}));""", 30)
    check("the dialog lists the person the board is shared with", listed, toasts(s))
    s.execute("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))")
    return bool(listed)


def run(first, second, env, owner, guest):
    if not check("the first app signs up the owner", sign_in_through_dialog(first, "signup", owner, PASSWORD)):
        return
    board_id = webdriver.new_board(first, "Shared plan")
    two_apps.open_board(first, board_id)
    if not type_note(first, board_id):
        return
    answer = push(first, board_id)
    if not check("the board is pushed to the owner's account", pushed(answer), dump(answer)):
        return
    if not share_from_dialog(first, board_id, guest):
        return

    # The guest signs in after the share, so the sign-in's list has it.
    if not check("the second app signs in the guest", sign_in_through_dialog(second, "signin", guest, PASSWORD)):
        return
    row = f"shared-board-{board_id}"
    if not check("the board shows under Shared with me", waits(second, f"return !!document.querySelector('[data-testid=\"{row}\"]')", 30),
                 text_of(second, "sidebar")):
        return
    check("the section is called Shared with me", "Shared with me" in (text_of(second, "shared-with-me") or ""))
    check("the row shows the view share", text_of(second, f"shared-board-access-{board_id}") == "view",
          text_of(second, row))

    click(second, row)
    opened = waits(second, "return !!document.querySelector('[data-testid=\"shared-access-badge\"]')", 30)
    if not check("opening it shows the board as shared", opened, text_of(second, "app-header")):
        return
    check("the header names the shared board", "Shared plan" in (text_of(second, "app-header") or ""))
    check("the header says View Only", text_of(second, "shared-access-badge") == "View Only",
          text_of(second, "shared-access-badge"))
    drawn = waits(second, f"return (() => {{ {LAST_FRAME_JS} }})() === 1", 10)
    check("the shared board's note is drawn", drawn, second.execute(LAST_FRAME_JS))

    # Typing on a read-only board: N adds nothing, a double-click opens no editor.
    before = second.execute_async(SHARED_JS, board_id)
    note = (before.get("elements") or [{}])[0]
    rect = canvas_rect(second)
    actions(second, pointer(move(*to_screen(rect, 200, 200))))
    actions(second, keys("n"))
    centre = to_screen(rect, note.get("x", 0) + note.get("width", 0) / 2, note.get("y", 0) + note.get("height", 0) / 2)
    actions(second, pointer(move(*centre),
                            {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0},
                            {"type": "pause", "duration": 60},
                            {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}))
    type_text(second, "changed")
    time.sleep(1)
    check("no note editor opens on the read-only board",
          not second.execute("return !!document.querySelector('[data-testid=\"note-editor\"]')"))
    check("the read-only board still draws its one element", second.execute(LAST_FRAME_JS) == 1,
          second.execute(LAST_FRAME_JS))
    data = second.execute_async(SHARED_JS, board_id)
    contents = [e.get("data", {}).get("content") for e in data.get("elements", [])]
    check("the owner's board is unchanged", contents == [TEXT], dump(data))
    # The sync after sign-in may have brought the board to this computer too:
    # typing on the read-only view wrote nothing there either.
    listed = second.execute_async("window.__QUENZA__.invoke('list_boards').then(done, e => done({error: String(e)}));")
    if isinstance(listed, list) and any(b.get("id") == board_id for b in listed):
        local = [e.get("content") for e in two_apps.notes(two_apps.board(second, board_id))]
        check("the guest's copy on this computer is unchanged", local == [TEXT], local)

def sign_out(app):
    """Signs out whatever state the app is in; a synced account asks first."""
    s = app.session
    if s is None:
        return
    try:
        s.execute("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}))")
        if s.execute("return !!document.querySelector('[data-testid=\"user-avatar\"]')"):
            sign_out_through_menu(s)
    except Exception:
        pass
    try:
        # Whatever the page managed, the keyring must end signed out.
        s.execute_async(SIGN_OUT_JS)
    except Exception:
        pass


def main():
    app_path = webdriver.app_argument()
    webdriver.ensure_display()
    with local_cloud.backend() as cloud, local_cloud.apps(2, cloud.env, app_path, sign_out=sign_out) as apps:
        env = cloud.env
        owner, guest = f"owner-{os.getpid()}@example.com", f"guest-{os.getpid()}@example.com"
        if check("the guest's account is made", sign_up_through_backend(env, guest)):
            first, second = (app.start() for app in apps)
            for s in (first, second):
                webdriver.wait_ready(s)
            webdriver.step("run", run, first, second, env, owner, guest)
    return webdriver.finish()


if __name__ == "__main__":
    raise SystemExit(main())
