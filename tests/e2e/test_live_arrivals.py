"""End-to-end test of what the cloud brings to a "Live" app, with two real
apps signed in to one account on the local backend, each with its own data
folder, in the order a user meets it:

1. A picture pasted (Ctrl+V, a PNG on the X clipboard) into an empty board on
   the first app reaches the second app's open board with its file, byte for
   byte, without anyone pulling.
2. While the backend is stopped, the first app adds a note, renames a board,
   deletes one and pastes a picture, and is killed with -9 and restarted; the
   second app's footer does not claim "Synced" for the outage; once the
   backend is back on the same port and data folder and the first app's queue
   has drained, the second app has all four changes without a click.
3. A board that another account shares with the user arrives in the second
   app's sidebar while it is Live, and leaves it when the share is taken back.

    python3 test_live_arrivals.py --app <path to quenza>
"""
import hashlib
import os
import shutil
import signal
import time

import local_cloud
import two_apps
import webdriver
from local_cloud import rest
from test_images import on_clipboard, paste_on_canvas, write_png
from test_offline import app_pid, delete, queue_file, rename, type_note
from two_apps import PASSWORD, board, dump, push, pushed
from webdriver import check, invoke, wait

STATUS_JS = """
const b = document.querySelector('[data-testid="sync-status-button"]');
return b ? {status: b.dataset.status, text: b.textContent} : null;
"""
ORPHAN_JS = """
const row = document.querySelector(`[data-testid="board-item-${arguments[0]}"]`);
return !row || !!row.querySelector('[aria-label="This board was deleted from the cloud"]');
"""
NOTE = "Typed while the cloud was away"
RENAMED = "Renamed while away"
# Seconds a change may take to arrive while Live; the periodic pull a Live app
# stands down would take 60.
ARRIVES = 30


def images_dir(app):
    """The signed-in account's images folder in the app's data folder."""
    for root, dirs, _files in os.walk(app.data_home):
        if os.path.basename(root) != "users":
            continue
        for user in dirs:
            return os.path.join(root, user, "images")
    return None


