#!/usr/bin/env python3
"""FTP server for the tests, on pyftpdlib, speaking one of two host dialects.

  unix     a stock UNIX host: "215 UNIX Type: L8", ls -l listings.
  dataset  a data-set host: a working prefix of qualifiers instead of
           directories, data-set listings, names quoted ('HLQ.A.B') or
           relative to the prefix, all kept as files of one flat directory
           named by their fully qualified name.

Usage:
  ftppeer.py --root DIR --user NAME --password WORD [--dialect unix|dataset]
             [--anonymous] [--listen ADDRESS] [--config FILE] [--log FILE]

It listens on a free port of 127.0.0.1 (or of --listen ADDRESS, such as
::1) and prints "PORT <n>" on stdout ("PORT <n> <address>" with --listen).
Over IPv6 active mode takes EPRT (RFC 2428). Every
command line it receives is appended to the log file as received; the
command of every fault that fires, to the log's name + ".faults". It stops
on SIGTERM or when its standard input closes.

The config file (JSON) may hold:
  "site":    {"accept": [patterns], "refuse": [patterns]}  SITE arguments,
             shell patterns matched in upper case; refuse wins. Unmatched
             SITE commands are accepted on a data-set host and refused on a
             UNIX host (which still serves SITE CHMOD and SITE HELP itself).
  "listing_names": "relative" | "quoted"   data-set listing name form
  "volume":  volume serial shown in data-set listings
  "faults":  a list of rules, each tried in order for every command:
      "command"    verb to match ("RETR", "SITE", ...); "CONNECT" is the
                   greeting
      "match"      optional text that the argument must contain (any case)
      "times"      how many times the rule fires (default: always)
      "delay"      seconds to wait before anything else happens
      "hold"       a file path: wait (at most 10 minutes) until that file
                   exists before anything else happens, so that a test
                   holds a command up for as long as it needs
      "reply"      a reply line, or a list of lines, sent instead of
                   handling the command
      "raw"        text sent as it stands (no line end added), instead of
                   handling the command: a malformed reply
      "drop"       "before_reply": close the connection without a reply;
                   "after_reply": handle the command, then close;
                   "data": send only "after_bytes" bytes of a RETR, then
                   close the data and the control connection;
                   "data_reset": send only "after_bytes" bytes of a RETR,
                   then reset the data connection and answer "426" on
                   the control connection, which stays open;
                   "upload": keep only "after_bytes" bytes of a STOR,
                   then close the data and the control connection;
                   "upload_reset": keep only "after_bytes" bytes of a
                   STOR, then reset the data connection and answer "426"
                   (or "final") on the control connection, which stays open
      "announce"   a number of bytes added to the size of a RETR's file
                   that its "150" (or "125") reply announces ("... (N bytes).");
                   0 announces the true size: a host that says one size
                   and sends another
      "final"      a reply line sent in place of the transfer's "226" (or
                   of the "426" of an "upload_reset"): the command is
                   handled, its data moves, and the host then refuses it
"""

import argparse
import fnmatch
import json
import logging
import os
import re
import socket
import struct
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import ThreadedFTPServer

sys.dont_write_bytecode = True  # no cache files in the source tree
import peerlifetime  # noqa: E402  (a sibling of this script)

DATASET_SYST = ("215 DPX is the operating system of this server. "
                "FTP Server is running on DPX.")
QUALIFIER = re.compile(r"^[A-Z#@$][A-Z0-9#@$-]{0,7}$")
# Commands that a data-set host answers itself; the rest go to pyftpdlib.
DATASET_COMMANDS = {"CWD", "CDUP", "PWD", "LIST", "NLST", "RETR", "STOR",
                    "DELE", "RNFR", "RNTO", "SIZE"}
# File-system commands that make no sense on a data-set host.
DATASET_REFUSED = {"MKD", "RMD", "XMKD", "XRMD", "MLSD", "MLST", "STOU",
                   "APPE", "MDTM", "MFMT", "XCWD", "XCUP", "XPWD"}


