"""End-to-end tests of sync conflicts between two real apps signed in to one
account on the local backend, in the order a user meets them:

- Both apps have one board open; the backend stops; a note is added on the
  first and a swatch on the second; the backend comes back on the same port
  and data. One app's version becomes "… (Conflict Copy)", and that app says
  so: its footer reads "1 conflict" and keeps reading it through later syncs,
  the list and the resolver offer the three choices, and a notice names the
  copy. Keep Both settles it.
- A board is deleted on the first app while the second, offline, edits it:
  once the backend is back the second app offers "Keep Local" / "Accept
  Deletion" and its footer says there is a conflict until it is settled;
  Keep Local puts the board back in the cloud with the second app's text.
- The first app is killed (SIGKILL) after the cloud took its board's
  latest version but before the answer came back (the backend holds the
  answer back): after the restart's sync the app has taken note of the
  cloud's version, and neither it nor the cloud holds a conflict copy.

    python3 test_sync_conflicts.py --app <path to quenza>
"""
import json
import os
import signal

import local_cloud
import two_apps
import webdriver
from local_cloud import rest
from test_canvas import actions, canvas_rect, keys, move, pointer, to_screen
from test_offline import app_pid, delete, type_note
from two_apps import board, dump, notes
from webdriver import check, invoke, wait

PASSWORD = "Quenza-E2E-test1"
SAVES = "^/rest/v1/rpc/(save_board_atomic|upsert_board_atomic|save_board_delta)$"
COPY = " (Conflict Copy)"

STATUS_JS = """
const b = document.querySelector('[data-testid="sync-status-button"]');
return b ? {status: b.dataset.status, text: b.textContent, cycles: Number(b.dataset.syncCycles || 0)} : null;
"""
# Every notification shown since the page loaded, as text: they go away
# after a few seconds, and a check may come later.
WATCH_TOASTS_JS = """
if (!window.__seenToasts) {
  window.__seenToasts = [];
  const seen = new WeakSet();
  const note = () => document.querySelectorAll('[data-sonner-toast]').forEach(t => {
    if (!seen.has(t)) { seen.add(t); window.__seenToasts.push(t.innerText); }
  });
  new MutationObserver(note).observe(document.body, {childList: true, subtree: true});
  note();
}
"""


def status(s):
    return s.execute(STATUS_JS)


def idle(s, timeout=60):
    return wait(lambda: status(s), lambda st: st is not None and st["status"] == "idle", timeout)


def toasts(s):
    return s.execute("return window.__seenToasts || []")


def boards(s):
    listed = invoke(s, "list_boards")
    return listed if isinstance(listed, list) else []


def copies_of(s, name):
    return [b for b in boards(s) if b["name"] == name + COPY]


def sidebar_has(s, board_id):
    return s.execute(f"return !!document.querySelector('[data-testid=\"board-item-{board_id}\"]')")


def add_swatch(s, board_id):
    """Presses S over the open board's canvas; answers the saved board once it holds the swatch."""
    rect = canvas_rect(s)
    actions(s, pointer(move(*to_screen(rect, 120, 80))))
    actions(s, keys("s"))
    return wait(lambda: board(s, board_id), lambda d: any(e["type"] == "swatch" for e in d.get("elements", [])), 10)


def swatches(data):
    return [e for e in (data or {}).get("elements", []) if e["type"] == "swatch"]


class Cloud:
    """The backend as the tests read it: the account's rows through PostgREST, and its fault rules."""

    def __init__(self, backend, email):
        self.backend, self.email = backend, email
        self.url, self.key = backend.url, backend.key

    def token(self):
        # One sign-in for the whole test: the backend limits how often an
        # address may sign in.
        if not getattr(self, "_token", None):
            self._token = rest(self.url, self.key, "/auth/v1/token?grant_type=password",
                               body={"email": self.email, "password": PASSWORD})["access_token"]
        return self._token

    def boards(self):
        return rest(self.url, self.key, "/rest/v1/boards?select=id,name,sync_version,deleted_at", self.token())

    def elements(self, board_id):
        return rest(self.url, self.key,
                    f"/rest/v1/elements?board_id=eq.{board_id}&deleted_at=is.null&select=id,element_type,data",
                    self.token())

    def faults(self, rules):
        rest(self.url, self.backend.secret_key(), "/__test/faults", body=rules, method="PUT")


def both_synced(first, second, board_id):
    """Both apps list the board as synced with the cloud, at one version."""
    def state():
        entries = [next((b for b in boards(s) if b["id"] == board_id), None) for s in (first, second)]
        return entries if all(e and e.get("synced") for e in entries) and \
            entries[0].get("syncVersion") == entries[1].get("syncVersion") else None
    return wait(state, lambda v: v is not None, 60)


def go_offline(cloud, first, second):
    cloud.backend.stop()


def come_back(cloud):
    cloud.backend.restart()


