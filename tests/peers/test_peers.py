"""Smoke tests of the test servers: each one started as the C++ tests start it
(a child with a stdin pipe, port read from stdout), then driven with the
standard library's clients."""

import ftplib
import http.client
import io
import json
import os
import select
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
# How long a step that is bound to happen may take: reached only when it
# does not happen, never because the machine is loaded (as the C++ tests).
EVENT_DEADLINE = 120


class Peer:
    """One running server; stopped by closing its stdin."""

    def __init__(self, script, args, config=None):
        self.dir = tempfile.TemporaryDirectory()
        self.log_path = os.path.join(self.dir.name, "peer.log")
        argv = [sys.executable, os.path.join(HERE, script)] + list(args)
        argv += ["--log", self.log_path]
        if config is not None:
            config_path = os.path.join(self.dir.name, "config.json")
            with open(config_path, "w", encoding="utf-8") as f:
                json.dump(config, f)
            argv += ["--config", config_path]
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE)
        ready, _, _ = select.select([self.proc.stdout], [], [], EVENT_DEADLINE)
        line = self.proc.stdout.readline().decode() if ready else ""
        if not line.startswith("PORT "):
            self.stop()
            raise RuntimeError("peer did not report its port: %r" % line)
        self.port = int(line.split()[1])

    def log(self):
        with open(self.log_path, encoding="utf-8") as f:
            return f.read().splitlines()

    def rest_of_stdout(self):
        return self.proc.stdout.read().decode()

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=EVENT_DEADLINE)
        self.proc.stdout.close()
        self.dir.cleanup()


class FtpPeerCase(unittest.TestCase):
    dialect = "unix"
    config = None

    def setUp(self):
        self.root = tempfile.TemporaryDirectory()
        self.peer = Peer("ftppeer.py", ["--root", self.root.name, "--user", "test",
                                        "--password", "secret", "--dialect",
                                        self.dialect], self.config)

    def tearDown(self):
        self.peer.stop()
        self.root.cleanup()

    def connect(self):
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", self.peer.port, timeout=EVENT_DEADLINE)
        ftp.login("test", "secret")
        return ftp

    def retrieve(self, ftp, name):
        out = io.BytesIO()
        ftp.retrbinary("RETR " + name, out.write)
        return out.getvalue()

    def listing(self, ftp, command="LIST"):
        lines = []
        ftp.retrlines(command, lines.append)
        return lines


class UnixHostTest(FtpPeerCase):
    def test_store_list_retrieve_rename_delete_in_both_modes(self):
        data = bytes(range(256)) * 40
        for passive in (True, False):
            with self.subTest(passive=passive):
                ftp = self.connect()
                ftp.set_pasv(passive)
                self.assertEqual(ftp.sendcmd("SYST"), "215 UNIX Type: L8")
                ftp.storbinary("STOR a.bin", io.BytesIO(data))
                self.assertTrue(any(l.startswith("-") and l.endswith(" a.bin")
                                    for l in self.listing(ftp)))
                self.assertEqual(self.retrieve(ftp, "a.bin"), data)
                ftp.rename("a.bin", "b.bin")
                self.assertEqual(self.listing(ftp, "NLST"), ["b.bin"])
                ftp.delete("b.bin")
                self.assertEqual(self.listing(ftp, "NLST"), [])
                ftp.quit()
        log = self.peer.log()
        self.assertIn("PORT", " ".join(log))
        self.assertIn("PASV", log)
        self.assertIn("PASS secret", log)

    def test_password_never_reaches_stdout(self):
        self.connect().quit()
        self.peer.proc.stdin.close()
        self.assertNotIn("secret", self.peer.rest_of_stdout())

    def test_site_commands_refused_unless_native(self):
        ftp = self.connect()
        with self.assertRaises(ftplib.error_perm):
            ftp.sendcmd("SITE LRECL=4096")
        ftp.storbinary("STOR x", io.BytesIO(b"x"))
        self.assertTrue(ftp.sendcmd("SITE CHMOD 666 x").startswith("200"))
        ftp.quit()


def has_ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as probe:
            probe.bind(("::1", 0))
        return True
    except OSError:
        return False


