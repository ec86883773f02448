#!/usr/bin/env python3
"""A loopback proxy in front of the local backend that misbehaves on purpose.

    cloud_fault_proxy.py --backend http://127.0.0.1:PORT --mode MODE

Prints its own URL on the first line of standard output and serves until
its standard input closes. Answers pass through unchanged, except that the
backend's origin in bodies becomes the proxy's (so signed URLs lead back
here), and except what MODE changes:
  pass              nothing more
  cut-body          answers with the declared length but only half the body
  cut-image         the same, for storage GETs only (a picture cut half-way)
  redirect-http     every request is sent to a plain-http host elsewhere
  redirect-backend  every request is sent to the backend itself (another origin)
  no-count          listings lose their total ("0-999/*")
  inflate-count     listings claim one row more than there is
  storage-redirect  storage GETs are sent on to the backend with a 302
  image-declared    storage GETs answer image/png declaring 50 MiB + 1 byte
  image-streamed    storage GETs stream 50 MiB + 1 byte without a length
  416-total         listings lose their total; a page past the first is
                    answered 416 with the total it starts at ("*/1000")
  416-bare          the same, but the 416 carries no content-range
  lacks-sort-key    the boards table has no sort_key column: a select naming
                    it is refused as PostgREST refuses it (400, code 42703)
  lacks-is-template the same for is_template
GET /__proxy/refused answers how many requests a lacks-* mode refused.
With --fail-path REGEX, requests whose path and query match answer 500.
With --stop-after N, the proxy forwards N requests and then drops every
connection without an answer, as a backend that went away.
With --tls-cert and --tls-key it is a TLS terminator (https) in front of the
backend.
"""
import argparse
import http.client
import http.server
import json
import socketserver
import re
import ssl
import sys
import threading
import urllib.parse

CAP = 52_428_800


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--backend", required=True)
    ap.add_argument("--mode", default="pass")
    ap.add_argument("--tls-cert", help="serve https with this certificate chain (PEM)")
    ap.add_argument("--tls-key", help="the certificate's private key (PEM)")
    ap.add_argument("--fail-path", help="answer 500 to requests whose path and query match")
    ap.add_argument("--stop-after", type=int, help="drop every request after this many")
    args = ap.parse_args()
    fail_path = re.compile(args.fail_path) if args.fail_path else None
    forwarded = [0]
    count_lock = threading.Lock()
    backend = urllib.parse.urlsplit(args.backend)
    backend_origin = f"{backend.scheme}://{backend.netloc}"

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def answer(self, status, body=b"", headers=()):
            self.send_response(status)
            for k, v in headers:
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def handle_any(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            mode = args.mode
            if self.path == "/__proxy/refused":
                self.answer(200, str(refused[0]).encode())
                return
            split = urllib.parse.urlsplit(self.path)
            listing = self.command == "GET" and split.path.startswith("/rest/v1/")
            if mode.startswith("lacks-") and listing and split.path == "/rest/v1/boards":
                column = mode[len("lacks-"):].replace("-", "_")
                select = urllib.parse.parse_qs(split.query).get("select", [""])[0]
                if column in select.split(","):
                    with lock:
                        refused[0] += 1
                    error = {"code": "42703", "details": None, "hint": None,
                             "message": f"column boards.{column} does not exist"}
                    self.answer(400, json.dumps(error).encode(), [("Content-Type", "application/json; charset=utf-8")])
                    return
            if mode.startswith("416-") and listing:
                start = (self.headers.get("Range") or "0-").split("-", 1)[0].strip()
                if start.isdigit() and int(start) > 0:
                    error = {"code": "PGRST103", "details": None, "hint": None,
                             "message": "Requested range not satisfiable"}
                    headers = [("Content-Type", "application/json; charset=utf-8")]
                    if mode == "416-total":
                        headers.append(("Content-Range", f"*/{start}"))
                    self.answer(416, json.dumps(error).encode(), headers)
                    return
            if args.stop_after is not None:
                with count_lock:
                    forwarded[0] += 1
                    stopped = forwarded[0] > args.stop_after
                if stopped:
                    self.close_connection = True
                    self.connection.shutdown(2)
                    return
            if fail_path and fail_path.search(urllib.parse.unquote(self.path)):
                data = b'{"message":"Injected failure"}'
                self.send_response(500)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)
                return
            if mode == "redirect-http":
                self.send_response(307)
                self.send_header("Location", "http://example.com" + self.path)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if mode == "redirect-backend":
                self.send_response(307)
                self.send_header("Location", backend_origin + self.path)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if mode == "storage-redirect" and self.command == "GET" and self.path.startswith("/storage-s3/"):
                self.send_response(302)
                self.send_header("Location", backend_origin + self.path)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if mode.startswith("image-") and self.command == "GET" and self.path.startswith("/storage-s3/"):
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                if mode == "image-declared":
                    self.send_header("Content-Length", str(CAP + 1))
                    self.end_headers()
                    self.wfile.write(b"\0" * 65536)
                    return
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                left = CAP + 1
                chunk = b"\0" * (1 << 20)
                try:
                    while left > 0:
                        n = min(left, len(chunk))
                        self.wfile.write(b"%x\r\n" % n + chunk[:n] + b"\r\n")
                        left -= n
                    self.wfile.write(b"0\r\n\r\n")
                except OSError:
                    pass
                return
            conn = http.client.HTTPConnection(backend.hostname, backend.port, timeout=60)
            headers = {k: v for k, v in self.headers.items() if k.lower() not in ("host", "content-length")}
            path = self.path.replace(proxy_origin, backend_origin)
            conn.request(self.command, path, body=body, headers=headers)
            res = conn.getresponse()
            data = res.read().replace(backend_origin.encode(), proxy_origin.encode())
            self.send_response(res.status)
            for k, v in res.getheaders():
                if k.lower() == "content-range" and "/" in v and mode in ("no-count", "inflate-count", "416-total", "416-bare"):
                    head, total = v.rsplit("/", 1)
                    v = head + "/*" if mode != "inflate-count" or not total.isdigit() else f"{head}/{int(total) + 1}"
                if k.lower() not in ("content-length", "transfer-encoding", "connection"):
                    self.send_header(k, v)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            cut_image = mode == "cut-image" and self.command == "GET" and self.path.startswith("/storage-s3/")
            if (mode == "cut-body" or cut_image) and len(data) > 1:
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(2)
                return
            self.wfile.write(data)

        do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = handle_any

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            pass  # a client that gives up mid-answer is what some modes are for

    refused = [0]
    lock = threading.Lock()
    server = Server(("127.0.0.1", 0), Handler)
    scheme = "http"
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        scheme = "https"
    proxy_origin = f"{scheme}://127.0.0.1:{server.server_address[1]}"
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(proxy_origin, flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
