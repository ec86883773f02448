"""Start-up benchmark: exec to the first frame that shows the app's shell,
the real app beside its floor, in the same run.

The floor (`quenza_startup_floor`, bench/startup/) is a bare GTK 3 +
WebKitGTK program: one window, one webview, a tiny page from a custom
scheme. Both run with the same start-up trace script, which reports on
standard error, as epoch milliseconds, when the main window was mapped, when
the webview started loading, the page's navigation start, DOMContentLoaded,
when an element marked as the app shell (`[data-testid="app-shell"]`) first
stood in the document and the end of the frame that first drew it ("first
paint"); for the app also the end of the first frame with the sidebar's
board list. The native side adds when main() began and when the event loop
started. Exec is this script's clock just before it starts the program. The two are started in turns, round
after round, each on a data folder (and a cache folder) it has been started
on once before (the app's holding `--boards` boards), so both start warm. A
round starts the floor first and the app second, the next round the other
way round, so that neither always follows the other's shutdown; and each
start waits until every process of the one before (its web and network
processes too) has ended. The app runs as a user starts it: no WebDriver,
no automation.

Prints the median of each stage for both, the figure (the median over the
rounds of the app's first paint over the floor's of the same round) beside
the app's median over the floor's, and each round's pair. Figures only;
nothing here passes or fails.

    python3 startup_bench.py --app <quenza> --floor <quenza_startup_floor> [--rounds N] [--boards N]
    ninja -C <build folder> bench_startup      (the same, on the built app)
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import webdriver  # noqa: E402

STAGES = ["main", "main-loop", "window-mapped", "load-started", "navigation-start", "document-received", "dom-content-loaded", "shell-in-document",
          "first-paint", "sidebar-painted"]
# The app runs on to the first frame with the sidebar's board list, which the
# floor does not have.
APP_DONE = "sidebar-painted"

CREATE_JS = """
const [count] = arguments;
(async () => {
  for (let i = 0; i < count; i++) await window.__QUENZA__.invoke('create_board', {name: `Board ${i + 1}`});
  done((await window.__QUENZA__.invoke('list_boards', {})).length);
})().catch(e => done({error: String(e)}));
"""


def seed_app_folder(app_path, data_home, boards):
    """Starts the app once under WebDriver on `data_home` and makes `boards` boards there."""
    app = webdriver.App(app_path, extra_env={"XDG_DATA_HOME": data_home})
    try:
        s = app.start(script_timeout_ms=120000)
        s.wait_for("return !!document.querySelector('[data-testid=\"app-shell\"]')", timeout=30)
        made = s.execute_async(CREATE_JS, boards, timeout=120)
        if isinstance(made, dict):
            raise RuntimeError(f"could not make the boards: {made['error']}")
        if made < boards:
            raise RuntimeError(f"the folder holds {made} boards, not {boards}")
    finally:
        app.stop()


def descendants(pid):
    """The processes below `pid` (WebKit's web and network processes, say)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                # The name is in parentheses and may hold spaces; the parent follows the state.
                parent = int(f.read().rpartition(")")[2].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rpartition(")")[2].split()[0] != "Z"
    except OSError:
        return False


def wait_until_ended(pids, timeout=15.0):
    """Waits until none of `pids` runs: a program's web process may outlive it by
    tens of milliseconds, and would share the machine with the next start."""
    end = time.monotonic() + timeout
    while any(running(pid) for pid in pids) and time.monotonic() < end:
        time.sleep(0.005)


def launch(program, data_home, until="first-paint", timeout=60.0):
    """Starts `program`, answers {stage: ms after exec} once it has reported `until`;
    ends it and waits until all its processes have ended."""
    env = dict(os.environ)
    env["XDG_DATA_HOME"] = data_home
    # Each program's webview cache in its own folder beside its data, not in
    # the user's: both start on what their earlier starts here left.
    env["XDG_CACHE_HOME"] = os.path.join(data_home, "cache")
    env["NO_AT_BRIDGE"] = "1"
    env["QUENZA_STARTUP_TRACE"] = "1"
    env.setdefault("WEBKIT_DISABLE_DMABUF_RENDERER", "1")
    env.pop("QUENZA_TEST_HOOKS", None)
    exec_ms = time.time() * 1000.0
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True, bufsize=1)
    stages = {}
    other = []
    end = time.monotonic() + timeout
    try:
        for line in proc.stderr:
            if line.startswith("quenza-startup: "):
                name, _, value = line[len("quenza-startup: "):].strip().partition(" ")
                stages.setdefault(name, float(value) - exec_ms)
                if name == until:
                    break
            else:
                other.append(line)
            if time.monotonic() > end:
                break
    finally:
        below = descendants(proc.pid)
        proc.terminate()
        try:
            proc.wait(15)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        wait_until_ended(below)
    if until not in stages:
        raise RuntimeError(f"{os.path.basename(program)} reported no {until}; it said:\n" + "".join(other[-20:]))
    return stages


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--boards", type=int, default=20)
    args = parser.parse_args()
    if os.environ.get("QUENZA_BENCH_QUICK") == "1":
        args.rounds, args.boards = 1, 2
    webdriver.ensure_display()

    app_home = tempfile.mkdtemp(prefix="quenza-startup-app-")
    floor_home = tempfile.mkdtemp(prefix="quenza-startup-floor-")
    try:
        seed_app_folder(args.app, app_home, args.boards)
        # One start of each not counted: the first start on a folder makes
        # the webview's own files, and the pages of both programs come into
        # the file cache.
        launch(args.floor, floor_home)
        launch(args.app, app_home, until=APP_DONE)
        floor, app = [], []
        for round_index in range(args.rounds):
            if round_index % 2 == 0:
                floor.append(launch(args.floor, floor_home))
                app.append(launch(args.app, app_home, until=APP_DONE))
            else:
                app.append(launch(args.app, app_home, until=APP_DONE))
                floor.append(launch(args.floor, floor_home))
    finally:
        shutil.rmtree(app_home, ignore_errors=True)
        shutil.rmtree(floor_home, ignore_errors=True)

    def median(runs, stage):
        values = [r[stage] for r in runs if stage in r]
        return statistics.median(values) if values else float("nan")

    def cell(runs, stage):
        value = median(runs, stage)
        return "-" if value != value else f"{value:.0f}"

    print(f"start-up, exec to each stage (ms, medians of {args.rounds} alternating rounds; "
          f"the app on a folder of {args.boards} boards; load {os.getloadavg()[0]:.1f}):")
    print(f"  {'stage':<20} {'app':>8} {'floor':>8}")
    for stage in STAGES:
        print(f"  {stage:<20} {cell(app, stage):>8} {cell(floor, stage):>8}")
    a, f = median(app, "first-paint"), median(floor, "first-paint")
    paired = statistics.median(x["first-paint"] / y["first-paint"] for x, y in zip(app, floor))
    print(f"first paint: app {a:.0f} ms, floor {f:.0f} ms, app / floor {paired:.2f} "
          f"(median of the rounds' ratios; of the medians {a / f:.2f})")
    print("  rounds (app / floor): " +
          ", ".join(f"{x['first-paint']:.0f} / {y['first-paint']:.0f}" for x, y in zip(app, floor)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
