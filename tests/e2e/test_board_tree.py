"""End-to-end test of the board tree: the real app under a display, driven
through WebKitWebDriver. Boards are created, nested, reordered by dragging,
renamed and deleted in the sidebar; after a restart on the same data folder
the tree shows the same names in the same places.

    python3 test_board_tree.py --app <path to quenza>
"""
import json
import sys
import time

import webdriver
from webdriver import TYPE_JS

from webdriver import check


TREE_JS = """
return Array.from(document.querySelectorAll('[data-testid^="board-item-"]')).map(row => [
  row.querySelector('[data-testid^="board-name-"]').textContent,
  Number(row.getAttribute('data-depth'))]);
"""

ROW_ID_JS = """
const name = arguments[0];
const row = Array.from(document.querySelectorAll('[data-testid^="board-item-"]'))
  .find(r => r.querySelector('[data-testid^="board-name-"]').textContent === name);
return row ? row.getAttribute('data-testid').slice('board-item-'.length) : null;
"""


# WebDriver's pointer actions do not start HTML drag and drop in WebKit, so the
# drag is the sequence of DOM drag events the engine would send.
DRAG_JS = """
const [fromId, toId, fraction] = arguments;
const source = document.querySelector(`[data-testid="board-item-${fromId}"]`);
const target = toId === 'bottom' ? document.querySelector('[data-testid="bottom-dropzone"]')
                                 : document.querySelector(`[data-testid="board-item-${toId}"]`);
const data = new DataTransfer();
const rect = target.getBoundingClientRect();
const at = {bubbles: true, cancelable: true, dataTransfer: data,
            clientX: rect.left + 10, clientY: rect.top + rect.height * fraction};
source.dispatchEvent(new DragEvent('dragstart', {bubbles: true, cancelable: true, dataTransfer: data}));
await new Promise(r => setTimeout(r, 50));
target.dispatchEvent(new DragEvent('dragenter', at));
target.dispatchEvent(new DragEvent('dragover', at));
await new Promise(r => setTimeout(r, 50));
target.dispatchEvent(new DragEvent('drop', at));
source.dispatchEvent(new DragEvent('dragend', {bubbles: true, dataTransfer: data}));
"""


def tree(s):
    return [tuple(row) for row in s.execute(TREE_JS)]


def row_id(s, name):
    return s.execute(ROW_ID_JS, name)


def click(s, selector):
    s.execute("document.querySelector(arguments[0]).click()", selector)


def wait_tree(s, expected, what, timeout=10):
    deadline = time.monotonic() + timeout
    shown = tree(s)
    while shown != expected and time.monotonic() < deadline:
        time.sleep(0.1)
        shown = tree(s)
    check(what, shown == expected, f"tree is {shown}, expected {expected}")


def create_board(s, name):
    click(s, '[data-testid="new-board-button"]')
    s.wait_for("return !!document.querySelector('[data-testid=\"board-creation-input\"]')")
    s.execute(TYPE_JS, '[data-testid="board-creation-input"]', name)
    s.wait_for("return Array.from(document.querySelectorAll('[data-testid^=\"board-name-\"]'))"
               f".some(e => e.textContent === {json.dumps(name)})", timeout=10)
    # The field closes once the new board is open; only then does the next
    # "+ New Board" open a fresh one.
    s.wait_for("return !document.querySelector('[data-testid=\"board-creation-input\"]')", timeout=10)


