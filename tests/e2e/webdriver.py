"""A small WebDriver client (standard library only) and the harness that
starts WebKitWebDriver and, through it, the real Quenza executable.

The driver starts the app itself from the session's capabilities, so the
app inherits this process's environment: each run gets its own data folder.
"""
import contextlib
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.error
import urllib.request


class WebDriverError(Exception):
    pass


# React reads the native input value through its own setter: set it there,
# then send the input event and Enter.
TYPE_JS = """
const input = document.querySelector(arguments[0]);
const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
setter.call(input, arguments[1]);
input.dispatchEvent(new Event('input', {bubbles: true}));
input.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));
"""


def new_board(s, name):
    """Creates a board through the sidebar's "New Board" field and answers its id."""
    # The creation field of the previous board may still be closing: start
    # from a sidebar without one, and try again when it goes away under us.
    for attempt in range(3):
        s.wait_for("return !document.querySelector('[data-testid=\"board-creation-input\"]')", timeout=10)
        s.execute("document.querySelector('[data-testid=\"new-board-button\"]').click()")
        s.wait_for("return !!document.querySelector('[data-testid=\"board-creation-input\"]')")
        try:
            s.execute(TYPE_JS, '[data-testid="board-creation-input"]', name)
            break
        except WebDriverError:
            if attempt == 2:
                raise
            time.sleep(0.5)
    # The board is in the sidebar once its file and boards.json are written
    # and flushed: on a disk busy with the rest of the test run that can take
    # seconds.
    try:
        return s.wait_for(f"""
          const row = Array.from(document.querySelectorAll('[data-testid^="board-item-"]'))
            .find(r => r.textContent.includes({json.dumps(name)}));
          return row ? row.getAttribute('data-testid').slice('board-item-'.length) : null;""", timeout=30)
    except WebDriverError:
        # Say what the sidebar shows instead, so that a failure tells a lost
        # Enter (the field still open) from a board that never came.
        shown = s.execute("""
          const field = document.querySelector('[data-testid="board-creation-input"]');
          return {field: field ? field.value : null,
                  boards: Array.from(document.querySelectorAll('[data-testid^="board-item-"]')).map(r => r.textContent)};""")
        raise WebDriverError(f"the board {name!r} did not appear in the sidebar: {json.dumps(shown)}")


INVOKE_JS = """
window.__QUENZA__.invoke(arguments[0], arguments[1] || {}).then(done, e => done({error: String(e)}));
"""


def invoke(s, command, args=None):
    """One bridge call in the page; answers its value, or {"error": text} when it fails."""
    return s.execute_async(INVOKE_JS, command, args or {})


def wait(fetch, predicate, timeout, interval=0.3):
    """Calls `fetch` until `predicate` holds for its answer (answered) or
    `timeout` seconds pass (None)."""
    end = time.monotonic() + timeout
    while True:
        value = fetch()
        if predicate(value):
            return value
        if time.monotonic() > end:
            return None
        time.sleep(interval)


