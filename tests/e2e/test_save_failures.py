"""End-to-end test of saves that fail and files that cannot be read, in the
real app with its boards on a small tmpfs of their own:

- an SVG declaring a width of 1,000,000,000 is dropped on a board: its
  element stays within what a save takes, so a note added afterwards is
  saved and is still there after a restart;
- the disk fills up: a new note stays on screen with a lasting notice that
  the board is not saved and why; the board file keeps what it had; opening
  another board or closing the window asks first, and the user can stay;
  once space is freed the retry writes the note, and it survives a restart;
- a damaged board file, then a damaged boards.json: the app says why, that
  nothing was changed and where the file is, and leaves both files as they were.

Needs root (it mounts a tmpfs).

    python3 test_save_failures.py --app <path to quenza>
"""
import json
import os
import shutil
import subprocess
import sys
import time
import traceback

import webdriver
from webdriver import check, failures, new_board
from test_canvas import actions, canvas_rect, keys, move, pointer, to_screen
from test_elements import of_type, open_board, wait_board
from test_images import desktop_drop, xdnd_drop_tool
import test_images

WM_CLOSE = None
MAX_COORDINATE = 200000
MAX_SIZE = 10000

HUGE_SVG = ('<svg xmlns="http://www.w3.org/2000/svg" width="1000000000" height="150">'
            '<rect width="100%" height="100%" fill="#c83c28"/></svg>')


def text_shown(s, words):
    return s.execute("return document.body.textContent.includes(arguments[0])", words)


def huge_svg(s, board_id, work):
    open_board(s, board_id)
    svg = os.path.join(work, "huge.svg")
    with open(svg, "w") as f:
        f.write(HUGE_SVG)
    desktop_drop(s, [svg])
    data = wait_board(s, board_id, lambda d: len(of_type(d, "image")) == 1,
                      "an SVG declaring a width of 1,000,000,000 is imported and saved", timeout=20)
    if data:
        img = of_type(data, "image")[0]
        check("the SVG's element lies within the limits a save takes",
              abs(img["x"]) <= MAX_COORDINATE and abs(img["y"]) <= MAX_COORDINATE
              and 0 < img["width"] <= MAX_SIZE and 0 < img["height"] <= MAX_SIZE, json.dumps(img)[:300])
    rect = canvas_rect(s)
    actions(s, pointer(move(*to_screen(rect, -200, 120))))
    actions(s, keys("n"))
    wait_board(s, board_id, lambda d: len(of_type(d, "note")) == 1 and len(of_type(d, "image")) == 1,
               "a note added after the SVG is saved with it", timeout=10)
    check("no notice says the board is not saved",
          not s.execute("return !!document.querySelector('[data-testid=\"save-problem-banner\"]')"))


def fill_disk(root):
    """Fills the tmpfs under `root`, to its last block; answers the filler's path."""
    filler = os.path.join(root, "filler.bin")
    fd = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
    try:
        for size in (1 << 20, 1 << 12, 1):
            while True:
                try:
                    if os.write(fd, b"\0" * size) < size:
                        break
                except OSError:
                    break
    finally:
        os.close(fd)
    return filler


