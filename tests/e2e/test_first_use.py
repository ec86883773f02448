"""End-to-end test of what a new user meets in the real app, in the first
window's 800 x 600 and maximised: the getting-started panel keeps clear of
the welcome card, the empty board's "Choose files" button and the footer's
item count, and stays under modal dialogs; an image's context menu, taller
than the window, fits inside it and its last entry ("Delete") can be reached
and clicked; the empty-canvas menu offers "Export". The app's log says cloud
sync is not configured (no backend is) and carries the page's log lines as
text.

    python3 test_first_use.py --app <path to quenza> [--shots DIR]

With --shots (or QUENZA_E2E_SHOTS), screenshots of both window sizes in both
themes are written to DIR for a person to look at.
"""
import json
import os
import sys
import time

import webdriver
from test_canvas import PLACE_JS, actions, canvas_rect, move, pointer
from test_elements import open_board
from test_window import X11, invoke, main_window
from webdriver import check, step

SHOTS = None

RECT_JS = """
const out = {};
for (const [name, sel] of Object.entries(arguments[0])) {
  const el = document.querySelector(sel);
  if (!el) { out[name] = null; continue; }
  const r = el.getBoundingClientRect();
  out[name] = r.width > 0 && r.height > 0 ? {left: r.left, top: r.top, right: r.right, bottom: r.bottom} : null;
}
return out;
"""

PANEL = {"panel": '[data-testid="activation-checklist"]', "pill": '[data-testid="activation-checklist-pill"]'}


def shot(name):
    webdriver.screenshot(SHOTS, name)


def rects(s, selectors):
    return s.execute(RECT_JS, selectors)


def overlap(a, b):
    return a["left"] < b["right"] and b["left"] < a["right"] and a["top"] < b["bottom"] and b["top"] < a["bottom"]


def panel_clear_of(s, controls, what):
    """The getting-started panel (list or pill) is shown and covers none of `controls`."""
    found = s.wait_for("return !!document.querySelector('[data-testid=\"activation-checklist\"], "
                       "[data-testid=\"activation-checklist-pill\"]')", timeout=10)
    time.sleep(0.3)  # its place settles after the page's layout
    boxes = rects(s, {**PANEL, **controls})
    panel = boxes["panel"] or boxes["pill"]
    shown = {k: v for k, v in boxes.items() if k in controls and v}
    check(f"{what}: the getting-started panel is shown", bool(found and panel), json.dumps(boxes))
    check(f"{what}: the panel covers none of {', '.join(controls)}",
          panel is not None and len(shown) == len(controls) and not any(overlap(panel, c) for c in shown.values()),
          json.dumps(boxes))


def set_theme(s, theme):
    now = s.execute("return document.documentElement.getAttribute('data-theme')")
    if now != theme:
        s.execute("document.querySelector('[data-testid=\"theme-toggle\"]').click()")
        s.wait_for(f"return document.documentElement.getAttribute('data-theme') === '{theme}'", timeout=5)


def maximise(s):
    invoke(s, "plugin:window|internal_toggle_maximize")
    time.sleep(1.0)
    if s.execute("return innerWidth") <= 800:
        # No window manager under Xvfb: do what it would do on maximising.
        x11 = X11()
        try:
            x11.move_resize(main_window(), 0, 0, 1920, 1080)
        finally:
            x11.close()
    s.wait_for("return innerWidth > 1000", timeout=10)
    time.sleep(0.5)


def welcome(s):
    size = s.execute("return [innerWidth, innerHeight]")
    check("the first window is 800 x 600", size == [800, 600], json.dumps(size))
    s.wait_for("return !!document.querySelector('[data-testid=\"welcome-screen\"]')", timeout=15)
    panel_clear_of(s, {"open the sample": '[data-testid="welcome-sample-board"]',
                       "start empty": '[data-testid="welcome-empty-board"]'}, "the welcome at 800 x 600")
    shot("welcome-800-dark")
    set_theme(s, "light")
    shot("welcome-800-light")
    set_theme(s, "dark")


def empty_board(s):
    s.execute("document.querySelector('[data-testid=\"welcome-empty-board\"]').click()")
    s.wait_for("return !!document.querySelector('[data-testid=\"empty-board-choose-files\"]')", timeout=15)
    panel_clear_of(s, {"Choose files": '[data-testid="empty-board-choose-files"]',
                       "the item count": '[data-testid="item-count"]'}, "an empty board at 800 x 600")
    shot("empty-board-800-dark")