def digest(path):
    try:
        with open(path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()
    except OSError:
        return None


def pictures(data):
    return [e for e in (data or {}).get("elements", []) if e.get("type") == "image"]


def last_segment(src):
    return src.rsplit("/", 1)[-1]


def paste(s, board_id, png):
    """Ctrl+V on the open board with `png` on the X clipboard; answers the board once it holds a picture more."""
    before = len(pictures(board(s, board_id)))
    with on_clipboard(png):
        paste_on_canvas(s)
        return wait(lambda: board(s, board_id), lambda d: len(pictures(d)) == before + 1, 15)


def picture_arrives(first_app, second_app, second, board_id, what, timeout=ARRIVES):
    """Waits until the second app's board names the first's cloud pictures and holds their files, byte-equal."""
    def state():
        mine = sorted(p.get("src", "") for p in pictures(board(first_app.session, board_id)))
        theirs = sorted(p.get("src", "") for p in pictures(board(second, board_id)))
        held = images_dir(second_app)
        files = {src: digest(os.path.join(held, last_segment(src))) if held else None for src in theirs}
        return {"first": mine, "second": theirs, "files": files}
    got = wait(state, lambda st: st["first"] and all("/" in src for src in st["first"])
               and st["second"] == st["first"] and all(st["files"].values()), timeout)
    if not check(f"{what}: the second app's board names the first's pictures and holds their files",
                 got, dump(state())):
        return False
    ours = images_dir(first_app)
    mine = {digest(os.path.join(ours, name)) for name in os.listdir(ours)} if ours and os.path.isdir(ours) else set()
    return check(f"{what}: each picture is byte-equal to a file of the first app",
                 all(d in mine for d in got["files"].values()), dump(got))


def pasted_picture(first, first_app, second, second_app, work):
    board_id = webdriver.new_board(first, "Pasted into")
    if not check("the empty board is pushed", pushed(push(first, board_id))):
        return
    if not check("the empty board shows on the second app", two_apps.sidebar_has(second, board_id, timeout=ARRIVES)):
        return
    two_apps.open_board(second, board_id)
    two_apps.open_board(first, board_id)
    png = os.path.join(work, "paste.png")
    write_png(png, 120, 80, (200, 60, 90))
    if not check("Ctrl+V pastes the picture on the first app", paste(first, board_id, png)):
        return
    # The automatic sync 5 s after the save takes the picture and the element to the cloud.
    picture_arrives(first_app, second_app, second, board_id, "a picture pasted into an empty board",
                    timeout=ARRIVES + 15)


def outage(first, first_app, second, second_app, cloud, work, email):
    ids = {name: webdriver.new_board(first, name) for name in ("Noted", "Named", "Doomed")}
    for board_id in ids.values():
        check("a board for the outage is pushed", pushed(push(first, board_id)))
    check("the second app has the three boards",
          all(two_apps.sidebar_has(second, b, timeout=ARRIVES) for b in ids.values()))
    check("the second app is live and synced before the backend stops",
          two_apps.live(second) and wait(lambda: second.execute(STATUS_JS), lambda st: st and st["status"] == "idle",
                                         45), second.execute(STATUS_JS))

    cloud.stop()
    # Cut off, the second app asks the cloud and says what it got: not "Synced".
    unsure = wait(lambda: second.execute(STATUS_JS), lambda st: st and st["status"] != "idle", 20)
    check("while the backend is down the second app's footer does not say Synced", unsure, second.execute(STATUS_JS))

    two_apps.open_board(first, ids["Noted"])
    check("a note is typed with the backend down", type_note(first, ids["Noted"], NOTE))
    png = os.path.join(work, "away.png")
    write_png(png, 120, 80, (30, 160, 70))
    check("a picture is pasted with the backend down", paste(first, ids["Noted"], png))
    rename(first, ids["Named"], RENAMED)
    delete(first, ids["Doomed"], "Doomed")
    def queued_ops():
        return [(op["operationType"], op["boardId"]) for op in (queue_file(first_app) or {}).get("operations", [])]
    wanted = {("update_board", ids["Named"]), ("delete_board", ids["Doomed"])}
    queued = wait(queued_ops, lambda ops: wanted <= set(ops) and any(b == ids["Noted"] for _, b in ops), 45)
    check("the first app queues the changes", queued, dump(queued_ops()))
    pid = app_pid(first_app)
    if not check("the first app's process is found", pid is not None):
        return
    os.kill(pid, signal.SIGKILL)
    time.sleep(1)
    first = webdriver.restart(first_app)
    check("the first app is still signed in after the restart",
          first.wait_for("return !!document.querySelector('[data-testid=\"user-avatar\"]')", timeout=30))

    cloud.restart()
    drained = wait(lambda: queue_file(first_app), lambda q: q is not None and not q["operations"], 120)
    check("once the backend is back the first app's queue drains into the cloud", drained,
          dump(queue_file(first_app)))
    check("the second app is live again", two_apps.live(second, timeout=60), second.execute(STATUS_JS))
    url, key = cloud.url, cloud.key
    token = rest(url, key, "/auth/v1/token?grant_type=password", body={"email": email, "password": PASSWORD})
    rows = rest(url, key, f"/rest/v1/boards?select=id,name,deleted_at&id=in.({','.join(ids.values())})",
                token["access_token"])
    print("cloud rows after the drain:", dump(rows))

    # Nobody clicks anything on the second app.
    noted = wait(lambda: board(second, ids["Noted"]),
                 lambda d: NOTE in [n.get("content") for n in two_apps.notes(d)], ARRIVES)
    check("the note typed during the outage reaches the second app", noted, dump(board(second, ids["Noted"])))
    names = lambda: {b["id"]: b["name"] for b in invoke(second, "list_boards")}  # noqa: E731
    check("the rename reaches the second app", wait(names, lambda n: n.get(ids["Named"]) == RENAMED, ARRIVES),
          dump(names()))
    check("the deletion reaches the second app's board list",
          wait(lambda: second.execute(ORPHAN_JS, ids["Doomed"]), bool, ARRIVES))
    first_app.session = first
    picture_arrives(first_app, second_app, second, ids["Noted"], "a picture pasted during the outage")
    check("the second app's footer ends Synced",
          wait(lambda: second.execute(STATUS_JS), lambda st: st and st["status"] == "idle", ARRIVES),
          second.execute(STATUS_JS))


def shared_board(second, env, email):
    url, key = env["QUENZA_SUPABASE_URL"], env["QUENZA_SUPABASE_ANON_KEY"]
    owner_email = f"sharer-{os.getpid()}@example.com"
    rest(url, key, "/auth/v1/signup", body={"email": owner_email, "password": PASSWORD})
    owner = rest(url, key, "/auth/v1/token?grant_type=password", body={"email": owner_email, "password": PASSWORD})
    board_id = f"shared-{os.getpid()}"
    rest(url, key, "/rest/v1/boards", owner["access_token"],
         {"id": board_id, "name": "From a friend", "user_id": owner["user"]["id"]})
    check("the second app is live", two_apps.live(second))
    made = rest(url, key, "/functions/v1/manage-board-shares", owner["access_token"],
                {"action": "create", "board_id": board_id, "email": email, "access_level": "view"})
    if not check("the other account shares its board with the user", made and made.get("success"), made):
        return
    listed = lambda: [b.get("id") for b in invoke(second, "list_boards") or []]  # noqa: E731
    check("the shared board arrives on the Live app's computer", wait(listed, lambda ids: board_id in ids, ARRIVES),
          dump(listed()))
    row = f"return !!document.querySelector('[data-testid=\"shared-board-{board_id}\"]')"
    check("it is listed under Shared with me", wait(lambda: second.execute(row), bool, ARRIVES))

    rest(url, key, "/functions/v1/manage-board-shares", owner["access_token"],
         {"action": "delete", "share_id": made["data"]["id"]})
    check("the board leaves the Live app's computer when the share is taken back",
          wait(listed, lambda ids: board_id not in ids, ARRIVES), dump(listed()))
    check("and leaves Shared with me", wait(lambda: not second.execute(row), bool, ARRIVES))


def main():
    app_path = webdriver.app_argument()
    webdriver.ensure_display()
    if not shutil.which("xclip"):
        print("FAIL xclip is missing: run scripts/setup.sh")
        return 1
    email = f"arrivals-{os.getpid()}@example.com"
    with local_cloud.backend() as cloud, local_cloud.apps(2, cloud.env, app_path) as apps:
        work = os.path.join(cloud.folder, "work")
        os.makedirs(work, exist_ok=True)
        sessions = two_apps.sign_in_both(apps, email)
        if sessions:
            first, second = sessions
            for s, which in ((first, "first"), (second, "second")):
                check(f"the {which} app is live", two_apps.live(s))
            webdriver.step("pasted picture", pasted_picture, first, apps[0], second, apps[1], work)
            webdriver.step("outage", outage, apps[0].session, apps[0], second, apps[1], cloud, work, email)
            webdriver.step("shared board", shared_board, second, cloud.env, email)
    return webdriver.finish()


if __name__ == "__main__":
    raise SystemExit(main())