def full_disk(s, boards, root):
    board_id = boards["full"]
    open_board(s, board_id)
    rect = canvas_rect(s)
    actions(s, pointer(move(*to_screen(rect, -250, -150))))
    actions(s, keys("n"))
    if not wait_board(s, board_id, lambda d: len(of_type(d, "note")) == 1, "the first note is saved"):
        return
    file_path = os.path.join(root, "boards", f"board-{board_id}.json")
    with open(file_path, "rb") as f:
        before = f.read()

    filler = fill_disk(root)
    try:
        actions(s, pointer(move(*to_screen(rect, 150, 100))))
        actions(s, keys("n"))
        shown = s.wait_for("return !!document.querySelector('[data-testid=\"save-problem-banner\"]')", timeout=15)
        check("a save that fails on a full disk shows a lasting notice", shown)
        if shown:
            reason = s.execute("return document.querySelector('[data-testid=\"save-problem-reason\"]').textContent")
            check("the notice gives the native reason: no space left", "space" in reason.lower(), reason)
            title = s.execute("return document.querySelector('[data-testid=\"save-problem-title\"]').textContent")
            check("the notice names the board that is not saved", "Full disk" in title, title)
            check("the native reason names the board, not a temporary file",
                  "\u201cFull disk\u201d" in reason and ".tmp." not in reason, reason)
            banner = s.execute("return document.querySelector('[data-testid=\"save-problem-banner\"]').textContent")
            check("the notice says the disk is full, which the failure's code tells it", "disk is full" in banner, banner)
        with open(file_path, "rb") as f:
            check("the board file keeps what it held", f.read() == before)
        time.sleep(3)
        check("the notice is still there after a retry failed too",
              s.execute("return !!document.querySelector('[data-testid=\"save-problem-banner\"]')"))

        # Opening another board asks first; staying keeps the board and its note.
        s.execute(f"document.querySelector('[data-testid=\"board-item-{boards['svg']}\"]').click()")
        asked = s.wait_for("return !!document.querySelector('[data-testid=\"unsaved-changes-dialog\"]')", timeout=10)
        check("opening another board with unsaved changes asks first", asked)
        if asked:
            s.execute("document.querySelector('[data-testid=\"unsaved-stay\"]').click()")
            time.sleep(0.5)
            check("staying keeps the board open",
                  "Full disk" in (s.execute("return document.querySelector('header').textContent") or ""))

        # Closing the window (as a window manager asks) asks too, and the window stays.
        subprocess.run([WM_CLOSE], check=True, timeout=30)
        asked = s.wait_for("return !!document.querySelector('[data-testid=\"unsaved-changes-dialog\"]')", timeout=10)
        check("closing the window with unsaved changes asks first", asked)
        if asked:
            s.execute("document.querySelector('[data-testid=\"unsaved-stay\"]').click()")
            time.sleep(0.5)
            check("staying keeps the window and the board",
                  "Full disk" in (s.execute("return document.querySelector('header').textContent") or ""))
    finally:
        os.remove(filler)

    # With space again, the retry writes the note without anything done by the user.
    gone = s.wait_for("return !document.querySelector('[data-testid=\"save-problem-banner\"]')", timeout=45)
    check("once space is freed a retry saves the board and the notice goes", gone)
    wait_board(s, board_id, lambda d: len(of_type(d, "note")) == 2, "the note made on the full disk is in the board file")


def after_restart(s, boards):
    webdriver.wait_ready(s)
    wait_board(s, boards["svg"], lambda d: len(of_type(d, "note")) == 1 and len(of_type(d, "image")) == 1,
               "after a restart the SVG board keeps its image and the note added after it")
    wait_board(s, boards["full"], lambda d: len(of_type(d, "note")) == 2,
               "after a restart the full-disk board holds both notes")


def damaged_board(s, boards, root):
    webdriver.wait_ready(s)
    open_board(s, boards["svg"])
    path = os.path.join(root, "boards", f"board-{boards['broken']}.json")
    with open(path, "rb") as f:
        damaged = f.read()
    s.execute(f"document.querySelector('[data-testid=\"board-item-{boards['broken']}\"]').click()")
    told = s.wait_for("return document.body.textContent.includes('Couldn\\'t open “Broken”')", timeout=10)
    check("a board file that will not open says so", told)
    body = s.execute("return document.body.textContent")
    check("the message gives the native reason", "Failed to parse board file" in body, body[-600:])
    check("the message says nothing was changed", "Nothing was changed" in body)
    check("the message names the file and the data folder",
          f"board-{boards['broken']}.json" in body and root in body, body[-600:])
    check("the previous board stays on screen",
          "Huge picture" in (s.execute("return document.querySelector('header').textContent") or ""))
    with open(path, "rb") as f:
        check("the damaged board file is left as it was", f.read() == damaged)