def import_dialog_over_panel(s):
    """The import dialog's backdrop lies over the panel: the panel keeps under it."""
    s.execute("document.querySelector('[data-testid=\"new-board-options-button\"]').click()")
    s.wait_for("return Array.from(document.querySelectorAll('[role=\"menuitem\"]'))"
               ".some(i => i.textContent.includes('Import PureRef board'))", timeout=5)
    s.execute("Array.from(document.querySelectorAll('[role=\"menuitem\"]'))"
              ".find(i => i.textContent.includes('Import PureRef board')).click()")
    s.wait_for("return !!document.querySelector('[data-testid=\"pureref-import-dialog\"]')", timeout=5)
    time.sleep(0.3)
    top = s.execute("""
      const d = document.querySelector('[data-testid="pureref-import-dialog"]').getBoundingClientRect();
      const hits = [[24, innerHeight - 40], [300, innerHeight - 60], [d.left + 4, d.top + 4]].map(([x, y]) => {
        const el = document.elementFromPoint(x, y);
        return el ? !!el.closest('[data-testid^="activation-checklist"]') : false;
      });
      return hits;""")
    check("the getting-started panel is not drawn over the import dialog or its backdrop", top == [False, False, False],
          json.dumps(top))
    shot("import-dialog-800-dark")
    actions(s, {"type": "key", "id": "keyboard", "actions": [{"type": "keyDown", "value": "\ue00c"},
                                                             {"type": "keyUp", "value": "\ue00c"}]})
    s.wait_for("return !document.querySelector('[data-testid=\"pureref-import-dialog\"]')", timeout=5)


def place_image(s, board_id):
    image = {"id": "photo", "type": "image", "x": -120, "y": -90, "width": 240, "height": 180, "rotation": 0,
             "zIndex": 1, "src": "missing.png", "originalWidth": 240, "originalHeight": 180,
             "crop": {"x": 0.1, "y": 0.1, "width": 0.8, "height": 0.8}, "title": "A photo"}
    note = {"id": "note", "type": "note", "x": 160, "y": -60, "width": 120, "height": 100, "rotation": 0,
            "zIndex": 2, "title": "", "content": "Hello"}
    saved = s.execute_async(PLACE_JS, board_id, [image, note])
    check("the board with an image and a note is written", saved.get("ok") is True, json.dumps(saved))
    open_board(s, board_id)
    s.wait_for("const t = document.querySelector('[data-testid=\"item-count\"]'); return t && t.textContent === '2 items'",
               timeout=10)


def right_click(s, x, y):
    actions(s, pointer(move(x, y), {"type": "pointerDown", "button": 2}, {"type": "pointerUp", "button": 2}))
    return s.wait_for("return !!document.querySelector('[data-testid=\"context-menu\"]')", timeout=5)


def close_menu(s):
    actions(s, {"type": "key", "id": "keyboard", "actions": [{"type": "keyDown", "value": "\ue00c"},
                                                             {"type": "keyUp", "value": "\ue00c"}]})
    s.wait_for("return !document.querySelector('[data-testid=\"context-menu\"]')", timeout=5)


MENU_JS = """
const m = document.querySelector('[data-testid="context-menu"]');
if (!m) return null;
const r = m.getBoundingClientRect();
return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, w: innerWidth, h: innerHeight,
        scrollHeight: m.scrollHeight, clientHeight: m.clientHeight,
        items: Array.from(m.querySelectorAll('[role="menuitem"]')).map(i => i.textContent.trim())};
"""


def image_menu(s, board_id, where):
    rect = canvas_rect(s)
    zoom_text = s.execute("return document.querySelector('[data-testid=\"zoom-percent\"]').textContent")
    check(f"{where}: the board shows at 100 %", zoom_text.startswith("100"), zoom_text)
    cx, cy = rect["left"] + rect["width"] / 2, rect["top"] + rect["height"] / 2
    check(f"{where}: a right click on the image opens its menu", right_click(s, cx, cy))
    box = s.execute(MENU_JS)
    inside = box["left"] >= 0 and box["top"] >= 0 and box["right"] <= box["w"] + 0.5 and box["bottom"] <= box["h"] + 0.5
    check(f"{where}: the image's menu fits inside the window", inside, json.dumps({k: v for k, v in box.items() if k != "items"}))
    check(f"{where}: the image's menu ends with Delete", box["items"][-1:] == ["Delete"], json.dumps(box["items"]))
    shot(f"image-menu-{where}")
    return box


def delete_through_menu(s, box):
    if box["h"] <= 600:
        check("at 800 x 600 the image's menu is taller than the window and scrolls",
              box["scrollHeight"] > box["clientHeight"] + 20, json.dumps(box))
    # Scroll the menu to its end, as the wheel would, then click the real pointer on Delete.
    s.execute("const m = document.querySelector('[data-testid=\"context-menu\"]'); m.scrollTop = m.scrollHeight;")
    time.sleep(0.2)
    at = s.execute("""
      const d = Array.from(document.querySelectorAll('[data-testid="context-menu"] [role="menuitem"]'))
        .find(i => i.textContent.trim() === 'Delete');
      const r = d.getBoundingClientRect();
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      return {x, y, hit: document.elementFromPoint(x, y) === d || d.contains(document.elementFromPoint(x, y))};""")
    check("Delete is in view and under the pointer once the menu is scrolled", at["hit"], json.dumps(at))
    actions(s, pointer(move(at["x"], at["y"], 100), {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}))
    count = s.wait_for("const t = document.querySelector('[data-testid=\"item-count\"]');"
                       "return t && t.textContent === '1 item' ? t.textContent : null", timeout=5)
    check("clicking Delete at the menu's end deletes the image", count == "1 item", json.dumps(count))


