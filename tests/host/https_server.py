#!/usr/bin/python3
"""HTTPS on 127.0.0.1 for the update tests: files from a folder, and a few answers of its own.

Usage: https_server.py FOLDER CERT KEY. Prints "PORT PID" once it listens.
  /status/<code>   that status, no body
  /hang            never answers
  /headers         the request's headers as a JSON object
  /unsized/<n>     n bytes without a Content-Length (the end of the connection ends the body)
  /to-http/<path>  a redirect to the same path over plain http
  /trickle/<rate>/<name>  the file <name> at <rate> bytes a second while <name>.trickle exists (looked at as
                   the request comes), else all at once
"""
import http.server
import json
import os
import ssl
import sys
import time

folder, cert, key = sys.argv[1:4]


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=folder, **kwargs)

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", length=True):
        self.send_response(status)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        parts = self.path.split("/", 2)
        if parts[1] == "status":
            self.answer(int(parts[2]))
        elif parts[1] == "hang":
            time.sleep(600)
        elif parts[1] == "headers":
            self.answer(200, json.dumps(dict(self.headers)).encode())
        elif parts[1] == "unsized":
            self.close_connection = True
            self.answer(200, b"u" * int(parts[2]), length=False)
        elif parts[1] == "trickle":
            rate, name = parts[2].split("/", 1)
            self.trickle(os.path.join(folder, name), int(rate))
        elif parts[1] == "to-http":
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/%s" % (self.server.server_address[1], parts[2]))
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            super().do_GET()

    def trickle(self, path, rate):
        with open(path, "rb") as f:
            body = f.read()
        slow = os.path.exists(path + ".trickle")
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not slow:
            self.wfile.write(body)
            return
        # Ten writes a second; a client that gives up ends it.
        step = max(1, rate // 10)
        pause = step / rate
        try:
            for at in range(0, len(body), step):
                self.wfile.write(body[at:at + step])
                self.wfile.flush()
                time.sleep(pause)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], os.getpid(), flush=True)
server.serve_forever()