class Peer:
    """State shared by all connections: configuration, log, fault counts."""

    def __init__(self, args, config):
        self.root = os.path.abspath(args.root)
        self.dialect = args.dialect
        self.config = config
        self.faults = [dict(rule) for rule in config.get("faults", [])]
        self.lock = threading.Lock()
        self.log = open(args.log, "a", encoding="utf-8") if args.log else None
        self.handled_path = args.log + ".handled" if args.log else None
        self.fired_path = args.log + ".faults" if args.log else None
        self.handled = 0

    def record(self, line):
        if self.log is None:
            return
        with self.lock:
            self.log.write(line + "\n")
            self.log.flush()

    def mark_handled(self):
        """Counts a command line whose handling (or fault) is over, in the
        file beside the log: when it matches the log's lines, the peer has
        nothing left to do, however late."""
        if self.handled_path is None:
            return
        with self.lock:
            self.handled += 1
            with open(self.handled_path + ".new", "w", encoding="utf-8") as out:
                out.write("%d\n" % self.handled)
            os.replace(self.handled_path + ".new", self.handled_path)

    def take_fault(self, cmd, arg):
        with self.lock:
            for rule in self.faults:
                if rule.get("command", "").upper() != cmd:
                    continue
                if "match" in rule and rule["match"].upper() not in arg.upper():
                    continue
                times = rule.get("times")
                if times is not None:
                    if times <= 0:
                        continue
                    rule["times"] = times - 1
                self.note_fired(cmd)
                return rule
        return None

    def note_fired(self, cmd):
        """Appends the command of a fault that fired to the file beside the
        log, so that a test knows its fault took effect. Called under the
        lock."""
        if self.fired_path is None:
            return
        with open(self.fired_path, "a", encoding="utf-8") as out:
            out.write(cmd + "\n")

    def site_accepted(self, arg):
        site = self.config.get("site", {})
        text = arg.strip().upper()
        if any(fnmatch.fnmatchcase(text, p.upper()) for p in site.get("refuse", [])):
            return False
        if any(fnmatch.fnmatchcase(text, p.upper()) for p in site.get("accept", [])):
            return True
        return self.dialect == "dataset"


class _CutProducer:
    """Hands on the first `limit` bytes of another producer, then ends."""

    def __init__(self, inner, limit):
        self.inner = inner
        self.left = limit

    def more(self):
        if self.left <= 0:
            return b""
        data = self.inner.more()[: self.left]
        self.left -= len(data)
        return data


class PeerDTPHandler(DTPHandler):
    """A data connection that a "data_reset" fault ends with a reset and an
    "upload" fault cuts after some bytes."""

    def handle_read(self):
        super().handle_read()
        channel = self.cmd_channel
        limit = channel._upload_cut
        if limit is not None and self.tot_bytes_received >= limit:
            channel._upload_cut = None
            try:
                self.file_obj.flush()
                self.file_obj.truncate(limit)
            except (OSError, ValueError):
                pass
            if channel._upload_resets:
                channel._upload_resets = False
                channel._reset_data = True
                self.close()
            else:
                channel.close()

    # The base class calls its own handle_read through this alias.
    handle_read_event = handle_read

    def close(self):
        if not self._closed and self.cmd_channel._reset_data:
            self.cmd_channel._reset_data = False
            try:
                self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       struct.pack("ii", 1, 0))
            except OSError:
                pass
            self.transfer_finished = False
            reply = (self.cmd_channel._final_reply or
                     "426 Connection reset; transfer aborted.")
            self.cmd_channel._final_reply = None
            self._resp = (reply, logging.getLogger(__name__).info)
        super().close()


