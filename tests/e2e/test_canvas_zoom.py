"""End-to-end test of zooming out over a large board in the real app: once
the board overview has been made while the app was idle, the zoom steps are
painted from it, and such a frame shows what the frame that settles the zoom
shows, only softer (a blank or misplaced overview would not). The frames'
making is read from the canvas's test-only frame probe, the pixels from the
canvas itself.

    python3 test_canvas_zoom.py --app <path to quenza>
"""
import json
import sys

import webdriver

from webdriver import check

# 600 pictures (one small PNG of two colours), notes and swatches over a
# board about 5,200 units wide, saved to the board.
PLACE_JS = """
const [boardId, picture] = arguments;
const elements = [];
for (let i = 0; i < 400; i++) {
  elements.push({id: `img-${i}`, type: 'image', x: (i % 40) * 130, y: Math.floor(i / 40) * 100, width: 120, height: 80,
                 rotation: i % 9 === 0 ? 8 : 0, zIndex: i, src: picture, originalWidth: 8, originalHeight: 8});
}
for (let i = 0; i < 400; i++) {
  const x = (i % 40) * 130 + 40, y = Math.floor(i / 40) * 100 + 30;
  elements.push(i % 2 === 0
    ? {id: `note-${i}`, type: 'note', x, y, width: 110, height: 60, rotation: 0, zIndex: 1000 + i, title: '', content: `Note ${i}`}
    : {id: `sw-${i}`, type: 'swatch', x, y, width: 50, height: 50, rotation: 0, zIndex: 1000 + i, color: '#cc3344'});
}
window.__QUENZA__.invoke('get_board', {boardId})
  .then(d => window.__QUENZA__.invoke('save_board', {boardData: {...d, elements, viewport: {zoom: 0.6, panX: 2600, panY: 500}}}))
  .then(ok => done({ok}), e => done({error: String(e)}));
"""

# Opens the board and waits until nothing has been drawn for a second (the
# pictures are in), then a second more for the overview's idle slices.
OPEN_JS = """
const boardId = arguments[0];
const probe = window.__QUENZA_TEST__;
probe.canvasFrames = [];
document.querySelector(`[data-testid="board-item-${boardId}"]`).click();
const started = performance.now();
const poll = () => {
  const frames = probe.canvasFrames, last = frames.length ? frames[frames.length - 1] : null;
  if (last && last.elements >= 800 && performance.now() - (last.at + last.ms) > 1000) setTimeout(() => done({ok: true}), 1500);
  else if (performance.now() - started > 60000) done({error: 'the board never came to rest', frames: frames.length});
  else setTimeout(poll, 100);
};
poll();
"""

# Eight wheel steps out, one an animation frame; the canvas is read in the
# frame after the last step and again once the zoom has settled. Answers the
# last step's frame record and both readings: per 8 x 8 block of backing
# pixels its mean colour.
ZOOM_JS = """
const probe = window.__QUENZA_TEST__;
const canvas = document.querySelector('[data-testid="board-canvas"]');
const r = canvas.getBoundingClientRect();
const read = () => {
  const ctx = canvas.getContext('2d');
  const d = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
  const out = [];
  for (let by = 0; by + 8 <= canvas.height; by += 8) for (let bx = 0; bx + 8 <= canvas.width; bx += 8) {
    let s0 = 0, s1 = 0, s2 = 0;
    for (let y = by; y < by + 8; y++) for (let x = bx; x < bx + 8; x++) {
      const i = (y * canvas.width + x) * 4; s0 += d[i]; s1 += d[i + 1]; s2 += d[i + 2];
    }
    out.push(s0 / 64, s1 / 64, s2 / 64);
  }
  return out;
};
let i = 0;
const tick = () => {
  if (i === 8) {
    const frames = probe.canvasFrames, last = frames[frames.length - 1];
    const during = read();
    setTimeout(() => done({last, during, settled: read(), settledFrame: probe.canvasFrames[probe.canvasFrames.length - 1]}), 600);
    return;
  }
  canvas.dispatchEvent(new WheelEvent('wheel', {bubbles: true, cancelable: true, deltaMode: 0, deltaY: 100,
    clientX: r.left + r.width / 2, clientY: r.top + r.height / 2}));
  i++;
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""


def picture_url():
    """An 8 x 8 picture, its left half blue and its right half yellow."""
    return webdriver.png_data_url(8, 8, lambda x, y: (0x20, 0x60, 0xc0) if x < 4 else (0xf0, 0xd0, 0x30))

def run(s):
    webdriver.wait_ready(s)
    board_id = webdriver.new_board(s, "Zoom board")
    placed = s.execute_async(PLACE_JS, board_id, picture_url(), timeout=60)
    if not check("the board is saved", placed.get("ok") is True, json.dumps(placed)):
        return
    opened = s.execute_async(OPEN_JS, board_id, timeout=90)
    if not check("the board opens and comes to rest", opened.get("ok") is True, json.dumps(opened)):
        return
    z = s.execute_async(ZOOM_JS, timeout=60)
    last = z["last"]
    check("the last zoom step was painted from the overview", last.get("overview") is True, json.dumps(last))
    check("the zoom settled in a frame drawn whole", z["settledFrame"].get("reused") is False, json.dumps(z["settledFrame"]))
    during, settled = z["during"], z["settled"]
    diff = sum(abs(a - b) for a, b in zip(during, settled)) / max(1, len(during))
    # How far the settled frame's blocks lie from the background: a blank overview frame would differ by about that much.
    bg = settled[:3]
    content = sum(abs(v - bg[k % 3]) for k, v in enumerate(settled)) / max(1, len(settled))
    check("a frame painted from the overview shows the settled frame, softer", content > 8 and diff < 0.35 * content,
          f"mean block difference {diff:.2f}, settled frame's content {content:.2f}")


if __name__ == "__main__":
    sys.exit(webdriver.main(run, script_timeout_ms=120000))
