"""End-to-end test of the realtime channel in the real app against the local
backend: the "Live" pill once signed in; on a board shared with a second
user (played by the official Supabase client), each sees the other on the
board, the owner's pointer and selection reach the other user and theirs
show on the owner's canvas; with the realtime service cut off the app keeps
working and says so, and it reconnects when the service is back.

    python3 test_realtime.py --app <path to quenza>

Prints the delay of the owner's cursor messages as a figure (no assertion).
"""
import json
import os
import queue
import subprocess
import sys
import threading
import time

import local_cloud
import webdriver
from local_cloud import rest
from test_accounts import sign_in_through_dialog
from test_canvas import actions, canvas_rect, keys, move, pointer, to_screen
from webdriver import check

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
PASSWORD = "Quenza-E2E-test1"

BOARDS_JS = "window.__QUENZA__.invoke('list_boards').then(done, e => done({error: String(e)}));"
PILL = "(document.querySelector('[data-testid=\"realtime-live-pill\"]') || {dataset: {}}).dataset.status"
PILL_JS = f"return {PILL} || null;"


class Proxy:
    """tests/tools/realtime_switch_proxy.py in front of the backend."""

    def __init__(self, backend_url):
        self.proc = subprocess.Popen([sys.executable, os.path.join(REPO, "tests", "tools", "realtime_switch_proxy.py"),
                                      "--backend", backend_url], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.url = self.proc.stdout.readline().strip()

    def command(self, c):
        self.proc.stdin.write(c + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip() == "ok"

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(10)


class Peer:
    """tests/e2e/realtime_peer.cjs: the second user, on a board's channels."""

    def __init__(self, url, key, email, board_id):
        self.proc = subprocess.Popen(["node", os.path.join(HERE, "realtime_peer.cjs"), url, key, email, PASSWORD, board_id],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            try:
                self.lines.put(json.loads(line))
            except ValueError:
                pass

    def wait(self, predicate, timeout=30):
        """The first line (since the start) that matches, or None."""
        for m in self.seen:
            if predicate(m):
                return m
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                m = self.lines.get(timeout=max(0.01, end - time.monotonic()))
            except queue.Empty:
                break
            self.seen.append(m)
            if predicate(m):
                return m
        return None

    def send(self, command):
        self.proc.stdin.write(json.dumps(command) + "\n")
        self.proc.stdin.flush()

    def stop(self):
        try:
            self.proc.stdin.close()
            self.proc.wait(10)
        except Exception:
            self.proc.kill()


def pill(s, status, timeout=30):
    return s.wait_for(f"return {PILL} === {json.dumps(status)}", timeout=timeout)


def run(app, backend_url, key, proxy):
    owner_email = f"rt-owner-{os.getpid()}@example.com"
    peer_email = f"rt-peer-{os.getpid()}@example.com"
    s = app.start()
    webdriver.wait_ready(s)
    board_id = webdriver.new_board(s, "Shared live board")
    signed_in = sign_in_through_dialog(s, "signup", owner_email, PASSWORD)
    check("signing up signs in", signed_in)
    try:
        if signed_in:
            shared_run(s, backend_url, key, proxy, owner_email, peer_email, board_id)
    finally:
        # The keyring is the test session's: later tests must start signed out.
        s.execute_async("window.__QUENZA__.invoke('sign_out').then(() => done(null), e => done(String(e)));")


def board_in_cloud(backend_url, key, token, board_id, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        rows = rest(backend_url, key, f"/rest/v1/boards?id=eq.{board_id}&select=id", token)
        if rows:
            return True
        time.sleep(0.5)
    return False


def shared_run(s, backend_url, key, proxy, owner_email, peer_email, board_id):
    check("the Live pill shows once the change channels are joined", pill(s, "connected"), s.execute(PILL_JS))

    # The sign-in sync takes the board to the cloud under its own id; it is
    # then shared with a second account.
    owner = rest(backend_url, key, "/auth/v1/token?grant_type=password",
                 body={"email": owner_email, "password": PASSWORD})
    check("the sign-in sync takes the board to the cloud",
          board_in_cloud(backend_url, key, owner["access_token"], board_id))
    rest(backend_url, key, "/auth/v1/signup", body={"email": peer_email, "password": PASSWORD})
    shared = rest(backend_url, key, "/functions/v1/manage-board-shares", owner["access_token"],
                  {"action": "create", "board_id": board_id, "email": peer_email, "access_level": "view"})
    check("the board is shared with the second user", shared and shared.get("success"), shared)

    peer = Peer(backend_url, key, peer_email, board_id)
    try:
        check("the second user joins the board's broadcast channel",
              peer.wait(lambda m: m["event"] == "broadcast-status" and m["status"] == "SUBSCRIBED"),
              peer.seen[-3:])
        # The app joined the private channels before the board reached the
        # cloud; the realtime client's own rejoin gets in once it is there.
        check("the second user sees the owner on the board",
              peer.wait(lambda m: m["event"] == "presence" and owner["user"]["id"] in m["users"], timeout=60),
              peer.seen[-3:])
        check("the owner's header shows the second user",
              s.wait_for("return document.querySelectorAll('[data-testid=\"collaborator-avatar\"]').length === 1",
                         timeout=30))

        rect = canvas_rect(s)
        delays = []
        for i in range(40):
            x, y = 10 + i * 3, -20 + i
            actions(s, pointer(move(*to_screen(rect, x, y))))
            got = peer.wait(lambda m: m["event"] == "cursor" and abs(m["payload"]["x"] - x) < 0.5
                            and abs(m["payload"]["y"] - y) < 0.5, timeout=10)
            if got:
                delays.append(got["at"] - got["payload"]["sentAt"])
            time.sleep(0.05)
        check("the owner's pointer reaches the second user in board units", len(delays) >= 35, len(delays))
        first = peer.wait(lambda m: m["event"] == "cursor")
        check("cursor messages name the owner", first and first["payload"]["userId"] == owner["user"]["id"], first)
        if delays:
            delays.sort()
            print(f"figure: owner cursor → second user, {len(delays)} moves: median {delays[len(delays) // 2]} ms, "
                  f"p95 {delays[int(len(delays) * 0.95) - 1]} ms, max {delays[-1]} ms")

        # A note, selected: its box reaches the second user.
        actions(s, pointer(move(*to_screen(rect, -150, -24))))
        actions(s, keys("n"))
        actions(s, keys("\ue00c"))
        actions(s, pointer(move(*to_screen(rect, -140, -14)), {"type": "pointerDown", "button": 0},
                           {"type": "pointerUp", "button": 0}))
        selection = peer.wait(lambda m: m["event"] == "selection" and m["payload"]["width"] > 0, timeout=15)
        check("the owner's selection reaches the second user as a box", selection, peer.seen[-3:])

        # The second user's pointer shows on the owner's canvas.
        peer.send({"cursor": {"x": 40, "y": 40}})
        check("the second user's cursor shows on the owner's canvas",
              s.wait_for("return !!document.querySelector('[data-testid=\"remote-cursor\"]')", timeout=15))

        # The realtime service goes away: the app says so and keeps working.
        proxy.command("realtime-down")
        check("without the realtime service the pill leaves Live",
              s.wait_for(f"return {PILL} !== 'connected'", timeout=30), s.execute(PILL_JS))
        check("the app keeps working meanwhile", webdriver.new_board(s, "Made while cut off"))
        proxy.command("up")
        check("the app reconnects when the service is back", pill(s, "connected", timeout=60), s.execute(PILL_JS))
        webdriver.wait_ready(s)
        boards = s.execute_async(BOARDS_JS)
        check("nothing made while cut off was lost", any(b["name"] == "Made while cut off" for b in boards), boards)
        # Back on the board after reconnecting, the pointer reaches the peer again.
        s.execute(f"document.querySelector('[data-testid=\"board-item-{board_id}\"]').click()")
        time.sleep(1)
        again = None
        for i in range(30):
            actions(s, pointer(move(*to_screen(rect, 200 + i, 5))))
            again = peer.wait(lambda m: m["event"] == "cursor" and m["payload"]["x"] >= 199.5, timeout=2)
            if again:
                break
        check("after the reconnect the owner's pointer reaches the second user again", again)
    finally:
        peer.stop()


def main():
    with local_cloud.backend() as cloud:
        proxy = Proxy(cloud.url)
        try:
            env = {"QUENZA_SUPABASE_URL": proxy.url, "QUENZA_SUPABASE_ANON_KEY": cloud.key}
            return webdriver.run_app(lambda app: webdriver.step("run", run, app, cloud.url, cloud.key, proxy),
                                     extra_env=env)
        finally:
            proxy.stop()


if __name__ == "__main__":
    raise SystemExit(main())