def settle(s, board_id, strategy):
    """Opens the conflict list from the footer, then the resolver of the board, and presses the strategy."""
    s.execute("document.querySelector('[data-testid=\"sync-status-button\"]').click()")
    s.wait_for(f"return !!document.querySelector('[data-testid=\"conflict-row-{board_id}\"]')", timeout=10)
    s.execute(f"document.querySelector('[data-testid=\"conflict-row-{board_id}\"] button[aria-label^=\"Resolve\"]')"
              ".click()")
    s.wait_for(f"return !!document.querySelector('[data-testid=\"resolve-{strategy}\"]')", timeout=10)
    choices = s.execute("return Array.from(document.querySelectorAll('[data-testid^=\"resolve-\"]'))"
                        ".map(b => b.textContent)")
    s.execute(f"document.querySelector('[data-testid=\"resolve-{strategy}\"]').click()")
    return choices


def offline_edits_conflict(first, second, cloud):
    name = "Planned on both"
    board_id = webdriver.new_board(first, name)
    check("the new board reaches the second app", two_apps.sidebar_has(second, board_id, timeout=60),
          dump(boards(second)))
    for s in (first, second):
        two_apps.open_board(s, board_id)
    check("both apps hold the board at the cloud's version", both_synced(first, second, board_id),
          dump([boards(first), boards(second)]))

    go_offline(cloud, first, second)
    check("a note is added on the first app with the backend down", type_note(first, board_id, "Note from A"))
    check("a swatch is added on the second app with the backend down", add_swatch(second, board_id))
    for s, which in ((first, "first"), (second, "second")):
        check(f"the {which} app sees that it is offline",
              wait(lambda: status(s), lambda st: st and st["status"] == "offline", 60), status(s))

    come_back(cloud)
    # One app's version reaches the cloud first; the other keeps its own as the copy.
    loser = wait(lambda: next((s for s in (first, second) if copies_of(s, name)), None), lambda s: s is not None, 90)
    if not check("one app keeps its version as a conflict copy", loser,
                 dump([boards(first), boards(second)])):
        return
    winner = second if loser is first else first
    copy = copies_of(loser, name)[0]
    shows = wait(lambda: status(loser), lambda st: st and st["status"] == "conflict", 30)
    check("that app's footer says there is a conflict", shows and "1 conflict" in shows["text"], status(loser))
    check("a notice names the conflict copy",
          wait(lambda: toasts(loser), lambda t: any(name + COPY in x for x in t), 15), dump(toasts(loser)))
    mine = notes if loser is first else swatches
    check("the copy holds that app's own edit", mine(board(loser, copy["id"])), dump(board(loser, copy["id"])))
    check("the copy shows in that app's sidebar", wait(lambda: sidebar_has(loser, copy["id"]), bool, 20))

    # More syncs run (a change elsewhere starts the automatic one); the
    # conflict stays listed until it is settled.
    cycles = status(loser)["cycles"]
    webdriver.new_board(loser, "Made after the conflict")
    after = wait(lambda: status(loser), lambda st: st and st["cycles"] >= cycles + 1 and st["status"] != "syncing", 60)
    check("later syncs ran", after, status(loser))
    check("after later syncs the footer still says there is a conflict",
          after and after["status"] == "conflict" and "1 conflict" in after["text"], status(loser))
    two_apps.open_board(loser, board_id)
    choices = settle(loser, board_id, "keep_both")
    check("the resolver offers the three choices", choices == ["Keep Local", "Keep Cloud", "Keep Both"], choices)
    check("Keep Both settles the conflict", idle(loser, 30), status(loser))
    kept = {b["id"] for b in boards(loser)}
    check("Keep Both keeps the board and the copy", {board_id, copy["id"]} <= kept, dump(boards(loser)))
    check("the other app shows no conflict", status(winner)["status"] != "conflict", status(winner))


