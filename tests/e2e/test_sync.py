"""End-to-end test of sync between two computers: two Quenza processes on two
data folders, signed in to one account on the local backend, each driven
through its own WebKitWebDriver.

A board made on A, with notes, a picture and a connector, and the boards
reordered, appears on B after a sync. Three boards edited on both sides end
in three conflicts on B, settled in B's conflict dialog with Keep Local,
Keep Cloud and Keep Both: both sides then agree on each board, and Keep
Both leaves B's own version beside it as the conflict copy. A board
deleted on A goes from B (auto-delete on). Syncs are started with the
footer's sync button, as a user would.

    python3 test_sync.py --app <path to quenza>
"""
import json
import os
import time

import local_cloud
import webdriver
from webdriver import check
from test_accounts import sign_in_through_dialog, shown
from test_board_tree import DRAG_JS, row_id

INVOKE_JS = """
window.__QUENZA__.invoke(arguments[0], arguments[1]).then(v => done({value: v === undefined ? null : v}),
  e => done({error: String(e)}));
"""
# A raw-body command: the bytes go as the body, the headers beside them.
SAVE_IMAGE_JS = """
const [id, b64] = arguments;
const bytes = Uint8Array.from(atob(b64), c => c.charCodeAt(0));
window.__QUENZA__.invoke('save_image', bytes, {headers: {'x-image-id': id, 'x-image-format': 'original',
  'x-background-conversion': 'false'}}).then(v => done({value: v}), e => done({error: String(e)}));
"""
STATUS_JS = """
const b = document.querySelector('[data-testid="sync-status-button"]');
return b ? {status: b.getAttribute('data-status'), text: b.textContent, error: b.getAttribute('data-error')} : null;
"""
CYCLES_EXPR = "document.querySelector('[data-testid=\"sync-status-button\"]').getAttribute('data-sync-cycles')"
CYCLES_JS = f"return {CYCLES_EXPR};"
NOT_BUILT = "is not available yet"


def invoke(s, command, args=None):
    return s.execute_async(INVOKE_JS, command, args or {})


def value(s, command, args=None):
    answer = invoke(s, command, args)
    if "error" in answer:
        raise RuntimeError(f"{command}: {answer['error']}")
    return answer["value"]


def boards(s):
    return {b["name"]: b for b in value(s, "list_boards")}


def open_board(s, board_id):
    s.execute(f"document.querySelector('[data-testid=\"board-item-{board_id}\"]').click()")
    s.wait_for("return !!document.querySelector('[data-testid=\"sync-status-button\"]')", timeout=20)


def wait_status(s, wanted, timeout=60):
    """Waits until the sync button shows one of `wanted` and no sync runs; answers what it shows."""
    end = time.monotonic() + timeout
    seen = None
    while time.monotonic() < end:
        seen = s.execute(STATUS_JS)
        if seen and seen["status"] in wanted:
            return seen
        time.sleep(0.2)
    return seen


def sync_by_hand(s, what):
    """Presses the footer's sync button and waits for that sync to end; answers the button's state."""
    before = wait_status(s, ("idle", "pending", "error"))
    cycles = int(s.execute(CYCLES_JS))
    s.execute("document.querySelector('[data-testid=\"sync-status-button\"]').click()")
    s.wait_for(f"return Number({CYCLES_EXPR}) > {cycles}", timeout=120)
    after = wait_status(s, ("idle", "pending", "conflict", "error"), timeout=120)
    check(f"{what}: the sync ends without an error", after and after["status"] != "error",
          json.dumps({"before": before, "after": after}))
    return after


def write_board(s, board_id, change):
    """Rewrites a board file that is not open in the editor, as a save would."""
    data = value(s, "get_board", {"boardId": board_id})
    change(data)
    value(s, "save_board", {"boardData": data})


def note(note_id, x, content):
    return {"id": note_id, "type": "note", "x": x, "y": 0, "width": 200, "height": 150, "rotation": 0,
            "zIndex": 1, "title": "", "content": content}


def contents(data):
    return sorted(e.get("content", "") for e in data["elements"] if e["type"] == "note")


def wait_board_on(s, name, test, what, timeout=30):
    end = time.monotonic() + timeout
    data = None
    while time.monotonic() < end:
        listed = boards(s).get(name)
        if listed:
            data = value(s, "get_board", {"boardId": listed["id"]})
            if test(data):
                check(what, True)
                return data
        time.sleep(0.5)
    check(what, False, json.dumps(data)[:600] if data else f"no board {name!r}")
    return data


