"""Two real Quenza apps signed in to one account on the local backend, each
with its own data folder and WebDriver session, for the tests and the bench
that watch a change made on one reach the other.
"""
import json
import os
import time

import local_cloud
import webdriver
from test_accounts import sign_in_through_dialog
from webdriver import check

PASSWORD = "Quenza-E2E-test1"

BOARD_JS = """
window.__QUENZA__.invoke('get_board', {boardId: arguments[0]})
  .then(d => done(d), e => done({error: String(e)}));
"""

SYNC_JS = """
window.__QUENZA__.invoke('sync_to_cloud', {boardId: arguments[0]})
  .then(r => done({result: r, at: Date.now()}), e => done({error: String(e), at: Date.now()}));
"""

# The canvas frames drawn so far: [epoch ms, element count].
FRAMES_JS = """
const frames = (window.__QUENZA_TEST__ && window.__QUENZA_TEST__.canvasFrames) || [];
const offset = Date.now() - performance.now();
return frames.map(f => [offset + f.at + f.ms, f.elements]);
"""


def board(s, board_id):
    return s.execute_async(BOARD_JS, board_id)


def push(s, board_id):
    """Runs the single-board push, as the page's sync does; answers its result and end time."""
    return s.execute_async(SYNC_JS, board_id)


def pushed(answer):
    return "result" in answer and answer["result"].get("success") and not answer["result"].get("errors")


def notes(data):
    return [e for e in data.get("elements", []) if e["type"] == "note"]


def sidebar_has(s, board_id, timeout):
    try:
        return s.wait_for(f"return !!document.querySelector('[data-testid=\"board-item-{board_id}\"]')",
                          timeout=timeout)
    except webdriver.WebDriverError:
        return False


def open_board(s, board_id):
    s.execute(f"document.querySelector('[data-testid=\"board-item-{board_id}\"]').click()")
    s.wait_for("return !document.querySelector('[data-testid=\"no-board\"]')", timeout=10)
    time.sleep(0.3)


def frame_showing(s, count, after_ms):
    """The time of the first canvas frame after `after_ms` that drew `count` elements, or None."""
    for at, elements in s.execute(FRAMES_JS):
        if at >= after_ms and elements == count:
            return at
    return None


def sign_in_both(apps, email, prepare=None):
    """Starts both apps' sessions, waits for their pages (running `prepare(s)`
    on each when given), signs the first up with `email` and the second in to
    the same account; answers the two sessions, or None when a sign-in failed."""
    first, second = (app.start() for app in apps)
    for s in (first, second):
        webdriver.wait_ready(s)
        if prepare is not None:
            prepare(s)
    if (check("the first app signs up", sign_in_through_dialog(first, "signup", email, PASSWORD))
            and check("the second app signs in to the same account",
                      sign_in_through_dialog(second, "signin", email, PASSWORD))):
        return first, second
    return None


def run_two(body, app_path, on_start=None):
    """Starts the backend and two apps, signs both in to one new account and
    runs `body(first, second)`; answers the exit status. `on_start`, a dict,
    receives the backend's "env" and the account's "email"."""
    webdriver.ensure_display()
    email = f"live-{os.getpid()}@example.com"
    with local_cloud.backend() as cloud, local_cloud.apps(2, cloud.env, app_path) as apps:
        if on_start is not None:
            on_start.update(env=cloud.env, email=email)
        sessions = sign_in_both(apps, email)
        if sessions:
            webdriver.step("run", body, *sessions)
    return webdriver.finish()


def live(s, timeout=60):
    pill = "(document.querySelector('[data-testid=\"realtime-live-pill\"]') || {dataset: {}}).dataset.status"
    return s.wait_for(f"return {pill} === 'connected'", timeout=timeout)


def dump(value):
    return json.dumps(value)[:600]