def deleted_while_edited(first, second, cloud):
    name = "Deleted on one"
    board_id = webdriver.new_board(first, name)
    check("the board reaches the second app", two_apps.sidebar_has(second, board_id, timeout=60), dump(boards(second)))
    two_apps.open_board(second, board_id)
    check("both apps hold the board at the cloud's version", both_synced(first, second, board_id),
          dump([boards(first), boards(second)]))

    go_offline(cloud, first, second)
    text = "Written while it was deleted elsewhere"
    check("the second app adds a note with the backend down", type_note(second, board_id, text))
    two_apps.open_board(first, next(b["id"] for b in boards(first) if b["id"] != board_id))
    delete(first, board_id, name)
    # Back, with the second app's saves refused for a while, so the
    # deletion reaches the cloud first.
    os.environ["QUENZA_BACKEND_FAULTS"] = json.dumps([{"path": SAVES, "action": "status", "status": 503}])
    try:
        come_back(cloud)
    finally:
        del os.environ["QUENZA_BACKEND_FAULTS"]
    gone = wait(lambda: [r for r in cloud.boards() if r["id"] == board_id], lambda rows: rows and rows[0]["deleted_at"], 90)
    check("the deletion reaches the cloud", gone, dump(cloud.boards()))
    cloud.faults([])

    shows = wait(lambda: status(second), lambda st: st and st["status"] == "conflict", 120)
    check("the editing app's footer says there is a conflict", shows and "1 conflict" in shows["text"], status(second))
    check("the board is still on the editing app with its note",
          [n.get("content") for n in notes(board(second, board_id))] == [text], dump(board(second, board_id)))
    cycles = status(second)["cycles"]
    webdriver.new_board(second, "Made while it waits")
    after = wait(lambda: status(second), lambda st: st and st["cycles"] >= cycles + 1 and st["status"] != "syncing", 60)
    check("after later syncs the footer still says there is a conflict", after and after["status"] == "conflict",
          status(second))
    two_apps.open_board(second, board_id)
    choices = settle(second, board_id, "keep_local")
    check("the resolver offers Keep Local and Accept Deletion", choices == ["Keep Local", "Accept Deletion"], choices)
    check("Keep Local settles the conflict", idle(second, 60), status(second))
    back = wait(lambda: [r for r in cloud.boards() if r["id"] == board_id], lambda rows: rows and not rows[0]["deleted_at"],
                30)
    check("Keep Local puts the board back in the cloud", back, dump(cloud.boards()))
    check("the cloud holds the editing app's note",
          wait(lambda: cloud.elements(board_id), lambda rows: any(text in json.dumps(r) for r in rows), 30),
          dump(cloud.elements(board_id)))


def killed_after_the_cloud_took_it(apps, first, second, cloud):
    name = "Pushed then killed"
    board_id = webdriver.new_board(first, name)
    two_apps.open_board(first, board_id)
    check("the new board is in the cloud", both_synced(first, second, board_id), dump(boards(first)))
    # The cloud commits the next save of a board, and its answer is held
    # back: the app is killed while it waits for it.
    cloud.faults([{"path": SAVES, "action": "delay", "delayMs": 120000, "after": True}])
    text = "Sent just before the kill"
    check("a note is added on the first app", type_note(first, board_id, text))
    held = wait(lambda: cloud.elements(board_id), lambda rows: any(text in json.dumps(r) for r in rows), 60)
    if not check("the cloud holds the note while its answer is held back", held, dump(cloud.elements(board_id))):
        return first
    entry = next((b for b in boards(first) if b["id"] == board_id), {})
    check("the app has not heard that the cloud took it", not entry.get("synced"), dump(entry))
    pid = app_pid(apps[0])
    if not check("the first app's process is found", pid is not None):
        return first
    os.kill(pid, signal.SIGKILL)
    cloud.faults([])

    first = webdriver.restart(apps[0])
    first.execute(WATCH_TOASTS_JS)
    check("after the restart the first app is still signed in",
          first.wait_for("return !!document.querySelector('[data-testid=\"user-avatar\"]')", timeout=30))
    cloud_version = lambda: next((r["sync_version"] for r in cloud.boards() if r["id"] == board_id), None)  # noqa: E731
    synced = wait(lambda: next((b for b in boards(first) if b["id"] == board_id), {}),
                  lambda b: b.get("synced") and b.get("syncVersion") == cloud_version(), 90)
    check("the restart's sync takes note that the cloud holds the board", synced, dump(boards(first)))
    check("the board still holds the note", [n.get("content") for n in notes(board(first, board_id))] == [text],
          dump(board(first, board_id)))
    check("the app holds no conflict copy", not copies_of(first, name), dump(boards(first)))
    check("the cloud holds no conflict copy", not [r for r in cloud.boards() if r["name"] == name + COPY],
          dump(cloud.boards()))
    check("the footer says synced, with no conflict", idle(first, 30), status(first))
    return first


def main():
    webdriver.ensure_display()
    email = f"conflicts-{os.getpid()}@example.com"
    # The fault rules of the backend are set through its test controls.
    with local_cloud.backend({"QUENZA_BACKEND_TEST_HOOKS": "1"}) as backend, \
            local_cloud.apps(2, backend.env) as apps:
        cloud = Cloud(backend, email)
        sessions = two_apps.sign_in_both(apps, email, prepare=lambda s: s.execute(WATCH_TOASTS_JS))
        if sessions:
            first, second = sessions
            webdriver.step("offline edits on both apps", offline_edits_conflict, first, second, cloud)
            webdriver.step("a board deleted on one app while the other edited it", deleted_while_edited,
                           first, second, cloud)
            webdriver.step("killed after the cloud took the board", killed_after_the_cloud_took_it,
                           apps, first, second, cloud)
    return webdriver.finish()


if __name__ == "__main__":
    raise SystemExit(main())
