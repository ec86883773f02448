"""End-to-end test of one instance per data folder, with real processes: a
second start on the folder of a running app hands over to it and ends
without touching the folder; an app on another data folder runs beside it;
and after the running app is killed with SIGKILL, the next start runs and
removes the temporary files that the killed app's writes left behind.

    python3 test_single_instance.py --app <path to quenza>
"""
import os
import signal
import subprocess
import sys
import time

import webdriver

from webdriver import check

BOARDS_JS = """
window.__QUENZA__.invoke('list_boards').then(b => done(b.map(x => x.name)), e => done({error: String(e)}));
"""


def app_env(app):
    return dict(os.environ, XDG_DATA_HOME=app.data_home, NO_AT_BRIDGE="1", WEBKIT_DISABLE_DMABUF_RENDERER="1")


def app_pids(app):
    """The processes of the app under test that use `app`'s data folder."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") != app.app_path:
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if f"XDG_DATA_HOME={app.data_home}".encode() in env:
            pids.append(int(entry))
    return pids


def driver_output(app):
    with open(os.path.join(app.data_home, "driver.log"), "rb") as f:
        return f.read().decode(errors="replace")


def second_start_hands_over(app, s):
    webdriver.wait_ready(s)
    webdriver.new_board(s, "Kept")
    before = s.execute_async(BOARDS_JS)
    started = time.monotonic()
    second = subprocess.Popen([app.app_path], env=app_env(app), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        out, _ = second.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        second.kill()
        out, _ = second.communicate()
        check("a second start on the same data folder ends by itself", False, "it was still running after 30 s")
        return
    text = out.decode(errors="replace")
    check("a second start on the same data folder ends with status 0", second.returncode == 0, text)
    check("and says that Quenza already runs there", "already running with this data folder" in text, text)
    check("and opened no window of its own (it never got as far as the shell)", "Main window placement" not in text, text)
    print(f"     the second start ended after {time.monotonic() - started:.2f} s")
    deadline = time.monotonic() + 10
    while "started again with this data folder" not in driver_output(app) and time.monotonic() < deadline:
        time.sleep(0.1)
    check("the running app was asked to show its window",
          "started again with this data folder" in driver_output(app))
    check("the running app goes on answering, with its boards as they were",
          s.execute_async(BOARDS_JS) == before, before)
    return before


def another_folder_runs_beside(app_path):
    other = webdriver.App(app_path)
    try:
        s = other.start()
        check("an app on another data folder starts while the first runs", webdriver.wait_ready(s))
        check("and works there", isinstance(s.execute_async(BOARDS_JS), list))
    finally:
        other.stop()


def killed_app_does_not_block(app, boards):
    pids = app_pids(app)
    check("the running app's process is found", len(pids) == 1, pids)
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
    deadline = time.monotonic() + 10
    while app_pids(app) and time.monotonic() < deadline:
        time.sleep(0.05)
    lock = os.path.join(app.data_home, "com.quenza.desktop", "quenza.lock")
    check("the killed app left its lock file behind", os.path.exists(lock))
    # What writes cut short by a kill leave: temporary files named after the
    # writing process. Those of the killed app go at the next start; one of a
    # process that still runs (this test) stays.
    root = os.path.join(app.data_home, "com.quenza.desktop")
    dead = pids[0] if pids else 999999
    stale = [os.path.join("local", f"boards.tmp.{dead}.3"),
             os.path.join("local", "boards", f"board-x.tmp.{dead}.4"),
             os.path.join("local", "images", f"p.tmp.{dead}.5")]
    live = os.path.join("local", "boards", f"board-y.tmp.{os.getpid()}.6")
    for name in stale + [live]:
        os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
        with open(os.path.join(root, name), "wb") as f:
            f.write(b"{\"half\": ")
    app.session.close()
    s = app.start()
    check("the next start on that folder runs", webdriver.wait_ready(s))
    names = s.execute_async(BOARDS_JS)
    check("and shows the boards the killed app saved", "Kept" in names and names == boards, [names, boards])
    left = [name for name in stale if os.path.exists(os.path.join(root, name))]
    check("the killed app's temporary files are gone", not left, left)
    check("a temporary file of a running process is kept", os.path.exists(os.path.join(root, live)))


def sessions(app):
    s = app.start()
    boards = webdriver.step("second_start_hands_over", second_start_hands_over, app, s)
    webdriver.step("another_folder_runs_beside", another_folder_runs_beside, app.app_path)
    webdriver.step("killed_app_does_not_block", killed_app_does_not_block, app, boards or ["Kept"])


def main():
    return webdriver.run_app(sessions)


if __name__ == "__main__":
    sys.exit(main())