def commands_missing(s):
    for command, args in (("sync_all", {}), ("resolve_conflict", {"boardId": "x", "strategy": "none"})):
        answer = invoke(s, command, args)
        if NOT_BUILT in str(answer.get("error", "")):
            return command
    return None


def made_on_a_appears_on_b(a, b, work):
    open_board(a, webdriver.new_board(a, "Scratch"))
    trip = webdriver.new_board(a, "Trip")
    open_board(a, row_id(a, "Scratch"))

    png = webdriver.png_bytes(40, 30, lambda x, y: (200, 40, 40))
    import base64
    saved = a.execute_async(SAVE_IMAGE_JS, "sync-e2e-photo", base64.b64encode(png).decode())
    check("a picture is saved on A", "value" in saved, json.dumps(saved))
    photo = saved.get("value") or {}

    def fill(data):
        data["elements"] = [
            note("n1", 0, "first note"),
            note("n2", 400, "second note"),
            {"id": "c1", "type": "connector", "x": 200, "y": 75, "width": 200, "height": 1, "rotation": 0, "zIndex": 2,
             "startEndpoint": {"kind": "attached", "elementId": "n1", "anchor": "right-center"},
             "endEndpoint": {"kind": "attached", "elementId": "n2", "anchor": "left-center"}},
            {"id": "p1", "type": "image", "x": 0, "y": 300, "width": 40, "height": 30, "rotation": 0, "zIndex": 3,
             "src": photo.get("path", ""), "originalWidth": 40, "originalHeight": 30},
        ]
    write_board(a, trip, fill)
    # Trip goes above Scratch: a drop on the upper edge of its row.
    a.execute_async(DRAG_JS + "done(true);", trip, row_id(a, "Scratch"), 0.1)
    a.wait_for("""const names = Array.from(document.querySelectorAll('[data-testid^="board-name-"]')).map(e => e.textContent);
                  return names.indexOf('Trip') >= 0 && names.indexOf('Trip') < names.indexOf('Scratch');""", timeout=10)
    sync_by_hand(a, "A's first sync")

    sync_by_hand(b, "B's sync")
    data = wait_board_on(b, "Trip", lambda d: contents(d) == ["first note", "second note"],
                         "the board made on A is on B with its notes")
    if data:
        kinds = sorted(e["type"] for e in data["elements"])
        check("the connector and the picture came along", kinds == ["connector", "image", "note", "note"], kinds)
        connector = next((e for e in data["elements"] if e["type"] == "connector"), {})
        check("the connector still joins the two notes",
              (connector.get("startEndpoint", {}).get("elementId"), connector.get("endEndpoint", {}).get("elementId")) == ("n1", "n2"),
              json.dumps(connector))
        image = next((e for e in data["elements"] if e["type"] == "image"), {})
        loaded = invoke(b, "load_cloud_image", {"storagePath": image.get("src", "")}) if "/" in image.get("src", "") else {}
        check("the picture can be loaded on B", "value" in loaded or image.get("src", "").startswith("data:"),
              json.dumps({"src": image.get("src"), "load": str(loaded)[:200]}))
    order = [b2["name"] for b2 in sorted(value(b, "list_boards"), key=lambda x: x.get("sortKey") or "")]
    check("B has the order made on A", "Trip" in order and "Scratch" in order and order.index("Trip") < order.index("Scratch"), order)
    sync_by_hand(a, "A's sync after B's")
    check("the board made on B is on A", "Made on B" in boards(a), sorted(boards(a)))


