"""End-to-end test of updates in the real app: a release served on 127.0.0.1
and signed with a minisign key made for the test. The installed app is a copy
of the build in a folder of its own; the new release is the same program with
its version string changed. A package whose signature does not verify is
refused with the verification message and leaves the installed file as it
was; the signed one is downloaded, installed over the executable, and the app
restarts into it; started again, it is the new version and up to date.

    python3 test_updates.py --app <path to quenza>
"""
import base64
import hashlib
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import webdriver

from webdriver import check

OLD, NEW = b"0.8.15", b"0.8.16"


class Release(http.server.ThreadingHTTPServer):
    """The release endpoint: the manifest and the package, as the test sets them."""

    def __init__(self):
        super().__init__(("127.0.0.1", 0), ReleaseHandler)
        self.files = {}
        self.thread = threading.Thread(target=self.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return f"http://127.0.0.1:{self.server_address[1]}{path}"

    def close(self):
        self.shutdown()
        self.server_close()


class ReleaseHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = self.server.files.get(self.path)
        if body is None:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        for at in range(0, len(body), 1 << 20):
            self.wfile.write(body[at:at + (1 << 20)])

    def log_message(self, *args):
        pass


def minisign_key(folder):
    """A throw-away key made by minisign itself; answers (setting, secret key path)."""
    pub, sec = os.path.join(folder, "test.pub"), os.path.join(folder, "test.key")
    subprocess.run(["minisign", "-G", "-W", "-f", "-p", pub, "-s", sec], check=True, capture_output=True)
    with open(pub, "rb") as f:
        return base64.b64encode(f.read()).decode(), sec


def minisign_sign(secret, path, comment):
    """The Base64 of minisign's .sig file for the file at `path`."""
    sig = path + ".minisig"
    subprocess.run(["minisign", "-S", "-s", secret, "-m", path, "-x", sig, "-t", comment], check=True,
                   capture_output=True)
    with open(sig, "rb") as f:
        return base64.b64encode(f.read()).decode()


def manifest(release, signature):
    return json.dumps({
        "version": NEW.decode(), "notes": "Sharper thumbnails", "pub_date": "2027-01-05T10:00:00Z",
        "platforms": {"linux-x86_64": {"url": release.url("/quenza-0.8.16"), "signature": signature}},
    }).encode()


def app_pid(app):
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                env = f.read().split(b"\0")
            exe = os.readlink(f"/proc/{entry}/exe")
        except OSError:
            continue
        if f"XDG_DATA_HOME={app.data_home}".encode() in env and exe.startswith(app.app_path):
            return int(entry)
    return None


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def notice_text(s):
    return s.execute("const n = document.querySelector('[data-testid=\"update-notice\"]'); return n ? n.textContent : '';")


def click(s, testid):
    s.execute(f"document.querySelector('[data-testid=\"{testid}\"]').click()")


def refuse_bad_signature(s, release, installed, good_sig, bad_sig):
    webdriver.wait_ready(s)
    s.wait_for("return (document.querySelector('[data-testid=\"update-notice\"]') || {}).textContent?.includes('Update Available: v0.8.16')")
    text = notice_text(s)
    check("the notice offers the new version", "Update Available: v0.8.16" in text, text)
    check("and names the running one", "Current version: v0.8.15" in text, text)
    check("and shows the release notes", "Sharper thumbnails" in text, text)
    before = digest(installed)
    click(s, "update-now")
    s.wait_for("return !!document.querySelector('[data-testid=\"update-error-text\"]')", timeout=120)
    shown = s.execute("return document.querySelector('[data-testid=\"update-error-text\"]').textContent")
    check("a package whose signature does not verify is refused in words",
          shown == "Update verification failed. The update signature could not be verified.", shown)
    check("and the installed executable is byte for byte as it was", digest(installed) == before)
    left = sorted(os.listdir(os.path.dirname(installed)))
    check("and no temporary file is left beside it", left == ["quenza"], left)
    check("and the app keeps running", s.execute("return document.readyState") == "complete")
    # The release is mended: the next check offers it signed properly.
    release.files["/releases/latest.json"] = manifest(release, good_sig)
    s.execute("document.querySelector('[aria-label=\"Dismiss error\"]').click()")
    s.wait_for("return !document.querySelector('[data-testid=\"update-notice\"]')")


def install_and_restart(app, s, installed, new_bytes):
    pid = app_pid(app)
    check("the app's process is found", pid is not None)
    click(s, "check-for-updates")
    s.wait_for("return !!document.querySelector('[data-testid=\"update-now\"]')", timeout=60)
    started_at = time.monotonic()
    click(s, "update-now")
    # The page shows the download, then the install, then the program starts
    # again: same process, now running the new file.
    deadline = time.monotonic() + 120
    restarted = False
    while time.monotonic() < deadline:
        try:
            if os.stat(f"/proc/{pid}/exe").st_ino == os.stat(installed).st_ino and digest(installed) == hashlib.sha256(new_bytes).hexdigest():
                restarted = True
                break
        except OSError:
            pass
        time.sleep(0.2)
    print(f"     download, install and restart took {time.monotonic() - started_at:.1f} s for {len(new_bytes)} bytes")
    check("the new executable was installed over the old one", digest(installed) == hashlib.sha256(new_bytes).hexdigest())
    check("and the app restarted into it", restarted)
    left = sorted(os.listdir(os.path.dirname(installed)))
    check("and nothing but the executable is in its folder", left == ["quenza"], left)
    check("and it is still runnable", os.access(installed, os.X_OK))
    time.sleep(3)
    try:
        alive = os.readlink(f"/proc/{pid}/exe") == installed
    except OSError:
        alive = False
    check("the restarted app keeps running", alive)
    os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + 15
    while app_pid(app) and time.monotonic() < deadline:
        time.sleep(0.1)


def new_version_runs(installed, env):
    app = webdriver.App(installed, extra_env=env)
    try:
        s = app.start()
        webdriver.wait_ready(s)
        version = s.wait_for("const v = document.querySelector('[data-testid=\"sidebar-version\"]').textContent; return v === 'v...' ? null : v;")
        check("started again, the app is the new version", version == "v0.8.16", version)
        answer = s.execute_async("window.__QUENZA__.invoke('plugin:updater|check').then(done, e => done({error: String(e)}))")
        check("and finds itself up to date", answer is None, answer)
        time.sleep(1)
        check("and shows no update notice", "Update Available" not in notice_text(s), notice_text(s))
    finally:
        output = app.stop()
    webdriver.check_no_criticals(output)


def main():
    webdriver.ensure_display()
    built = os.path.abspath(webdriver.app_argument())
    work = tempfile.mkdtemp(prefix="quenza-update-")
    release = Release()
    try:
        install_dir = os.path.join(work, "opt")
        os.makedirs(install_dir)
        installed = os.path.join(install_dir, "quenza")
        shutil.copy2(built, installed)
        with open(built, "rb") as f:
            old_bytes = f.read()
        # The version is one string in the program's data (and its debug
        # information); the release differs from this build only there.
        check("the build holds its version string", old_bytes.count(OLD + b"\0") >= 1)
        new_bytes = old_bytes.replace(OLD + b"\0", NEW + b"\0")
        package = os.path.join(work, "quenza-0.8.16")
        with open(package, "wb") as f:
            f.write(new_bytes)
        pubkey, secret = minisign_key(work)
        # As a release is signed: the version beside the file name in the
        # trusted comment, which the app checks against the manifest.
        release_comment = "file:quenza-0.8.16\tversion:0.8.16"
        good_sig = minisign_sign(secret, package, release_comment)
        other = os.path.join(work, "other")
        with open(other, "wb") as f:
            f.write(old_bytes)
        bad_sig = minisign_sign(secret, other, release_comment)  # a real signature of other bytes
        release.files["/quenza-0.8.16"] = new_bytes
        release.files["/releases/latest.json"] = manifest(release, bad_sig)
        env = {"QUENZA_TEST_UPDATER_ENDPOINT": release.url("/releases/latest.json"),
               "QUENZA_TEST_UPDATER_PUBKEY": pubkey}

        app = webdriver.App(installed, extra_env=env)
        try:
            s = app.start()
            webdriver.step("refuse_bad_signature", refuse_bad_signature, s, release, installed, good_sig, bad_sig)
            webdriver.step("install_and_restart", install_and_restart, app, s, installed, new_bytes)
        finally:
            output = app.stop()
        webdriver.check_no_criticals(output)
        if "install_and_restart" not in webdriver.failures:
            webdriver.step("new_version_runs", new_version_runs, installed, env)
        return webdriver.finish()
    finally:
        release.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
