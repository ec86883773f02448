#!/usr/bin/env python3
"""A loopback TCP proxy in front of the local backend whose realtime service
(or the whole backend) can be switched off and on again.

    realtime_switch_proxy.py --backend http://127.0.0.1:PORT [--port N]

Prints its own URL on the first line of standard output, then reads commands
from standard input, one a line, and answers each with "ok":
  realtime-down  cuts every realtime WebSocket and refuses new ones
                 (other requests still pass)
  all-down       cuts every connection and refuses every new one
  up             passes everything again
The proxy stops when its standard input closes. Bytes pass unchanged; a
connection counts as realtime when its first request line asks for
/realtime/v1/websocket.
"""
import argparse
import socket
import sys
import threading
import urllib.parse

REALTIME_PATH = b"/realtime/v1/websocket"


class Proxy:
    def __init__(self, backend_host, backend_port, port):
        self.backend = (backend_host, backend_port)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(128)
        self.lock = threading.Lock()
        self.mode = "up"
        self.live = []  # (is_realtime, client socket, upstream socket)

    def url(self):
        return f"http://127.0.0.1:{self.listener.getsockname()[1]}"

    def set_mode(self, mode):
        with self.lock:
            self.mode = mode
            cut = [c for c in self.live if mode == "all-down" or (mode == "realtime-down" and c[0])]
        for _, a, b in cut:
            for s in (a, b):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def serve(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.handle, args=(client,), daemon=True).start()

    def handle(self, client):
        first = b""
        try:
            while b"\r\n" not in first and len(first) < 8192:
                chunk = client.recv(4096)
                if not chunk:
                    break
                first += chunk
        except OSError:
            client.close()
            return
        line = first.split(b"\r\n", 1)[0]
        parts = line.split(b" ")
        realtime = len(parts) >= 2 and parts[1].split(b"?", 1)[0].rstrip(b"/") == REALTIME_PATH
        with self.lock:
            refused = self.mode == "all-down" or (self.mode == "realtime-down" and realtime)
        if refused:
            client.close()
            return
        try:
            upstream = socket.create_connection(self.backend)
            upstream.sendall(first)
        except OSError:
            client.close()
            return
        entry = (realtime, client, upstream)
        with self.lock:
            self.live.append(entry)

        def pump(src, dst):
            try:
                while True:
                    data = src.recv(65536)
                    if not data:
                        break
                    dst.sendall(data)
            except OSError:
                pass
            for s in (src, dst):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

        t = threading.Thread(target=pump, args=(upstream, client), daemon=True)
        t.start()
        pump(client, upstream)
        t.join()
        client.close()
        upstream.close()
        with self.lock:
            if entry in self.live:
                self.live.remove(entry)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--backend", required=True)
    ap.add_argument("--port", type=int, default=0)
    args = ap.parse_args()
    b = urllib.parse.urlsplit(args.backend)
    proxy = Proxy(b.hostname, b.port, args.port)
    threading.Thread(target=proxy.serve, daemon=True).start()
    print(proxy.url(), flush=True)
    for line in sys.stdin:
        cmd = line.strip()
        if cmd in ("realtime-down", "all-down", "up"):
            proxy.set_mode(cmd)
            print("ok", flush=True)
        elif cmd:
            print(f"unknown command {cmd}", flush=True)


if __name__ == "__main__":
    main()
