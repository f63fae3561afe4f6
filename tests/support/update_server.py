#!/usr/bin/env python3
"""A small HTTPS server that plays the update server in the updater's tests.

    update_server.py ROOT STATE

Serves the files under ROOT over TLS on 127.0.0.1, on a port the system picks,
with a self-signed certificate for IP 127.0.0.1 that it makes in STATE
(cert.pem, key.pem; made with the openssl program). When it listens it writes
"PORT <number>" on a line of its own to standard output. Every request is
appended to STATE/requests.log as "<method> <path>".

The first part of a path may choose how the answer comes:
    /status/<code>/...   answers <code> with a short text body
    /slow/...            sends the file in 1 KiB pieces, one every 50 ms
    /stall/...           sends the headers and the first KiB, then nothing more
    /endless/...         for a .run file: sends it, then zeros without end and
                         without a Content-Length (bounded: 1 GiB or 60 s)
    /biglength/...       for a .run file: announces a Content-Length of 1 TiB,
                         then sends the file
Other files under /endless/ and /biglength/ are sent as usual.
Anything else is a plain file below ROOT (404 when there is none).
"""
import http.server
import os
import ssl
import subprocess
import sys
import threading
import time


def make_certificate(state):
    cert = os.path.join(state, "cert.pem")
    key = os.path.join(state, "key.pem")
    if not os.path.exists(cert):
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
             "-addext", "subjectAltName=IP:127.0.0.1"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(self.server.state, "requests.log"), "a") as log:
            log.write("%s %s\n" % (self.command, self.path))
        parts = self.path.split("?")[0].lstrip("/").split("/")
        mode = parts[0] if parts else ""
        if mode == "status" and len(parts) > 1:
            body = b"error page\n"
            self.send_response(int(parts[1]))
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if mode in ("slow", "stall", "endless", "biglength"):
            parts = parts[1:]
        path = os.path.realpath(os.path.join(self.server.root, *parts))
        if not path.startswith(self.server.root + os.sep) or not os.path.isfile(path):
            body = b"not found\n"
            self.send_response(404)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        with open(path, "rb") as f:
            data = f.read()
        if mode in ("endless", "biglength") and not path.endswith(".run"):
            mode = ""
        self.send_response(200)
        if mode == "endless":
            self.send_header("Connection", "close")
            self.close_connection = True
        elif mode == "biglength":
            self.send_header("Content-Length", str(1 << 40))
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            if mode == "slow":
                for at in range(0, len(data), 1024):
                    self.wfile.write(data[at:at + 1024])
                    self.wfile.flush()
                    time.sleep(0.05)
            elif mode == "stall":
                self.wfile.write(data[:1024])
                self.wfile.flush()
                time.sleep(30)
            elif mode == "endless":
                self.wfile.write(data)
                zeros = bytes(64 * 1024)
                sent, start = 0, time.monotonic()
                while sent < (1 << 30) and time.monotonic() - start < 60:
                    self.wfile.write(zeros)
                    sent += len(zeros)
            else:
                self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


def main():
    root = os.path.realpath(sys.argv[1])
    state = sys.argv[2]
    cert, key = make_certificate(state)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = root
    server.state = state
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