def conflicts_settled_three_ways(a, b):
    names = {"keep_local": "Both Local", "keep_remote": "Both Cloud", "keep_both": "Both Kept"}
    for name in names.values():
        webdriver.new_board(a, name)
    open_board(a, row_id(a, "Scratch"))
    sync_by_hand(a, "A sends the three boards")
    sync_by_hand(b, "B takes the three boards")
    for name in names.values():
        wait_board_on(b, name, lambda d: True, f"B has {name}")
    for name in names.values():
        write_board(a, boards(a)[name]["id"], lambda d, n=name: d.__setitem__("elements", [note("k", 0, f"{n} from A")]))
    sync_by_hand(a, "A sends its edits")
    for name in names.values():
        write_board(b, boards(b)[name]["id"], lambda d, n=name: d.__setitem__("elements", [note("k", 0, f"{n} from B")]))
    after = sync_by_hand(b, "B syncs its own edits")
    check("B's sync ends in three conflicts", after and after["text"].strip() == "3 conflicts", json.dumps(after))

    b.execute("document.querySelector('[data-testid=\"sync-status-button\"]').click()")
    shown(b, "conflict-list")
    for strategy, name in names.items():
        b.execute(f"document.querySelector('[aria-label=\"Resolve conflict for {name}\"]').click()")
        shown(b, "conflict-resolver")
        b.execute(f"document.querySelector('[data-testid=\"resolve-{strategy}\"]').click()")
        gone = b.wait_for(f"return !document.querySelector('[aria-label=\"Resolve conflict for {name}\"]')", timeout=60)
        check(f"{strategy} settles the conflict of {name}", gone)
    state = wait_status(b, ("idle", "pending"))
    check("no conflict is left on B", state and state["status"] in ("idle", "pending"), json.dumps(state))

    wait_board_on(b, names["keep_remote"], lambda d: contents(d) == [f"{names['keep_remote']} from A"],
                  "Keep Cloud gives B the version from A")
    wait_board_on(b, names["keep_both"], lambda d: contents(d) == [f"{names['keep_both']} from A"],
                  "Keep Both keeps the cloud's version under the name")
    wait_board_on(b, f"{names['keep_both']} (Conflict Copy)", lambda d: contents(d) == [f"{names['keep_both']} from B"],
                  "Keep Both keeps B's version as the conflict copy")
    sync_by_hand(b, "B sends what it kept")
    sync_by_hand(a, "A takes the outcomes")
    for name in names.values():
        on_b = contents(value(b, "get_board", {"boardId": boards(b)[name]["id"]}))
        wait_board_on(a, name, lambda d, want=on_b: contents(d) == want, f"A and B agree on {name} after its resolution")


def deleted_on_a_goes_from_b(a, b):
    value(b, "set_auto_delete_orphaned_boards", {"enabled": True})
    check("B has the board before it is deleted on A", "Trip" in boards(b), sorted(boards(b)))
    doomed = boards(a)["Trip"]["id"]
    value(a, "delete_board", {"boardId": doomed})
    sync_by_hand(a, "A sends the deletion")
    sync_by_hand(b, "B takes the deletion")
    end = time.monotonic() + 30
    while "Trip" in boards(b) and time.monotonic() < end:
        time.sleep(0.5)
    check("the board deleted on A is gone from B", "Trip" not in boards(b), sorted(boards(b)))


def run(app_a, app_b, email, password, work):
    a = app_a.start(script_timeout_ms=120000)
    webdriver.wait_ready(a)
    missing = commands_missing(a)
    if missing:
        print(f"skip: this build has no `{missing}` yet, so there is nothing to sync")
        return
    try:
        check("A signs up in the dialog", sign_in_through_dialog(a, "signup", email, password))
        # B, a second computer with its own data folder, signs in to the same
        # account (each data folder keeps its own session in the keyring).
        b = app_b.start(script_timeout_ms=120000)
        webdriver.wait_ready(b)
        check("B is signed in to the same account", sign_in_through_dialog(b, "signin", email, password))
        status = value(b, "get_auth_status")
        check("B's session is the account's", status.get("email") == email, status)
        # A board of B's own keeps B's editor, and so its footer, open.
        webdriver.new_board(b, "Made on B")
        # The sign-in sync of each side has run before the tests sync by hand.
        wait_status(a, ("idle", "pending"))
        wait_status(b, ("idle", "pending"))
        webdriver.step("made on A appears on B", made_on_a_appears_on_b, a, b, work)
        webdriver.step("conflicts settled three ways", conflicts_settled_three_ways, a, b)
        webdriver.step("deleted on A goes from B", deleted_on_a_goes_from_b, a, b)
    finally:
        # The keyring is the test session's: later tests must start signed out.
        invoke(a, "sign_out")


def main():
    webdriver.ensure_display()
    app_path = webdriver.app_argument()
    # The run signs both apps out itself.
    with local_cloud.backend() as cloud, \
            local_cloud.apps(2, cloud.env, app_path, sign_out=None) as (app_a, app_b):
        work = os.path.join(cloud.folder, "work")
        os.makedirs(work, exist_ok=True)
        email = f"e2e-sync-{os.getpid()}@example.com"
        webdriver.step("run", run, app_a, app_b, email, "Quenza-E2E-sync1", work)
    return webdriver.finish()


if __name__ == "__main__":
    raise SystemExit(main())