@unittest.skipUnless(has_ipv6_loopback(), "this machine has no IPv6 loopback")
class Ipv6ListenerTest(unittest.TestCase):
    def test_active_mode_over_ipv6_takes_eprt(self):
        with tempfile.TemporaryDirectory() as root:
            peer = Peer("ftppeer.py", ["--root", root, "--user", "test",
                                       "--password", "secret", "--listen", "::1"])
            try:
                ftp = ftplib.FTP()
                ftp.connect("::1", peer.port, timeout=EVENT_DEADLINE)
                ftp.login("test", "secret")
                ftp.set_pasv(False)
                ftp.storbinary("STOR a.bin", io.BytesIO(b"six by"))
                ftp.quit()
                with open(os.path.join(root, "a.bin"), "rb") as f:
                    self.assertEqual(f.read(), b"six by")
                self.assertTrue(any(l.startswith("EPRT |2|::1|")
                                    for l in peer.log()))
            finally:
                peer.stop()


class DataSetHostTest(FtpPeerCase):
    dialect = "dataset"
    config = {"site": {"refuse": ["LRECL=*"]}}

    def test_system_type_and_prefix(self):
        ftp = self.connect()
        reply = ftp.sendcmd("SYST")
        self.assertEqual(reply.split()[1], "DPX")
        self.assertIn("'TEST.'", ftp.sendcmd("PWD"))
        self.assertIn("'HLQ.BOOKS.'", ftp.sendcmd("CWD 'HLQ.BOOKS'"))
        self.assertIn("'HLQ.BOOKS.SUB.'", ftp.sendcmd("CWD SUB"))
        with self.assertRaises(ftplib.error_perm):
            ftp.sendcmd("CWD 'HLQ.TOOLONGQUALIFIER'")
        with self.assertRaises(ftplib.error_perm):
            ftp.sendcmd("CWD '../ETC'")
        ftp.quit()

    def test_store_under_temporary_name_then_rename_and_list(self):
        ftp = self.connect()
        ftp.sendcmd("CWD 'HLQ.BOOKS'")
        ftp.storbinary("STOR 'HLQ.BOOKS.KVTXTEMP.BOOK'", io.BytesIO(b"book"))
        ftp.sendcmd("RNFR KVTXTEMP.BOOK")
        ftp.sendcmd("RNTO MYBOOK.BOOK")
        ftp.storbinary("STOR OTHER.BOOK", io.BytesIO(b"other"))
        ftp.sendcmd("RNFR OTHER.BOOK")
        with self.assertRaises(ftplib.error_perm):
            ftp.sendcmd("RNTO 'HLQ.BOOKS.MYBOOK.BOOK'")
        self.assertEqual(sorted(os.listdir(self.root.name)),
                         ["HLQ.BOOKS.MYBOOK.BOOK", "HLQ.BOOKS.OTHER.BOOK"])

        lines = self.listing(ftp, "LIST *.*")
        self.assertTrue(lines[0].startswith("Volume Unit"))
        self.assertEqual([len(l.split()) for l in lines[1:]], [10, 10])
        self.assertEqual([l.split()[-1] for l in lines[1:]],
                         ["MYBOOK.BOOK", "OTHER.BOOK"])
        self.assertRegex(lines[1].split()[2], r"^\d{4}/\d{2}/\d{2}$")

        self.assertEqual(self.retrieve(ftp, "MYBOOK.BOOK"), b"book")
        self.assertEqual(self.retrieve(ftp, "'HLQ.BOOKS.OTHER.BOOK'"), b"other")
        ftp.delete("'HLQ.BOOKS.OTHER.BOOK'")
        with self.assertRaises(ftplib.error_perm):
            ftp.delete("OTHER.BOOK")
        with self.assertRaises(ftplib.error_perm):
            self.retrieve(ftp, "OTHER.BOOK")
        ftp.quit()

    def test_site_commands_follow_the_configuration(self):
        ftp = self.connect()
        self.assertTrue(ftp.sendcmd("SITE NOAUTORECALL").startswith("200"))
        with self.assertRaises(ftplib.error_perm):
            ftp.sendcmd("SITE lrecl=4096")
        ftp.quit()
        self.assertIn("SITE lrecl=4096", self.peer.log())


