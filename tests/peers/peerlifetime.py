"""How a test server lives under the C++ tests: it tells the test its port
on stdout and ends when the test closes its standard input or sends
SIGTERM."""

import os
import signal
import sys
import threading


def _stop(*_):
    os._exit(0)


def _watch_stdin():
    try:
        while sys.stdin.buffer.read(4096):
            pass
    finally:
        _stop()


def start(make_server, port_of, host=None):
    """Makes the server (on a free loopback port), prints "PORT <n>" (with
    " <host>" when it listens elsewhere than on 127.0.0.1) as the only line
    on stdout and starts watching stdin; returns the server for the caller
    to serve."""
    signal.signal(signal.SIGTERM, _stop)
    server = make_server()
    if host:
        print("PORT %d %s" % (port_of(server), host), flush=True)
    else:
        print("PORT %d" % port_of(server), flush=True)
    threading.Thread(target=_watch_stdin, daemon=True).start()
    return server