def damaged_list(s, root, good_list):
    webdriver.wait_ready(s)
    shown = s.wait_for("return !!document.querySelector('[data-testid=\"boards-list-problem\"]')", timeout=15)
    check("a damaged boards.json is shown as such in the sidebar", shown)
    if shown:
        text = s.execute("return document.querySelector('[data-testid=\"boards-list-problem\"]').textContent")
        check("the sidebar gives the native reason", "Failed to parse boards.json" in text, text)
        check("the sidebar says nothing was changed and where the list is",
              "Nothing was changed" in text and root in text, text)
    check("the sidebar does not claim there are no boards", not text_shown(s, "No boards yet"))
    with open(os.path.join(root, "boards.json"), "rb") as f:
        check("the damaged boards.json is left as it was", f.read() == b"{ damaged")
    with open(os.path.join(root, "boards.json"), "wb") as f:
        f.write(good_list)
    s.execute("document.querySelector('[data-testid=\"boards-list-retry\"]').click()")
    check("after the list is put back, Try again shows the boards",
          s.wait_for("return document.querySelectorAll('[data-testid^=\"board-item-\"]').length >= 3", timeout=10))


def sessions(app, root, work):
    boards = {}
    s = app.start()
    try:
        webdriver.wait_ready(s)
        boards["svg"] = new_board(s, "Huge picture")
        boards["full"] = new_board(s, "Full disk")
        boards["broken"] = new_board(s, "Broken")
        webdriver.step("huge_svg", huge_svg, s, boards["svg"], work)
        webdriver.step("full_disk", full_disk, s, boards, root)
        time.sleep(1.0)
    except Exception:
        traceback.print_exc()
        failures.append("run")
    s.close()
    if len(boards) < 3:
        return
    webdriver.step("after_restart", after_restart, app.start(), boards)
    app.session.close()

    with open(os.path.join(root, "boards", f"board-{boards['broken']}.json"), "w") as f:
        f.write('{"board": {"id": "' + boards["broken"] + '", "name": "Broken"')
    webdriver.step("damaged_board", damaged_board, app.start(), boards, root)
    app.session.close()

    with open(os.path.join(root, "boards.json"), "rb") as f:
        good_list = f.read()
    with open(os.path.join(root, "boards.json"), "wb") as f:
        f.write(b"{ damaged")
    webdriver.step("damaged_list", damaged_list, app.start(), root, good_list)


def main():
    app_path = webdriver.app_argument()
    test_images.XDND_DROP = xdnd_drop_tool(app_path)
    global WM_CLOSE
    WM_CLOSE = os.environ.get("QUENZA_WM_CLOSE") or os.path.join(os.path.dirname(test_images.XDND_DROP), "quenza_wm_close")
    for tool in (test_images.XDND_DROP, WM_CLOSE):
        if not os.access(tool, os.X_OK):
            print(f"FAIL the helper {tool} is missing: build the test tools")
            return 1
    if os.geteuid() != 0:
        print("FAIL this test mounts a tmpfs and must run as root")
        return 1
    webdriver.ensure_display()
    app = webdriver.App(app_path)
    # The boards' data root on a small file system of its own, so it can be filled.
    root = os.path.join(app.data_home, "com.quenza.desktop", "local")
    os.makedirs(root)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", root], check=True)
    work = os.path.join(app.data_home, "work")
    os.makedirs(work)
    try:
        sessions(app, root, work)
    except Exception:
        traceback.print_exc()
        failures.append("sessions")
    finally:
        output = app.stop()
        subprocess.run(["umount", "-l", root])
        shutil.rmtree(app.data_home, ignore_errors=True)
    webdriver.check_no_criticals(output)
    return webdriver.finish()


if __name__ == "__main__":
    sys.exit(main())
