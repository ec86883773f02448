"""Sidebar benchmark in the real webview: 2,000 boards in 200 folders.
Prints the script time of
  - the first render of the sidebar (the drawer of a narrow window opening,
    which mounts the whole tree inside one click),
  - a drag-reorder (the drop that plans the move, updates the list and
    renders the tree again), and the drag-over before it.
Figures only; nothing here passes or fails. The target is at most 50 ms each.

    python3 sidebar_bench.py --app <path to quenza> [--runs N]
"""
import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import webdriver  # noqa: E402

FOLDERS = 200
PER_FOLDER = 9  # 200 folders + 1,800 boards inside them = 2,000

SEED = """
const q = window.__QUENZA__; const [folders, perFolder] = arguments;
(async () => {
  const view = {zoom: 1, panX: 0, panY: 0};
  let key = 0;
  for (let f = 0; f < folders; f++) {
    const folder = await q.invoke('create_board', {name: `Folder ${f}`});
    for (let c = 0; c < perFolder; c++) {
      const child = await q.invoke('create_board', {name: `Board ${f}.${c}`});
      await q.invoke('save_board', {boardData: {board: {...child, parentId: folder.id, sortKey: `a${c}`}, elements: [], viewport: view}});
    }
    key++;
  }
  done((await q.invoke('list_boards', {})).length);
})().catch(e => done('error: ' + String(e)));
"""

# One click on the narrow window's "Open sidebar" mounts the drawer with the
# whole tree. React renders a click's update in a microtask queued during the
# click, so awaiting one microtask afterwards ends after its render and commit.
FIRST_RENDER = """
const open = document.querySelector('button[aria-label="Open sidebar"]');
if (!open) { done({error: 'no Open sidebar button'}); return; }
(async () => {
  const t0 = performance.now();
  open.click();
  await null;
  const t1 = performance.now();
  const rows = document.querySelectorAll('[data-testid^="board-item-"]').length;
  document.querySelector('[data-testid="sidebar-drawer-backdrop"]').click();
  await new Promise(r => setTimeout(r, 200));
  done({ms: t1 - t0, rows});
})();
"""

DRAG = """
const rows = Array.from(document.querySelectorAll('[data-testid^="board-item-"]'));
const depth0 = rows.filter(r => r.getAttribute('data-depth') === '0');
const source = depth0[depth0.length - 1];
const target = depth0[1];
const data = new DataTransfer();
const rect = target.getBoundingClientRect();
const at = {bubbles: true, cancelable: true, dataTransfer: data, clientX: rect.left + 10, clientY: rect.top + 2};
source.dispatchEvent(new DragEvent('dragstart', {bubbles: true, cancelable: true, dataTransfer: data}));
(async () => {
  await new Promise(r => setTimeout(r, 50));
  const t0 = performance.now();
  target.dispatchEvent(new DragEvent('dragover', at));
  await null;
  const t1 = performance.now();
  target.dispatchEvent(new DragEvent('drop', at));
  await null;
  const t2 = performance.now();
  source.dispatchEvent(new DragEvent('dragend', {bubbles: true, dataTransfer: data}));
  await new Promise(r => setTimeout(r, 300));
  done({over: t1 - t0, drop: t2 - t1});
})();
"""


def summary(label, values):
    print(f"{label}: median {statistics.median(values):.1f} ms, max {max(values):.1f} ms over {len(values)} runs")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--folders", type=int, default=FOLDERS, help="folders of 9 boards each (the test run's quick pass takes a few)")
    args = parser.parse_args()
    webdriver.ensure_display()
    app = webdriver.App(args.app)
    try:
        s = app.start(script_timeout_ms=600000)
        s.wait_for("return !!document.querySelector('[data-testid=\"sidebar\"]')", timeout=30)
        count = s.execute_async(SEED, args.folders, PER_FOLDER, timeout=600)
        print(f"seeded: {count} boards")
        s.execute("location.reload()")
        s.wait_for(f"return document.querySelectorAll('[data-testid^=\"board-item-\"]').length >= 10", timeout=60)

        drags = [s.execute_async(DRAG, i) for i in range(args.runs)]
        summary("drag-over (indicator)", [d["over"] for d in drags])
        summary("drag-reorder (drop)", [d["drop"] for d in drags])

        s._call("POST", f"/session/{s.id}/window/rect", {"width": 700, "height": 900})
        s.wait_for("return !!document.querySelector('button[aria-label=\"Open sidebar\"]')", timeout=10)
        renders = [s.execute_async(FIRST_RENDER) for _ in range(args.runs)]
        if any("error" in r for r in renders):
            print("first render:", renders[0])
        else:
            print(f"rows rendered: {renders[0]['rows']}")
            summary("first render of the sidebar", [r["ms"] for r in renders])
    finally:
        app.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
