"""End-to-end test of image upkeep in the real app: a picture stored with a
background WebP conversion and placed on a board that is not open gets its
new file name in that board once the conversion finishes; and a board that
still names a file whose conversion finished while no page was listening is
brought up to date shortly after the next start, before the orphan clean-up,
which then keeps the converted file.

    python3 test_image_upkeep.py --app <path to quenza>
"""
import json
import sys
import time
import uuid

import webdriver

from webdriver import check


def png(width, height):
    """A picture of varied bytes, so it compresses little."""
    return webdriver.png_bytes(width, height, lambda x, y: [((3 * x + k) * 7 + y * 3) % 256 for k in range(3)])


INVOKE_JS = """
window.__QUENZA__.invoke(arguments[0], arguments[1], arguments[2])
  .then(v => done(['ok', v instanceof ArrayBuffer ? v.byteLength : v]), e => done(['err', String(e)]));
"""

SAVE_IMAGE_JS = """
window.__QUENZA__.invoke('save_image', new Uint8Array(arguments[0]), {headers: {
    'x-image-id': arguments[1], 'x-image-format': 'webp', 'x-background-conversion': arguments[2]}})
  .then(v => done(['ok', v]), e => done(['err', String(e)]));
"""


def invoke(s, cmd, args=None):
    return s.execute_async(INVOKE_JS, cmd, args or {}, {})


def image_element(src, width, height):
    return {"id": str(uuid.uuid4()), "type": "image", "x": 0, "y": 0, "width": width, "height": height,
            "rotation": 0, "zIndex": 1, "src": src, "originalWidth": width, "originalHeight": height,
            "pendingOptimization": True}


def board_with(s, name, element):
    made = invoke(s, "create_board", {"name": name})
    if made[0] != "ok":
        raise RuntimeError(f"create_board: {made}")
    board = made[1]
    saved = invoke(s, "save_board", {"boardData": {"board": board, "elements": [element],
                                                   "viewport": {"zoom": 1, "panX": 0, "panY": 0}}})
    if saved[0] != "ok":
        raise RuntimeError(f"save_board: {saved}")
    return board["id"]


def wait_src(s, board_id, want, timeout=20):
    end = time.monotonic() + timeout
    got = None
    while time.monotonic() < end:
        data = invoke(s, "get_board", {"boardId": board_id})
        if data[0] == "ok" and data[1]["elements"]:
            got = data[1]["elements"][0]
            if got.get("src") == want:
                return got
        time.sleep(0.25)
    return got


def first_session(s):
    webdriver.wait_ready(s)
    # The start-up pass of this session has run before the boards below exist.
    time.sleep(3)
    picture = list(png(64, 48))

    image_id = str(uuid.uuid4())
    saved = s.execute_async(SAVE_IMAGE_JS, picture, image_id, "true")
    check("save_image answers at once with the conversion pending",
          saved[0] == "ok" and saved[1]["pending_optimization"] is True and saved[1]["path"] == f"{image_id}.png", saved)
    closed = board_with(s, "Closed board", image_element(f"{image_id}.png", 64, 48))
    got = wait_src(s, closed, f"{image_id}.webp")
    check("a board that is not open gets the converted file's name",
          got and got.get("src") == f"{image_id}.webp" and got.get("pendingOptimization") is False, json.dumps(got))

    # As if a conversion had finished while the app was closed: the board names
    # "{id}.png", the folder holds only "{id}.webp".
    missed_id = str(uuid.uuid4())
    stored = s.execute_async(SAVE_IMAGE_JS, picture, missed_id, "false")
    check("a picture stored as WebP at once", stored[0] == "ok" and stored[1]["path"] == f"{missed_id}.webp", stored)
    missed = board_with(s, "Missed board", image_element(f"{missed_id}.png", 64, 48))
    return missed, missed_id


def second_session(s, missed, missed_id):
    s.wait_for("return document.readyState === 'complete'")
    got = wait_src(s, missed, f"{missed_id}.webp", timeout=20)
    check("after a restart the board names the converted file", got and got.get("src") == f"{missed_id}.webp", json.dumps(got))
    # The clean-up runs right after; the file the board names stays.
    time.sleep(1.5)
    listing = invoke(s, "list_images")
    check("the clean-up keeps the converted file", listing[0] == "ok" and f"{missed_id}.webp" in listing[1], listing)


def sessions(app):
    s = app.start()
    state = webdriver.step("first session", first_session, s)
    s.close()
    if state:
        webdriver.step("second session", second_session, app.start(), *state)


def main():
    return webdriver.run_app(sessions)


if __name__ == "__main__":
    sys.exit(main())
