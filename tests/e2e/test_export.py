"""End-to-end test of the first run and of board export: the real app under a
display, driven through WebKitWebDriver. A first run with an empty data
folder shows the welcome screen; its sample board opens with its eight
pictures; the board is exported as PNG at scale 2 and as PDF, and the files
are read back with decoders of our own (the PNG's header and pixel rows, the
PDF's page box); an export whose write fails keeps the dialog open and says
why. A GTK save dialog cannot be driven here, so under test hooks it answers
with the proposed name in the folder QUENZA_TEST_EXPORT_DIR names.

    python3 test_export.py --app <path to quenza>
"""
import json
import math
import os
import re
import shutil
import struct
import sys
import tempfile
import time
import zlib

import webdriver

from webdriver import check

PADDING = 20

ELEMENTS_JS = """
window.__QUENZA__.invoke('get_board', {boardId: arguments[0]})
  .then(d => done(d.elements), e => done({error: String(e)}));
"""


def png_size(data):
    """Width and height from the header, after checking the rows decompress to
    exactly what that header promises."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, width, height, idat, channels, depth = 8, None, None, b"", None, None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if zlib.crc32(data[at + 4:at + 8 + length]) & 0xFFFFFFFF != struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0]:
            raise ValueError(f"bad CRC in {kind}")
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        at += 12 + length
    rows = zlib.decompress(idat)
    expected = height * (1 + math.ceil(width * channels * depth / 8))
    if len(rows) != expected:
        raise ValueError(f"pixel data is {len(rows)} bytes, the header promises {expected}")
    return width, height, len(set(rows))


def pdf_page_boxes(data):
    """Every MediaBox in the file, looking inside compressed object streams too."""
    texts = [data]
    for m in re.finditer(rb"stream\r?\n", data):
        end = data.find(b"endstream", m.end())
        try:
            texts.append(zlib.decompress(data[m.end():end]))
        except zlib.error:
            pass
    boxes = []
    for t in texts:
        for b in re.finditer(rb"/MediaBox\s*\[\s*([-\d.\s]+)\]", t):
            boxes.append([float(v) for v in b.group(1).split()])
    pages = sum(len(re.findall(rb"/Type\s*/Page(?![s\w])", t)) for t in texts)
    return boxes, pages


def expected_pixels(elements, scale):
    xs = [e["x"] for e in elements] + [e["x"] + e["width"] for e in elements]
    ys = [e["y"] for e in elements] + [e["y"] + e["height"] for e in elements]
    w = max(xs) - min(xs) + 2 * PADDING
    h = max(ys) - min(ys) + 2 * PADDING
    return math.ceil(w * scale - 1e-9), math.ceil(h * scale - 1e-9)


def wait_file(path, timeout=30):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if os.path.isfile(path) and os.path.getsize(path) > 0:
            # The write is one call; give it a moment to finish.
            size = os.path.getsize(path)
            time.sleep(0.2)
            if os.path.getsize(path) == size:
                return True
        time.sleep(0.1)
    return False


def open_export_dialog(s, board_id):
    s.execute(f"document.querySelector('[data-testid=\"board-menu-button-{board_id}\"]').click()")
    s.wait_for("return !!document.querySelector('[data-testid=\"board-menu-export\"]')", timeout=10)
    s.execute("document.querySelector('[data-testid=\"board-menu-export\"]').click()")
    s.wait_for("return !!document.querySelector('[data-testid=\"export-dialog\"]')", timeout=10)
    # The pictures load while the dialog is open; the button says so until they are in.
    s.wait_for("const b = document.querySelector('[data-testid=\"export-confirm\"]'); return b && !b.disabled;", timeout=30)


def click(s, testid):
    s.execute(f"document.querySelector('[data-testid=\"{testid}\"]').click()")


def run(s, out_dir):
    s.wait_for("return document.readyState === 'complete'")
    s.wait_for("return !!document.querySelector('[data-testid=\"welcome-screen\"]')", timeout=30)
    text = s.execute("return document.querySelector('[data-testid=\"welcome-screen\"]').innerText")
    check("a first run shows the welcome screen", "Welcome to Quenza" in text and "Free on this computer. No account needed." in text, text)

    click(s, "welcome-sample-board")
    board_id = s.wait_for("""
      const row = Array.from(document.querySelectorAll('[data-testid^="board-item-"]'))
        .find(r => r.textContent.includes('Sample board'));
      return row && !document.querySelector('[data-testid="welcome-screen"]')
        ? row.getAttribute('data-testid').slice('board-item-'.length) : null;""", timeout=60)
    elements = s.execute_async(ELEMENTS_JS, board_id)
    images = [e for e in elements if e.get("type") == "image"] if isinstance(elements, list) else []
    check("the sample board holds its eight pictures", len(images) == 8, json.dumps(elements)[:500])
    sizes = sorted((e["width"], e["height"]) for e in images)
    check("each picture is at most 360 on its longer side", all(max(w, h) <= 360 for w, h in sizes), sizes)
    loaded = s.execute_async(
        "Promise.all(arguments[0].map(src => window.__QUENZA__.invoke('load_image', {imagePath: src})"
        ".then(b => b.byteLength > 0, () => false))).then(done);", [e["src"] for e in images])
    check("every sample picture is stored", loaded == [True] * 8, loaded)
    if not images:
        return

    # PNG at scale 2.
    open_export_dialog(s, board_id)
    click(s, "export-scale-2")
    want = expected_pixels(images, 2)
    shown = s.execute("return document.querySelector('[data-testid=\"export-dimensions\"]').textContent")
    check("the dialog previews the PNG's size", shown == f"{want[0]} x {want[1]} px", f"{shown} vs {want}")
    click(s, "export-confirm")
    png_path = os.path.join(out_dir, "Sample board.png")
    check("the PNG is written where the save dialog said", wait_file(png_path), os.listdir(out_dir))
    s.wait_for("return !document.querySelector('[data-testid=\"export-dialog\"]')", timeout=10)
    if os.path.isfile(png_path):
        with open(png_path, "rb") as f:
            width, height, distinct = png_size(f.read())
        check(f"the PNG decodes at {want[0]} x {want[1]} pixels", (width, height) == want, (width, height))
        # A background with grey placeholders would use a handful of byte values; pictures use most.
        check("the pictures are drawn into it", distinct > 200, distinct)

    # PDF at scale 1: one page of 0.75 points per pixel.
    open_export_dialog(s, board_id)
    click(s, "export-format-pdf")
    click(s, "export-confirm")
    pdf_path = os.path.join(out_dir, "Sample board.pdf")
    check("the PDF is written", wait_file(pdf_path), os.listdir(out_dir))
    s.wait_for("return !document.querySelector('[data-testid=\"export-dialog\"]')", timeout=10)
    if os.path.isfile(pdf_path):
        with open(pdf_path, "rb") as f:
            data = f.read()
        px = expected_pixels(images, 1)
        boxes, pages = pdf_page_boxes(data)
        check("the PDF has one page", pages == 1, pages)
        check(f"its page is {px[0] * 0.75} x {px[1] * 0.75} points",
              len(boxes) == 1 and abs(boxes[0][2] - boxes[0][0] - px[0] * 0.75) < 0.01
              and abs(boxes[0][3] - boxes[0][1] - px[1] * 0.75) < 0.01, boxes)

    # A write that fails (the chosen name is taken by a folder) keeps the dialog open with the reason.
    os.mkdir(os.path.join(out_dir, "Sample board.jpg"))
    open_export_dialog(s, board_id)
    click(s, "export-format-jpeg")
    click(s, "export-confirm")
    error = s.wait_for("const e = document.querySelector('[data-testid=\"export-error\"]'); return e && e.textContent;", timeout=30)
    check("a failed write shows Export Failed with the reason, and the dialog stays",
          error.startswith("Export Failed: Failed to write export:")
          and s.execute("return !!document.querySelector('[data-testid=\"export-dialog\"]')"), error)
    toast = s.execute("return document.body.innerText.includes('Export Failed')")
    check("the failure is also told in a notification", toast)

    # The same path cannot be written again without the dialog issuing it anew.
    again = s.execute_async(
        "window.__QUENZA__.invoke('save_export_file', new Uint8Array([1]), {headers: {'x-export-path': btoa(arguments[0])}})"
        ".then(() => done('written'), e => done(String(e)));", png_path)
    check("a path already written is refused", again == "Export path was not issued by the save dialog; re-open the export dialog", again)

    # A proposed name with folders in it still gives a file in the chosen folder.
    picked = s.execute_async(
        "window.__QUENZA__.invoke('pick_export_path', {defaultName: arguments[0], extension: 'png'})"
        ".then(done, e => done({error: String(e)}));", "../outside/picked.png")
    check("a proposed name that climbs out still answers a file in the chosen folder",
          picked == os.path.join(out_dir, "picked.png"), picked)


def main():
    out_dir = tempfile.mkdtemp(prefix="quenza-export-")
    try:
        return webdriver.run_app(lambda app: webdriver.step("run", run, app.start(script_timeout_ms=60000), out_dir),
                                 extra_env={"QUENZA_TEST_EXPORT_DIR": out_dir})
    finally:
        shutil.rmtree(out_dir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