class QuotedListingTest(FtpPeerCase):
    dialect = "dataset"
    config = {"listing_names": "quoted"}

    def test_listing_names_are_fully_qualified(self):
        open(os.path.join(self.root.name, "HLQ.SHELVES.MY.BKSHELF"), "w").close()
        open(os.path.join(self.root.name, "OTHER.MY.BOOK"), "w").close()
        ftp = self.connect()
        ftp.sendcmd("CWD 'HLQ.SHELVES'")
        lines = self.listing(ftp)
        self.assertEqual(len(lines), 2)
        self.assertEqual(lines[1].split()[-1], "'HLQ.SHELVES.MY.BKSHELF'")
        ftp.quit()


class FaultTest(FtpPeerCase):
    config = {"faults": [
        {"command": "CWD", "times": 1, "reply": "550 Busy, try again"},
        {"command": "PWD", "reply": ["257-first line", "second line", "257 done"]},
        {"command": "NOOP", "raw": "garbage instead of a reply\r\n"},
        {"command": "RETR", "match": "cut.bin", "drop": "data", "after_bytes": 100},
        {"command": "RETR", "match": "reset.bin", "drop": "data_reset",
         "after_bytes": 100},
        {"command": "RETR", "match": "slow.bin", "delay": 30},
        {"command": "STAT", "drop": "before_reply"},
    ]}

    def setUp(self):
        super().setUp()
        os.mkdir(os.path.join(self.root.name, "dir"))
        for name in ("cut.bin", "reset.bin", "slow.bin"):
            with open(os.path.join(self.root.name, name), "wb") as f:
                f.write(b"z" * 1000)

    def test_reply_override_fires_the_given_number_of_times(self):
        ftp = self.connect()
        with self.assertRaises(ftplib.error_perm) as caught:
            ftp.cwd("dir")
        self.assertEqual(str(caught.exception), "550 Busy, try again")
        self.assertTrue(ftp.cwd("dir").startswith("250"))
        ftp.quit()

    def test_multi_line_and_malformed_replies(self):
        ftp = self.connect()
        self.assertEqual(ftp.sendcmd("PWD"), "257-first line\nsecond line\n257 done")
        with self.assertRaises(ftplib.error_proto):
            ftp.sendcmd("NOOP")
        ftp.close()

    def test_dropped_connections(self):
        ftp = self.connect()
        received = bytearray()
        with self.assertRaises((EOFError, OSError, ftplib.Error)):
            ftp.retrbinary("RETR cut.bin", received.extend)
        self.assertEqual(len(received), 100)
        ftp.close()
        ftp = self.connect()
        with self.assertRaises((EOFError, OSError)):
            ftp.sendcmd("STAT")
        ftp.close()

    def test_reset_data_connection_keeps_the_control_connection(self):
        ftp = self.connect()
        conn = ftp.transfercmd("RETR reset.bin")
        conn.settimeout(EVENT_DEADLINE)
        with self.assertRaises(ConnectionResetError):
            while conn.recv(65536):
                pass
        conn.close()
        with self.assertRaises(ftplib.error_temp) as caught:
            ftp.voidresp()
        self.assertTrue(str(caught.exception).startswith("426"))
        self.assertTrue(ftp.sendcmd("SYST").startswith("215 "))
        ftp.quit()

    def test_delayed_reply_outlasts_a_short_timeout(self):
        ftp = self.connect()
        ftp.sock.settimeout(0.5)
        with self.assertRaises(socket.timeout):
            self.retrieve(ftp, "slow.bin")
        ftp.close()


class HeldCommandTest(FtpPeerCase):
    """A held DELE of a connection the client left is still carried out
    when released; the handled count shows when nothing is pending."""

    def setUp(self):
        self.release = tempfile.NamedTemporaryFile(delete=False).name
        os.remove(self.release)
        self.config = {"faults": [{"command": "DELE", "hold": self.release, "times": 1}]}
        super().setUp()

    def handled(self):
        try:
            with open(self.peer.log_path + ".handled", encoding="utf-8") as f:
                return int(f.read())
        except (OSError, ValueError):
            return 0

    def test_held_command_runs_after_its_client_left(self):
        with open(os.path.join(self.root.name, "gone.txt"), "w") as f:
            f.write("x")
        ftp = self.connect()
        ftp.sock.settimeout(0.5)
        with self.assertRaises(socket.timeout):
            ftp.sendcmd("DELE gone.txt")
        ftp.close()
        self.assertLess(self.handled(), len(self.peer.log()))
        self.assertTrue(os.path.exists(os.path.join(self.root.name, "gone.txt")))
        open(self.release, "w").close()
        end = time.monotonic() + EVENT_DEADLINE
        while self.handled() < len(self.peer.log()) and time.monotonic() < end:
            time.sleep(0.01)
        self.assertEqual(self.handled(), len(self.peer.log()))
        self.assertFalse(os.path.exists(os.path.join(self.root.name, "gone.txt")))
        os.remove(self.release)


