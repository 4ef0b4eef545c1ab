#!/usr/bin/env python3
"""HTTP server for the tests: serves the files of a directory, with faults.

Usage:
  httppeer.py --root DIR [--config FILE] [--log FILE]

It listens on a free loopback port and prints "PORT <n>" on stdout. Every
request line, with its headers indented below it, is appended to the log
file. It stops on SIGTERM or when its standard input closes. Responses are
HTTP/1.0: the connection closes after each one.

The config file (JSON) holds "rules", each tried in order against the
request path (a shell pattern in "path") and, where the rule has one, the
request's method ("method": "HEAD" or "GET"); the first that matches applies:
  "status"      answer with this status and a short text body (404, 500...)
  "redirect"    answer 302 with this Location
  "no_length"   send the body without a Content-Length header
  "short"       announce the whole length but send only this many bytes
  "delay"       seconds to wait before the status line
  "slow"        seconds to wait between body pieces of "chunk" bytes
                (default 1 byte)
A directory asked for with a final "/" is answered with a page linking to
its entries (directories with a final "/"), as stock web servers list them.
"""

import argparse
import fnmatch
import html
import json
import os
import posixpath
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.dont_write_bytecode = True  # no cache files in the source tree
import peerlifetime  # noqa: E402  (a sibling of this script)


class PeerHandler(BaseHTTPRequestHandler):
    root = "."
    rules = []
    log_file = None
    log_lock = threading.Lock()

    def log_message(self, format, *args):
        pass  # the request log file replaces the default stderr lines

    def _record(self):
        if self.log_file is None:
            return
        lines = [self.requestline]
        lines += ["  %s: %s" % (k, v) for k, v in self.headers.items()]
        with self.log_lock:
            self.log_file.write("\n".join(lines) + "\n")
            self.log_file.flush()

    def _rule(self, path):
        for rule in self.rules:
            if rule.get("method", self.command) != self.command:
                continue
            if fnmatch.fnmatchcase(path, rule.get("path", "*")):
                return rule
        return {}

    def _file(self, path):
        """Local file for a request path, or None; never outside root."""
        parts = [p for p in posixpath.normpath(path).split("/") if p]
        if any(p in (".", "..") for p in parts):
            return None
        local = os.path.join(self.root, *parts)
        return local if os.path.isfile(local) else None

    def _listing(self, path):
        """Page of a directory's entries for a request path ending in "/", or None."""
        if not path.endswith("/"):
            return None
        parts = [p for p in posixpath.normpath(path).split("/") if p and p != "."]
        if any(p == ".." for p in parts):
            return None
        local = os.path.join(self.root, *parts)
        if not os.path.isdir(local):
            return None
        items = []
        for name in sorted(os.listdir(local)):
            link = urllib.parse.quote(name) + ("/" if os.path.isdir(os.path.join(local, name)) else "")
            items.append('<li><a href="%s">%s</a></li>' % (link, html.escape(name)))
        return ("<html><body><ul>\n%s\n</ul></body></html>\n" % "\n".join(items)).encode()

    def do_HEAD(self):
        self._answer(with_body=False)

    def do_GET(self):
        self._answer(with_body=True)

    def _answer(self, with_body):
        self._record()
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        rule = self._rule(path)
        if rule.get("delay"):
            time.sleep(float(rule["delay"]))
        if "redirect" in rule:
            self.send_response(302)
            self.send_header("Location", rule["redirect"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        status = int(rule.get("status", 200))
        local = self._file(path)
        listing = self._listing(path) if status == 200 and local is None else None
        if status == 200 and local is None and listing is None:
            status = 404
        if listing is not None:
            body = listing
        elif status == 200:
            with open(local, "rb") as f:
                body = f.read()
        else:
            body = ("%d %s\n" % (status, self.responses.get(status, ("",))[0])).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if not rule.get("no_length"):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not with_body:
            return
        if "short" in rule:
            body = body[: int(rule["short"])]
        self._send_body(body, rule)

    def _send_body(self, body, rule):
        if not rule.get("slow"):
            self.wfile.write(body)
            return
        chunk = max(1, int(rule.get("chunk", 1)))
        for start in range(0, len(body), chunk):
            self.wfile.write(body[start:start + chunk])
            self.wfile.flush()
            time.sleep(float(rule["slow"]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--config")
    parser.add_argument("--log")
    args = parser.parse_args()

    PeerHandler.root = os.path.abspath(args.root)
    if args.config:
        with open(args.config, encoding="utf-8") as f:
            PeerHandler.rules = json.load(f).get("rules", [])
    if args.log:
        PeerHandler.log_file = open(args.log, "a", encoding="utf-8")

    server = peerlifetime.start(
        lambda: ThreadingHTTPServer(("127.0.0.1", 0), PeerHandler),
        lambda server: server.server_address[1])
    server.daemon_threads = True
    server.serve_forever()


if __name__ == "__main__":
    main()
