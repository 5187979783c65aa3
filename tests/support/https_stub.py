#!/usr/bin/env python3
"""An HTTPS server on 127.0.0.1 for network tests (driven by tests/support/HttpsStub).

    https_stub.py --ca DIR --work DIR --parent PID

DIR of --ca holds the test CA (made on first use, name-constrained to localhost and
127.0.0.1) and the server's certificate. The server reads its routes from WORK/routes.json
on every request, appends one JSON line per request to WORK/requests.log before it answers,
prints "READY <port>" once it listens, and dies with the process PID.

A route: {"status": 200, "body": FILE, "headers": {...}, "mode": MODE, "bytes": N,
"interval_ms": N}. Modes: "normal" (with Content-Length), "nolength" (closed at the end),
"drip" (N bytes every interval), "stall" (headers, then nothing), "stall_after" (N bytes of
the body, then nothing), "truncate" (announces the whole length, sends N bytes, closes).
Unknown paths answer 404 with an empty body.
"""

import argparse
import ctypes
import http.server
import json
import os
import signal
import ssl
import subprocess
import threading
import time

STOP = threading.Event()
LOG_LOCK = threading.Lock()


def make_certificates(ca_dir):
    ca_key, ca_pem = os.path.join(ca_dir, "ca.key"), os.path.join(ca_dir, "ca.pem")
    key, pem = os.path.join(ca_dir, "server.key"), os.path.join(ca_dir, "server.pem")
    if os.path.exists(pem):
        return pem, key
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    subprocess.run(["openssl", "req", "-x509", *curve, "-keyout", ca_key, "-out", ca_pem,
                    "-days", "2", "-subj", "/CN=Kavro test CA",
                    "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                    "-addext", "nameConstraints=critical,permitted;DNS:localhost,"
                               "permitted;IP:127.0.0.1/255.255.255.255"],
                   check=True, capture_output=True)
    csr, ext = os.path.join(ca_dir, "server.csr"), os.path.join(ca_dir, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                "basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\n")
    subprocess.run(["openssl", "req", *curve, "-keyout", key + ".tmp", "-out", csr,
                    "-subj", "/CN=localhost"], check=True, capture_output=True)
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key,
                    "-set_serial", str(int.from_bytes(os.urandom(8), "big")), "-days", "2",
                    "-extfile", ext, "-out", pem + ".tmp"], check=True, capture_output=True)
    os.replace(key + ".tmp", key)
    os.replace(pem + ".tmp", pem)
    return pem, key


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def setup(self):
        self.request.settimeout(30)
        try:
            self.request.do_handshake()
        except (ssl.SSLError, OSError):
            self.close_connection = True
        super().setup()

    def log_message(self, *args):
        pass

    def route(self):
        try:
            with open(os.path.join(self.server.work, "routes.json"), "rb") as f:
                routes = json.load(f)
        except (OSError, ValueError):
            routes = {}
        return routes.get(self.path.split("?")[0])

    def do_GET(self):
        entry = {"method": "GET", "path": self.path,
                 "headers": {k.lower(): v for k, v in self.headers.items()}}
        with LOG_LOCK, open(os.path.join(self.server.work, "requests.log"), "a") as log:
            log.write(json.dumps(entry) + "\n")
        route = self.route()
        if route is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        path = route.get("body")
        size = os.path.getsize(path) if path else 0
        mode = route.get("mode", "normal")
        self.send_response(route.get("status", 200))
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if mode != "nolength" and mode != "stall":
            self.send_header("Content-Length", str(size))
        self.end_headers()
        self.wfile.flush()
        try:
            if mode == "stall":
                STOP.wait()
            elif mode in ("stall_after", "truncate"):
                self.send_body(path, route.get("bytes", 0), 1 << 20, 0)
                if mode == "stall_after":
                    STOP.wait()
            elif mode == "drip":
                self.send_body(path, size, route.get("bytes", 1024), route.get("interval_ms", 20) / 1000)
            else:
                self.send_body(path, size, 1 << 20, 0)
        except (OSError, ssl.SSLError):
            pass

    def send_body(self, path, count, step, pause):
        if not path:
            return
        with open(path, "rb") as f:
            while count > 0:
                chunk = f.read(min(count, step))
                if not chunk:
                    break
                self.wfile.write(chunk)
                self.wfile.flush()
                count -= len(chunk)
                if pause:
                    time.sleep(pause)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def get_request(self):
        sock, address = self.socket.accept()
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ca", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--parent", type=int, required=True)
    args = parser.parse_args()
    pem, key = make_certificates(args.ca)
    server = Server(("127.0.0.1", 0), Handler)
    server.work = args.work
    server.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    server.context.load_cert_chain(pem, key)
    print("READY %d" % server.server_address[1], flush=True)
    # Ends with the test process even when that one is killed.
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    if os.getppid() != args.parent:
        return
    server.serve_forever()


if __name__ == "__main__":
    main()