def empty_canvas_menu(s, where):
    rect = canvas_rect(s)
    x, y = rect["left"] + 40, rect["top"] + rect["height"] / 2
    check(f"{where}: a right click on empty canvas opens its menu", right_click(s, x, y))
    box = s.execute(MENU_JS)
    check(f"{where}: the empty-canvas menu offers Export", "Export" in box["items"], json.dumps(box["items"]))
    s.execute("Array.from(document.querySelectorAll('[data-testid=\"context-menu\"] [role=\"menuitem\"]'))"
              ".find(i => i.textContent.trim() === 'Export').click()")
    opened = s.wait_for("return !!document.querySelector('[data-testid=\"export-confirm\"]')", timeout=5)
    check(f"{where}: its Export opens the export dialog", opened)
    shot(f"export-{where}")
    actions(s, {"type": "key", "id": "keyboard", "actions": [{"type": "keyDown", "value": "\ue00c"},
                                                             {"type": "keyUp", "value": "\ue00c"}]})
    s.wait_for("return !document.querySelector('[data-testid=\"export-confirm\"]')", timeout=5)


def menus(s):
    board_id = webdriver.new_board(s, "Menus board")
    place_image(s, board_id)
    box = image_menu(s, board_id, "800x600-dark")
    delete_through_menu(s, box)
    empty_canvas_menu(s, "800x600-dark")
    set_theme(s, "light")
    place_image(s, board_id)
    image_menu(s, board_id, "800x600-light")
    close_menu(s)
    s.execute("document.querySelector('[aria-label=\"Settings\"]').click()")
    s.wait_for("return !!document.querySelector('[data-testid=\"settings-dialog\"]')", timeout=5)
    shot("settings-800-light")
    tabs = s.execute("""
      const d = document.querySelector('[data-testid="settings-dialog"]');
      const sizes = [];
      for (const tab of d.querySelectorAll('[role="tab"]')) {
        tab.click();
        const r = d.getBoundingClientRect();
        sizes.push([Math.round(r.width), Math.round(r.height)]);
      }
      return sizes;""")
    check("the settings dialog keeps one size across its tabs", len({tuple(t) for t in tabs}) == 1, json.dumps(tabs))
    actions(s, {"type": "key", "id": "keyboard", "actions": [{"type": "keyDown", "value": "\ue00c"},
                                                             {"type": "keyUp", "value": "\ue00c"}]})
    s.wait_for("return !document.querySelector('[data-testid=\"settings-dialog\"]')", timeout=5)
    return board_id


def maximised(s, board_id):
    maximise(s)
    set_theme(s, "dark")
    box = image_menu(s, board_id, "maximised-dark")
    inside = box["bottom"] <= box["h"] and box["right"] <= box["w"]
    check("maximised: the whole image menu shows without scrolling", inside and box["scrollHeight"] <= box["clientHeight"] + 1,
          json.dumps({k: v for k, v in box.items() if k != "items"}))
    close_menu(s)
    set_theme(s, "light")
    image_menu(s, board_id, "maximised-light")
    close_menu(s)


def run(app):
    s = app.start()
    webdriver.wait_ready(s)
    # A log line with data, as the page's loggers write them.
    s.execute("console.info('[INFO ] [e2e]', 'a line with data', {board: 'b1', sizes: [1, 2]}, new Error('boom'))")
    step("welcome", welcome, s)
    step("empty board", empty_board, s)
    step("import dialog", import_dialog_over_panel, s)
    board_id = step("menus", menus, s)
    if board_id:
        step("maximised", maximised, s, board_id)
    s.close()


def main():
    global SHOTS
    SHOTS = webdriver.screenshots_folder()
    webdriver.ensure_display()
    # No backend is configured here.
    for name in ("QUENZA_SUPABASE_URL", "QUENZA_SUPABASE_ANON_KEY"):
        os.environ.pop(name, None)
    app = webdriver.App(webdriver.app_argument())
    try:
        run(app)
    finally:
        output = app.stop()
    # The log must not claim a backend, and the page's lines reach it as text.
    webdriver.check_no_criticals(output, also=("[object Object]", "Cloud sync is configured and ready"))
    check("the page's log lines reach the output as text", any(
        "a line with data" in l and '{"board":"b1","sizes":[1,2]}' in l and "Error: boom" in l for l in output.splitlines()),
        "\n".join(l for l in output.splitlines() if "a line with data" in l)[:500])
    check("the log says cloud sync is not configured", "Cloud sync is not configured" in output,
          "\n".join(l for l in output.splitlines() if "Cloud sync" in l)[:500])
    return webdriver.finish()


if __name__ == "__main__":
    sys.exit(main())