def png_bytes(width, height, rgb_at):
    """An RGB PNG whose pixel (x, y) has the three colour bytes `rgb_at(x, y)`."""
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + b"".join(bytes(rgb_at(x, y)) for x in range(width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def png_data_url(width, height, rgb_at):
    """`png_bytes` as a data address."""
    import base64
    return "data:image/png;base64," + base64.b64encode(png_bytes(width, height, rgb_at)).decode()


def wait_ready(s):
    """Waits for the page to load and the sidebar to show."""
    s.wait_for("return document.readyState === 'complete'")
    return s.wait_for("return !!document.querySelector('[data-testid=\"sidebar\"]')", timeout=30)


def restart(app):
    """Starts the app again in a new session once its process is gone (a test
    killed it); answers the new session when its page is ready."""
    try:
        app.session.close()
    except Exception:
        pass
    app.session = None
    s = app.start()
    wait_ready(s)
    return s


def screenshots_folder():
    """The folder screenshots are wanted in, made, or None: `--shots FOLDER`
    (taken off the command line, and kept in QUENZA_E2E_SHOTS for a run again
    under xvfb-run) or QUENZA_E2E_SHOTS."""
    if "--shots" in sys.argv:
        i = sys.argv.index("--shots")
        os.environ["QUENZA_E2E_SHOTS"] = sys.argv[i + 1]
        del sys.argv[i:i + 2]
    folder = os.environ.get("QUENZA_E2E_SHOTS") or None
    if folder:
        os.makedirs(folder, exist_ok=True)
    return folder


def screenshot(folder, name):
    """The whole screen as `name`.png in `folder`, when there is one."""
    if folder:
        subprocess.run(["import", "-window", "root", os.path.join(folder, name + ".png")], check=True, timeout=30)


def app_argument():
    """The path of the app under test, from `--app`."""
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    return parser.parse_args().app


@contextlib.contextmanager
def apps(count, app_path=None, extra_env=None, also=(), sign_out=None):
    """`count` apps (`--app` unless given; not started yet); on the way out
    each is signed out with `sign_out` (when given) and stopped, and, when the
    body ended normally, each log is checked for GLib criticals (and the words
    in `also`), and printed with QUENZA_E2E_SHOW_LOGS."""
    started = [App(app_path or app_argument(), extra_env=extra_env) for _ in range(count)]
    try:
        yield started
    finally:
        if sign_out is not None:
            for app in started:
                sign_out(app)
        outputs = [app.stop() for app in started]
    for output in outputs:
        if os.environ.get("QUENZA_E2E_SHOW_LOGS"):
            print(output)
        check_no_criticals(output, also)


def run_app(body, app_path=None, extra_env=None, also=()):
    """The frame of a test: a display, the app (`--app` unless given),
    `body(app)` starting its sessions, the app stopped and its log checked
    for GLib criticals (and the words in `also`); answers the exit status."""
    ensure_display()
    with apps(1, app_path, extra_env, also) as (app,):
        body(app)
    return finish()


def main(run, script_timeout_ms=30000):
    """The whole of a one-phase test: `run(session)` as the phase "run"."""
    return run_app(lambda app: step("run", run, app.start(script_timeout_ms=script_timeout_ms)))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ensure_display():
    """Re-runs this script under xvfb-run when there is no display."""
    if os.environ.get("DISPLAY"):
        return
    if os.environ.get("QUENZA_E2E_UNDER_XVFB"):
        raise SystemExit("no display even under xvfb-run")
    env = dict(os.environ, QUENZA_E2E_UNDER_XVFB="1")
    cmd = ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24 -nolisten tcp", sys.executable] + sys.argv
    raise SystemExit(subprocess.call(cmd, env=env))


class Session:
    def __init__(self, base, session_id):
        self.base = base
        self.id = session_id

    def _call(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                answer = json.loads(resp.read() or b"null")
        except urllib.error.HTTPError as e:
            text = e.read().decode(errors="replace")
            raise WebDriverError(f"{method} {path}: HTTP {e.code}: {text}") from None
        return answer.get("value") if isinstance(answer, dict) else answer

    def execute(self, script, *args):
        return self._call("POST", f"/session/{self.id}/execute/sync",
                          {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=60):
        """`script` ends by calling `done(value)`; `done` is predefined."""
        wrapped = "const done = arguments[arguments.length - 1];\n" + script
        return self._call("POST", f"/session/{self.id}/execute/async",
                          {"script": wrapped, "args": list(args)}, timeout=timeout + 10)

    def set_script_timeout(self, ms):
        self._call("POST", f"/session/{self.id}/timeouts", {"script": ms})

    def current_url(self):
        return self._call("GET", f"/session/{self.id}/url")

    def wait_for(self, script, timeout=30.0, interval=0.1):
        end = time.monotonic() + timeout
        while True:
            value = self.execute(script)
            if value:
                return value
            if time.monotonic() > end:
                raise WebDriverError(f"timed out waiting for: {script}")
            time.sleep(interval)

    def close_window(self):
        return self._call("DELETE", f"/session/{self.id}/window", timeout=30)

    def close(self):
        try:
            self._call("DELETE", f"/session/{self.id}", timeout=20)
        except Exception:
            pass


class App:
    """WebKitWebDriver plus one session that runs the app under automation."""

    def __init__(self, app_path, test_hooks=True, extra_env=None):
        self.app_path = os.path.abspath(app_path)
        self.data_home = tempfile.mkdtemp(prefix="quenza-e2e-")
        env = dict(os.environ)
        env["XDG_DATA_HOME"] = self.data_home
        env["NO_AT_BRIDGE"] = "1"
        env.setdefault("WEBKIT_DISABLE_DMABUF_RENDERER", "1")
        if test_hooks:
            env["QUENZA_TEST_HOOKS"] = "1"
        else:
            env.pop("QUENZA_TEST_HOOKS", None)
        env.update(extra_env or {})
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.driver_log = open(os.path.join(self.data_home, "driver.log"), "wb")
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env,
                                       stdout=self.driver_log, stderr=subprocess.STDOUT)
        self.session = None

    def start(self, timeout=30.0, script_timeout_ms=30000):
        """Starts the app in a new session, whose scripts may run for `script_timeout_ms`."""
        end = time.monotonic() + timeout
        while True:
            try:
                with urllib.request.urlopen(self.base + "/status", timeout=2) as r:
                    if json.loads(r.read())["value"].get("ready"):
                        break
            except Exception:
                pass
            if time.monotonic() > end or self.driver.poll() is not None:
                raise WebDriverError("WebKitWebDriver did not start")
            time.sleep(0.05)
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": self.app_path, "args": ["--automation"]}}}}
        req = urllib.request.Request(self.base + "/session", data=json.dumps(caps).encode(),
                                     method="POST", headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=timeout) as r:
            value = json.loads(r.read())["value"]
        self.session = Session(self.base, value["sessionId"])
        self.session.set_script_timeout(script_timeout_ms)
        return self.session

    def stop(self):
        """Ends the session and the driver; answers the output of both (the
        app's standard output and error go to the driver's)."""
        if self.session:
            self.session.close()
        if self.driver.poll() is None:
            self.driver.terminate()
            try:
                self.driver.wait(10)
            except subprocess.TimeoutExpired:
                self.driver.kill()
        self.driver_log.close()
        with open(os.path.join(self.data_home, "driver.log"), "rb") as f:
            self.output = f.read().decode(errors="replace")
        shutil.rmtree(self.data_home, ignore_errors=True)
        return self.output

    def __enter__(self):
        self.start()
        return self.session

    def __exit__(self, *exc):
        self.stop()


# The report every end-to-end test prints: one "ok"/"FAIL" line per check and
# a closing line, with the failures collected for the exit status.
failures = []


def check(name, condition, detail=""):
    """Prints and records one check; answers whether it held."""
    print(("ok   " if condition else "FAIL ") + name + ("" if condition else f": {detail}"))
    if not condition:
        failures.append(name)
    return bool(condition)


def step(name, fn, *args):
    """Runs one phase of a test; an exception counts as a failure named `name`
    and the test goes on with its next phase."""
    try:
        return fn(*args)
    except Exception:
        traceback.print_exc()
        failures.append(name)
        return None


def check_no_criticals(output, also=()):
    lines = [line for line in output.splitlines()
             if "CRITICAL" in line or any(word in line for word in also)]
    check("the app logged no GLib criticals" + (" or failed assertions" if also else ""),
          not lines, "\n".join(lines[:10]))


def finish():
    """Prints the closing line and answers the exit status."""
    if failures:
        print(f"{len(failures)} failed: {', '.join(failures)}")
        return 1
    print("all passed")
    return 0
