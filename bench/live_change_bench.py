"""Benchmark: a change saved on one app is visible on another app signed in to
the same account, through the push, the realtime notice, the single-board
pull and the redraw. Two real apps on the local backend; the first saves a
new note on a board the second has open, then pushes it as the page's sync
does; the delay runs from the save's answer to the second app's first canvas
frame that draws the note. A third client (the official Supabase client)
on the board's element changes times the notice.

    python3 live_change_bench.py --app <path to quenza> [--changes 20]

Prints the figures; asserts nothing about them.
"""
import argparse
import json
import os
import queue
import re
import subprocess
import sys
import threading
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, "..", "tests", "e2e")
sys.path.insert(0, E2E)
import two_apps  # noqa: E402
import webdriver  # noqa: E402
from test_canvas import actions, canvas_rect, keys, move, pointer, to_screen  # noqa: E402
from two_apps import PASSWORD, board, notes, push, pushed  # noqa: E402
from webdriver import check  # noqa: E402

SAVE_JS = """
const [boardId, element] = arguments;
window.__QUENZA__.invoke('get_board', {boardId})
  .then(d => window.__QUENZA__.invoke('save_board', {boardData: {...d, elements: [...d.elements, element]}}))
  .then(() => done({at: Date.now()}), e => done({error: String(e)}));
"""


class Listener:
    def __init__(self, url, key, email, board_id):
        self.proc = subprocess.Popen(["node", os.path.join(E2E, "change_listener.cjs"), url, key, email, PASSWORD,
                                      board_id], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            try:
                self.lines.put(json.loads(line))
            except ValueError:
                pass

    def wait(self, predicate, timeout=20):
        end = time.monotonic() + timeout
        while True:
            for m in self.seen:
                if predicate(m):
                    return m
            try:
                self.seen.append(self.lines.get(timeout=max(0.01, end - time.monotonic())))
            except queue.Empty:
                return None

    def stop(self):
        try:
            self.proc.stdin.close()
            self.proc.wait(10)
        except Exception:
            self.proc.kill()


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, max(0, int(round(p * len(values))) - 1))]


def summary(name, values):
    return (f"{name}: median {percentile(values, 0.5):.0f} ms, p95 {percentile(values, 0.95):.0f} ms, "
            f"max {max(values):.0f} ms")


# The app refuses a push while a sync of its own holds the board (its
# automatic full sync comes a few seconds after sign-in); the page then asks
# again after half a second, up to 20 times (cloudsync/syncRuns.ts), and so
# does the bench: the wait counts in the figure, as it would for a user.
BUSY_RETRY_S = 0.5
BUSY_ATTEMPTS = 20
BUSY_TEXT = re.compile(r"already being synced|sync already in progress", re.I)


def push_when_free(s, board_id):
    """The push as the page runs it; answers its result and how many times
    it was refused as busy before it ran."""
    for attempt in range(BUSY_ATTEMPTS):
        answer = push(s, board_id)
        if not BUSY_TEXT.search(answer.get("error", "")) or attempt == BUSY_ATTEMPTS - 1:
            return answer, attempt
        time.sleep(BUSY_RETRY_S)


def bench(first, second, changes, env, email):
    for s in (first, second):
        two_apps.live(s)
    board_id = webdriver.new_board(first, "Bench live board")
    parked = webdriver.new_board(first, "Bench parked board")
    # One note typed on the first app gives the record the later changes copy.
    two_apps.open_board(first, board_id)
    rect = canvas_rect(first)
    actions(first, pointer(move(*to_screen(rect, -150, -24))))
    actions(first, keys("n"))
    time.sleep(1)
    template = notes(board(first, board_id))
    if not check("a note to copy is on the board", template):
        return
    template = template[0]
    # The first app leaves the board, so its saves below are the only writer.
    two_apps.open_board(first, parked)
    check("the board is pushed", pushed(push(first, board_id)))
    check("the second app has the board", two_apps.sidebar_has(second, board_id, timeout=20))
    two_apps.open_board(second, board_id)
    listener = Listener(env["QUENZA_SUPABASE_URL"], env["QUENZA_SUPABASE_ANON_KEY"], email, board_id)
    try:
        check("the listener joins the board's changes",
              listener.wait(lambda m: m["event"] == "status" and m["status"] == "SUBSCRIBED"))
        totals, pushes, notices, applies = [], [], [], []
        waited = 0
        for i in range(changes):
            element = dict(template, id=str(uuid.uuid4()), x=template["x"] + 20 * (i + 1),
                           y=template["y"] + 10 * (i + 1), content=f"Change {i + 1}")
            count = 2 + i
            saved = first.execute_async(SAVE_JS, board_id, element)
            if "at" not in saved:
                check(f"change {i + 1} is saved", False, saved)
                break
            answer, waits = push_when_free(first, board_id)
            waited += waits
            if not pushed(answer):
                check(f"change {i + 1} is pushed", False, two_apps.dump(answer))
                break
            notice = listener.wait(lambda m: m["event"] == "change" and m["id"] == element["id"])
            drawn = None
            end = time.monotonic() + 15
            while drawn is None and time.monotonic() < end:
                drawn = two_apps.frame_showing(second, count, saved["at"])
                time.sleep(0.02)
            if drawn is None:
                check(f"change {i + 1} shows on the second app", False)
                break
            totals.append(drawn - saved["at"])
            pushes.append(answer["at"] - saved["at"])
            if notice:
                notices.append(notice["at"] - saved["at"])
                applies.append(drawn - notice["at"])
            print(f"change {i + 1}: visible after {drawn - saved['at']:.0f} ms (push answered at "
                  f"{answer['at'] - saved['at']} ms, notice at "
                  f"{(notice['at'] - saved['at']) if notice else '-'} ms)")
            time.sleep(0.5)
        if totals:
            print(f"figure: saved on one app → drawn on the other, {len(totals)} changes: "
                  + summary("total", totals))
            print("  share, " + summary("save → push answered", pushes)
                  + (f" ({waited} refusals while the app's own sync ran, asked again)" if waited else ""))
            if notices:
                print("  share, " + summary("save → notice at a third client", notices))
                print("  share, " + summary("notice → drawn (page's 250 + 40 ms coalescing, the pull, the redraw)",
                                            applies))
    finally:
        listener.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--changes", type=int, default=20)
    args = parser.parse_args()
    email_holder = {}

    def body(first, second):
        bench(first, second, args.changes, email_holder["env"], email_holder["email"])

    return two_apps.run_two(body, args.app, on_start=email_holder)


if __name__ == "__main__":
    raise SystemExit(main())