class GreetingFaultTest(FtpPeerCase):
    config = {"faults": [{"command": "CONNECT", "reply": "421 Too many users"}]}

    def test_greeting_can_be_refused(self):
        ftp = ftplib.FTP()
        with self.assertRaises(ftplib.error_temp):
            ftp.connect("127.0.0.1", self.peer.port, timeout=EVENT_DEADLINE)
        ftp.close()


class HttpPeerTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.TemporaryDirectory()
        with open(os.path.join(self.root.name, "file.bin"), "wb") as f:
            f.write(bytes(range(256)) * 8)
        rules = [
            {"path": "/missing*", "status": 404},
            {"path": "/nolength/*", "no_length": True},
            {"path": "/short/*", "short": 100},
            {"path": "/slow/*", "slow": 5},
            {"path": "/moved", "redirect": "http://127.0.0.1:1/file.bin"},
        ]
        for folder in ("nolength", "short", "slow"):
            os.mkdir(os.path.join(self.root.name, folder))
            with open(os.path.join(self.root.name, folder, "file.bin"), "wb") as f:
                f.write(b"y" * 2048)
        self.peer = Peer("httppeer.py", ["--root", self.root.name], {"rules": rules})

    def tearDown(self):
        self.peer.stop()
        self.root.cleanup()

    def get(self, path):
        conn = http.client.HTTPConnection("127.0.0.1", self.peer.port, timeout=EVENT_DEADLINE)
        conn.request("GET", path, headers={"User-Agent": "smoke"})
        self.sock = conn.sock  # HTTP/1.0: the response takes it over
        return conn, conn.getresponse()

    def test_statuses_and_bodies(self):
        conn, resp = self.get("/file.bin")
        self.assertEqual((resp.status, resp.getheader("Content-Length")), (200, "2048"))
        self.assertEqual(resp.read(), bytes(range(256)) * 8)
        conn.close()
        for path in ("/missing.bin", "/nothere", "/../../etc/passwd", "/%2e%2e/etc/passwd"):
            conn, resp = self.get(path)
            self.assertEqual(resp.status, 404, path)
            conn.close()
        conn, resp = self.get("/nolength/file.bin")
        self.assertIsNone(resp.getheader("Content-Length"))
        self.assertEqual(resp.read(), b"y" * 2048)
        conn.close()
        conn, resp = self.get("/moved")
        self.assertEqual((resp.status, resp.getheader("Location")),
                         (302, "http://127.0.0.1:1/file.bin"))
        conn.close()
        self.assertIn("GET /file.bin HTTP/1.1", self.peer.log())
        self.assertIn("  User-Agent: smoke", self.peer.log())

    def test_short_body_is_incomplete(self):
        conn, resp = self.get("/short/file.bin")
        self.assertEqual(resp.getheader("Content-Length"), "2048")
        with self.assertRaises(http.client.IncompleteRead):
            resp.read()
        conn.close()

    def test_slow_body_outlasts_a_short_timeout(self):
        conn, resp = self.get("/slow/file.bin")
        self.sock.settimeout(0.5)
        with self.assertRaises(socket.timeout):
            resp.read()
        conn.close()


class StopTest(unittest.TestCase):
    def test_sigterm_and_closed_stdin_both_stop_a_peer(self):
        root = tempfile.TemporaryDirectory()
        for stop in ("stdin", "sigterm"):
            with self.subTest(stop=stop):
                peer = Peer("httppeer.py", ["--root", root.name])
                if stop == "sigterm":
                    peer.proc.terminate()
                else:
                    peer.proc.stdin.close()
                self.assertEqual(peer.proc.wait(timeout=EVENT_DEADLINE), 0)
                peer.stop()
        root.cleanup()


if __name__ == "__main__":
    unittest.main()