def build_tree(s):
    check("sidebar is shown", webdriver.wait_ready(s))
    s.wait_for("return !!document.querySelector('[data-testid=\"sidebar-version\"]')")
    # A fourth board keeps the dragged order visible once one board is deleted.
    for name in ("Alpha", "Beta", "Gamma", "Delta"):
        create_board(s, name)
    wait_tree(s, [("Alpha", 0), ("Beta", 0), ("Gamma", 0), ("Delta", 0)], "boards created in order")

    # Nest Beta in Alpha: a drop on the middle of Alpha's row.
    s.execute_async(DRAG_JS + "done(true);", row_id(s, "Beta"), row_id(s, "Alpha"), 0.5)
    wait_tree(s, [("Alpha", 0), ("Beta", 1), ("Gamma", 0), ("Delta", 0)], "Beta nested in Alpha")

    # Reorder: Delta dropped on the upper edge of Alpha goes first.
    s.execute_async(DRAG_JS + "done(true);", row_id(s, "Delta"), row_id(s, "Alpha"), 0.1)
    wait_tree(s, [("Delta", 0), ("Alpha", 0), ("Beta", 1), ("Gamma", 0)], "Delta dragged above Alpha")

    # Rename Alpha from its menu.
    alpha = row_id(s, "Alpha")
    click(s, f'[data-testid="board-menu-button-{alpha}"]')
    s.wait_for("return !!document.querySelector('[data-testid=\"board-menu-rename\"]')")
    click(s, '[data-testid="board-menu-rename"]')
    s.wait_for("return !!document.querySelector('[data-testid=\"board-name-input\"]')")
    s.execute(TYPE_JS, '[data-testid="board-name-input"]', "Alpha folder")
    wait_tree(s, [("Delta", 0), ("Alpha folder", 0), ("Beta", 1), ("Gamma", 0)], "Alpha renamed")

    # Delete Gamma after typing its name.
    gamma = row_id(s, "Gamma")
    click(s, f'[data-testid="board-menu-button-{gamma}"]')
    s.wait_for("return !!document.querySelector('[data-testid=\"board-menu-delete\"]')")
    click(s, '[data-testid="board-menu-delete"]')
    s.wait_for("return !!document.querySelector('[data-testid=\"delete-confirm-input\"]')")
    s.execute("""
      const input = document.querySelector('[data-testid="delete-confirm-input"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'Gamma');
      input.dispatchEvent(new Event('input', {bubbles: true}));""")
    s.wait_for("return !document.querySelector('[data-testid=\"delete-confirm-button\"]').disabled")
    click(s, '[data-testid="delete-confirm-button"]')
    wait_tree(s, [("Delta", 0), ("Alpha folder", 0), ("Beta", 1)], "Gamma deleted")

    # Every command has answered once the list on disk says the same.
    listed = s.execute_async(
        "window.__QUENZA__.invoke('list_boards', {}).then(b => done(b.map(x => [x.name, x.parentId || null])),"
        " e => done(['err', e]));")
    names = sorted(name for name, _ in listed)
    check("the stored list holds the three boards left", names == ["Alpha folder", "Beta", "Delta"], str(listed))


PROBE_JS = """
const [cmd, args] = arguments;
window.__QUENZA__.invoke(cmd, args).then(() => done(null), e => done(String(e)));
"""

NOBODY = "00000000-0000-4000-8000-00000000dead"


def missing_commands(s):
    """The board-tree commands the native side does not offer yet. Each probe
    names a board that does not exist, so a built command only refuses it."""
    webdriver.wait_ready(s)
    probes = [("delete_board", {"boardId": NOBODY}),
              ("set_board_placement", {"boardId": NOBODY, "parentId": None, "sortKey": "a0", "siblingKeys": []}),
              ("update_board_parent", {"boardId": NOBODY, "parentId": None})]
    missing = []
    for cmd, args in probes:
        answer = s.execute_async(PROBE_JS, cmd, args)
        if answer and "is not available yet" in answer:
            missing.append(cmd)
    return missing


def check_after_restart(s):
    check("sidebar is shown after the restart", webdriver.wait_ready(s))
    wait_tree(s, [("Delta", 0), ("Alpha folder", 0), ("Beta", 1)], "tree and names are as they were left", timeout=15)


def sessions(app):
    s = app.start()
    missing = missing_commands(s)
    if missing:
        # Every command the tree needs is built; one that answers "not
        # available" now is a regression, not a reason to skip.
        check("the native side offers every command of the tree", False, ", ".join(missing))
        return
    webdriver.step("build_tree", build_tree, s)
    # Ending the session quits the app; the next session starts it again
    # on the same data folder.
    s.close()
    webdriver.step("check_after_restart", check_after_restart, app.start())


def main():
    return webdriver.run_app(sessions)


if __name__ == "__main__":
    sys.exit(main())
