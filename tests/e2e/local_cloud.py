"""The local backend as the end-to-end tests run it, and the frame the cloud
tests share: the backend in a folder of its own, the real apps pointed at it,
and on the way out each app signed out (the keyring is the test session's:
later tests must start signed out), stopped and its log checked, then the
backend stopped and its folder removed.

    with local_cloud.backend() as cloud, local_cloud.apps(2, cloud.env) as (a, b):
        ...
    return webdriver.finish()
"""
import contextlib
import json
import os
import shutil
import subprocess
import tempfile
import time
import urllib.request

import webdriver

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def _read_env_file(path):
    values = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                key, _, value = line.strip().partition("=")
                values[key] = value
    return values


def _launch(folder, port, env_file, log_name, extra_env=None):
    """Starts scripts/backend.sh on `port` (0: a free one) over `folder`'s data;
    answers the process and the values it wrote, once it says it is up."""
    # A file left by an earlier start would say "up" before this one is.
    if os.path.exists(env_file):
        os.remove(env_file)
    log = open(os.path.join(folder, log_name), "wb")
    proc = subprocess.Popen(["bash", os.path.join(REPO, "scripts", "backend.sh"), "--data-dir",
                             os.path.join(folder, "data"), "--port", str(port), "--env-file", env_file],
                            stdout=log, stderr=subprocess.STDOUT,
                            env=dict(os.environ, **extra_env) if extra_env else None)
    end = time.monotonic() + 120
    while time.monotonic() < end and proc.poll() is None:
        values = _read_env_file(env_file)
        if "QUENZA_SUPABASE_URL" in values and "QUENZA_SUPABASE_ANON_KEY" in values:
            return proc, values
        time.sleep(0.1)
    stop_backend(proc)
    raise RuntimeError("the local backend did not start")


def stop_backend(proc):
    if proc.poll() is None:
        proc.terminate()
    try:
        proc.wait(30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(10)


class Backend:
    """One local backend: its folder (with the database under "data"), its
    address and publishable key, and the environment that points an app at it.
    It can be stopped and started again on the same port and data."""

    def __init__(self, extra_env=None, folder=None):
        self.extra_env = extra_env
        self.folder = folder or tempfile.mkdtemp(prefix="quenza-e2e-backend-")
        os.chmod(self.folder, 0o755)
        self.proc, self.values = _launch(self.folder, 0, os.path.join(self.folder, "env"), "log", extra_env)
        self.url = self.values["QUENZA_SUPABASE_URL"]
        self.key = self.values["QUENZA_SUPABASE_ANON_KEY"]
        self.port = int(self.url.rsplit(":", 1)[1].split("/")[0])
        self.data = os.path.join(self.folder, "data")

    @property
    def env(self):
        """What an app needs to use this backend."""
        return {"QUENZA_SUPABASE_URL": self.url, "QUENZA_SUPABASE_ANON_KEY": self.key}

    def stop(self):
        if self.proc is not None:
            stop_backend(self.proc)
            self.proc = None

    def restart(self):
        """Starts the backend again on its port and data folder; a start that
        fails (the port or the cluster still being let go) is tried again."""
        self.stop()
        for attempt in range(3):
            try:
                self.proc, _ = _launch(self.folder, self.port, os.path.join(self.folder, "env-again"),
                                       "log-again", self.extra_env)
                return
            except RuntimeError:
                with open(os.path.join(self.folder, "log-again"), errors="replace") as f:
                    print("the backend did not start again:", f.read()[-2000:])
                if attempt == 2:
                    raise
                time.sleep(3)

    def secret_key(self):
        with open(os.path.join(self.data, "keys.json")) as f:
            return json.load(f)["secretKey"]


@contextlib.contextmanager
def backend(extra_env=None, folder=None):
    """A running `Backend`, stopped and its folder removed on the way out."""
    cloud = Backend(extra_env, folder)
    try:
        yield cloud
    finally:
        cloud.stop()
        shutil.rmtree(cloud.folder, ignore_errors=True)


def rest(url, key, path, token=None, body=None, method=None, prefer=None):
    """One request to the backend with the key (and a token, and PostgREST's
    Prefer header where given); answers the JSON it returns (None for none)."""
    headers = {"apikey": key, "Content-Type": "application/json"}
    if token:
        headers["Authorization"] = f"Bearer {token}"
    if prefer:
        headers["Prefer"] = prefer
    req = urllib.request.Request(url + path, data=json.dumps(body).encode() if body is not None else None,
                                 headers=headers, method=method or ("POST" if body is not None else "GET"))
    with urllib.request.urlopen(req, timeout=30) as r:
        text = r.read()
        return json.loads(text) if text else None


SIGN_OUT_JS = "window.__QUENZA__.invoke('sign_out').then(() => done(null), e => done(String(e)));"


def sign_out_quietly(app):
    """Signs the app's account out through the bridge, whatever state it is in."""
    if app.session is not None:
        try:
            app.session.execute_async(SIGN_OUT_JS)
        except Exception:
            pass


def apps(count, env, app_path=None, sign_out=sign_out_quietly):
    """`webdriver.apps` using the backend of `env`, each app signed out with
    `sign_out` on the way out."""
    return webdriver.apps(count, app_path, env, sign_out=sign_out)