class PeerHandler(FTPHandler):
    peer = None  # set by main()
    dtp_handler = PeerDTPHandler
    use_sendfile = False  # RETR must go through producers, see _CutProducer
    auth_failed_timeout = 0
    banner = "FTP peer ready."

    def __init__(self, conn, server, ioloop=None):
        super().__init__(conn, server, ioloop)
        self._drop_on_226 = False
        self._cut_bytes = None
        self._cut_resets = False  # the cut ends in a reset, not a drop
        self._reset_data = False
        self._upload_cut = None  # bytes of a STOR kept before the drop
        self._upload_resets = False  # the cut ends in a data reset only
        self._final_reply = None  # sent in place of the next "226"
        self._announce = None  # added to the size the next RETR announces
        self._announced = None  # the "150" reply that announces it
        self._prefix = None  # data-set working prefix, a list of qualifiers
        self._ds_rnfr = None

    # --- dispatch and faults

    def handle(self):
        fault = self.peer.take_fault("CONNECT", "")
        if fault and self._apply_fault(fault):
            return
        super().handle()

    def found_terminator(self):
        if self._idler is not None and not self._idler.cancelled:
            self._idler.reset()
        line = b"".join(self._in_buffer)
        self._in_buffer = []
        self._in_buffer_len = 0
        line = line.decode("utf-8", "replace")
        self.peer.record(line)
        try:
            cmd = line.split(" ")[0].upper()
            arg = line[len(cmd) + 1:]
            fault = self.peer.take_fault(cmd, arg)
            if fault and self._apply_fault(fault):
                return
            self._dispatch(line, cmd, arg)
            if fault and fault.get("drop") == "after_reply":
                self.close_when_done()
        finally:
            self.peer.mark_handled()

    def _apply_fault(self, fault):
        """Carries out a fault rule; True when the command is answered."""
        if fault.get("delay"):
            time.sleep(float(fault["delay"]))
        if fault.get("hold"):
            end = time.monotonic() + 600
            while not os.path.exists(fault["hold"]) and time.monotonic() < end:
                time.sleep(0.01)
        drop = fault.get("drop")
        if drop == "before_reply":
            self.close()
            return True
        if drop in ("upload", "upload_reset"):
            self._upload_cut = int(fault.get("after_bytes", 0))
            self._upload_resets = drop == "upload_reset"
        if "final" in fault:
            self._final_reply = fault["final"]
        if "announce" in fault:
            self._announce = int(fault["announce"])
        if drop in ("data", "data_reset"):
            self._cut_bytes = int(fault.get("after_bytes", 0))
            self._cut_resets = drop == "data_reset"
        if "raw" in fault:
            self.push(fault["raw"])
            return True
        if "reply" in fault:
            lines = fault["reply"]
            if isinstance(lines, str):
                lines = [lines]
            for text in lines:
                self.push(text + "\r\n")
            self._last_response = lines[-1] if lines else ""
            return True
        return False

    def _dispatch(self, line, cmd, arg):
        if not self.authenticated or cmd in ("USER", "PASS", "QUIT"):
            self.pre_process_command(line, cmd, arg)
        elif cmd == "SITE" and not self._native_site(arg):
            self._site(arg)
        elif self.peer.dialect == "dataset" and cmd in DATASET_COMMANDS:
            getattr(self, "ds_" + cmd)(arg)
        elif self.peer.dialect == "dataset" and cmd in DATASET_REFUSED:
            self.respond("502 %s is not available for data sets." % cmd)
        else:
            self.pre_process_command(line, cmd, arg)

    def _native_site(self, arg):
        word = arg.split(" ")[0].upper()
        return self.peer.dialect == "unix" and word in ("CHMOD", "HELP")

    def _site(self, arg):
        if self.peer.site_accepted(arg):
            self.respond("200 SITE command was accepted")
        else:
            self.respond("501 Unrecognized parameter: %s" % arg.strip())

    def ftp_SYST(self, line):
        if self.peer.dialect == "dataset":
            self.respond(DATASET_SYST)
        else:
            super().ftp_SYST(line)

    def push_dtp_data(self, data, isproducer=False, file=None, cmd=None):
        if self._announce is not None and cmd == "RETR" and file is not None:
            size = os.fstat(file.fileno()).st_size + self._announce
            self._announce = None
            self._announced = ("Opening BINARY mode data connection for %s (%d bytes)."
                               % (os.path.basename(file.name), size))
        if self._cut_bytes is not None and cmd == "RETR" and isproducer:
            data = _CutProducer(data, self._cut_bytes)
            self._cut_bytes = None
            if self._cut_resets:
                self._reset_data = True
            else:
                self._drop_on_226 = True
        super().push_dtp_data(data, isproducer, file, cmd)

    def respond(self, resp, logfun=None):
        if self._drop_on_226 and resp.startswith("226"):
            self._drop_on_226 = False
            self.close()
            return
        if self._announced and resp[:4] in ("150 ", "125 "):
            resp, self._announced = resp[:4] + self._announced, None
        if self._final_reply and resp.startswith("226"):
            resp, self._final_reply = self._final_reply, None
        if logfun is None:
            super().respond(resp)
        else:
            super().respond(resp, logfun)

    # --- data-set dialect

    def _prefix_list(self):
        if self._prefix is None:
            self._prefix = [self.username.upper()]
        return self._prefix

    def _prefix_text(self):
        return "'" + ".".join(self._prefix_list()) + ".'"

    def _qualifiers(self, name):
        """Fully qualified name of `name` as a list, or None when invalid."""
        name = name.strip()
        if name.startswith("'"):
            quals = name.strip("'").upper().split(".")
        else:
            quals = self._prefix_list() + name.upper().split(".")
        if quals and quals[-1] == "":
            quals = quals[:-1]
        if not quals or not all(QUALIFIER.match(q) for q in quals):
            return None
        if len(".".join(quals)) > 44:
            return None
        return quals

    def _dataset_path(self, name):
        quals = self._qualifiers(name)
        if quals is None:
            return None, None
        dsname = ".".join(quals)
        return dsname, os.path.join(self.peer.root, dsname)

    def _datasets(self):
        prefix = ".".join(self._prefix_list()) + "."
        names = sorted(n for n in os.listdir(self.peer.root)
                       if n.startswith(prefix)
                       and os.path.isfile(os.path.join(self.peer.root, n)))
        return prefix, names

    def ds_PWD(self, arg):
        self.respond('257 "%s" is working directory name prefix.'
                     % self._prefix_text())

    def ds_CWD(self, arg):
        quals = self._qualifiers(arg) if arg.strip() else None
        if quals is None:
            self.respond("501 Invalid data set name prefix: %s" % arg.strip())
            return
        self._prefix = quals
        self.respond('250 "%s" is the working directory name prefix.'
                     % self._prefix_text())

    def ds_CDUP(self, arg):
        if len(self._prefix_list()) > 1:
            self._prefix = self._prefix[:-1]
        self.respond('250 "%s" is the working directory name prefix.'
                     % self._prefix_text())

    def _matches(self, relative, pattern):
        pattern = pattern.strip()
        if not pattern or pattern == "*.*" or pattern == "*":
            return True
        return fnmatch.fnmatchcase(relative, pattern.strip("'").upper())

    def ds_LIST(self, arg):
        prefix, names = self._datasets()
        quoted = self.peer.config.get("listing_names", "relative") == "quoted"
        volume = self.peer.config.get("volume", "VOL001")
        lines = ["Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname"]
        for name in names:
            relative = name[len(prefix):]
            if not self._matches(relative, arg):
                continue
            stat = os.stat(os.path.join(self.peer.root, name))
            referred = time.strftime("%Y/%m/%d", time.gmtime(stat.st_mtime))
            shown = "'%s'" % name if quoted else relative
            lines.append("%-6s 3390   %s  1   15  FB    4096  24576  PS  %s"
                         % (volume, referred, shown))
        self._send_listing(lines, "LIST")

    def ds_NLST(self, arg):
        prefix, names = self._datasets()
        lines = [n[len(prefix):] for n in names
                 if self._matches(n[len(prefix):], arg)]
        self._send_listing(lines, "NLST")

    def _send_listing(self, lines, cmd):
        data = "".join(line + "\r\n" for line in lines).encode("utf-8")
        self.push_dtp_data(data, isproducer=False, cmd=cmd)

    def _with_dataset(self, arg, action):
        dsname, path = self._dataset_path(arg)
        if dsname is None:
            self.respond("501 Invalid data set name: %s" % arg.strip())
            return
        action(dsname, path)

    def ds_RETR(self, arg):
        def retr(dsname, path):
            if not os.path.isfile(path):
                self._restart_position = 0
                self.respond("550 Data set %s not found" % dsname)
            else:
                self.ftp_RETR(path)
        self._with_dataset(arg, retr)

    def ds_STOR(self, arg):
        self._with_dataset(arg, lambda dsname, path: self.ftp_STOR(path))

    def ds_SIZE(self, arg):
        def size(dsname, path):
            if os.path.isfile(path):
                self.respond("213 %d" % os.path.getsize(path))
            else:
                self.respond("550 Data set %s not found" % dsname)
        self._with_dataset(arg, size)

    def ds_DELE(self, arg):
        def dele(dsname, path):
            if not os.path.isfile(path):
                self.respond("550 Data set %s not found" % dsname)
            else:
                os.remove(path)
                self.respond("250 %s deleted." % dsname)
        self._with_dataset(arg, dele)

    def ds_RNFR(self, arg):
        def rnfr(dsname, path):
            if not os.path.isfile(path):
                self.respond("550 Data set %s not found" % dsname)
            else:
                self._ds_rnfr = path
                self.respond("350 RNFR accepted. Please supply new name for RNTO.")
        self._with_dataset(arg, rnfr)

    def ds_RNTO(self, arg):
        def rnto(dsname, path):
            source, self._ds_rnfr = self._ds_rnfr, None
            if source is None:
                self.respond("503 Bad sequence of commands: use RNFR first.")
            elif os.path.exists(path):
                # A data set is never replaced by a rename.
                self.respond("550 Data set %s already exists" % dsname)
            else:
                os.rename(source, path)
                self.respond("250 %s renamed to %s"
                             % (os.path.basename(source), dsname))
        self._with_dataset(arg, rnto)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--dialect", choices=["unix", "dataset"], default="unix")
    parser.add_argument("--anonymous", action="store_true",
                        help="also let anonymous users read")
    parser.add_argument("--listen", default="127.0.0.1",
                        help="the loopback address to listen on")
    parser.add_argument("--config")
    parser.add_argument("--log")
    args = parser.parse_args()

    config = {}
    if args.config:
        with open(args.config, encoding="utf-8") as f:
            config = json.load(f)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    if args.anonymous:
        authorizer.add_anonymous(args.root)
    PeerHandler.authorizer = authorizer
    PeerHandler.peer = Peer(args, config)
    if args.dialect == "dataset":
        PeerHandler.banner = "DPX FTP server ready."

    # Warnings only, to stderr; stdout carries the port line alone.
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    server = peerlifetime.start(
        lambda: ThreadedFTPServer((args.listen, 0), PeerHandler),
        lambda server: server.address[1],
        args.listen if args.listen != "127.0.0.1" else None)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
