"""Checks of the stand-in service, run against a real instance over TLS."""

import hashlib
import http.client
import json
import os
import select
import signal
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "standin.py")
PYTHON = "/usr/bin/python3"


class Instance:
    """One running stand-in, started as the C++ fixture starts it."""

    def __init__(self):
        self.folder = tempfile.TemporaryDirectory(prefix="standin-test-")
        self.data_dir = os.path.join(self.folder.name, "data")
        self.log = open(os.path.join(self.folder.name, "standin.log"), "w+b")
        self.process = subprocess.Popen(
            [PYTHON, "-B", SCRIPT, "--data-dir", self.data_dir],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log)
        ready, _, _ = select.select([self.process.stdout], [], [], 30)
        line = self.process.stdout.readline() if ready else b""
        if not line:
            self.stop()
            raise RuntimeError("stand-in did not start: " + self.errors())
        self.ready = json.loads(line)
        self.port = self.ready["port"]
        self.ca_file = self.ready["ca_file"]

    def errors(self):
        self.log.seek(0)
        return self.log.read().decode("utf-8", "replace")

    def context(self):
        return ssl.create_default_context(cafile=self.ca_file)

    def connection(self, timeout=30):
        return http.client.HTTPSConnection("127.0.0.1", self.port, context=self.context(),
                                           timeout=timeout)

    def raw(self, host="127.0.0.1", timeout=30):
        """A verified TLS socket for requests written byte by byte."""
        plain = socket.create_connection(("127.0.0.1", self.port), timeout=timeout)
        return self.context().wrap_socket(plain, server_hostname=host)

    def request(self, method, path, body=None, headers=None):
        conn = self.connection()
        try:
            conn.request(method, path, body=body, headers=headers or {})
            reply = conn.getresponse()
            return reply.status, reply.getheaders(), reply.read()
        finally:
            conn.close()

    def stop(self):
        self.process.stdin.close()
        if self.process.poll() is None:
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        self.log.close()
        self.folder.cleanup()


def read_reply(sock):
    """Reads one whole reply with a Content-Length from a raw socket."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            raise AssertionError("connection closed in headers: %r" % data)
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            break
        body += chunk
    return head.decode("latin-1"), body


def pattern(size):
    return bytes(i % 251 for i in range(size))


class StandinTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = Instance()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def test_ready_line_names_the_ca_inside_the_data_folder(self):
        ready = self.service.ready
        self.assertEqual(os.path.abspath(self.service.data_dir), ready["data_dir"])
        self.assertTrue(os.path.isdir(ready["data_dir"]))
        self.assertEqual(ready["data_dir"], os.path.dirname(ready["ca_file"]))
        with open(ready["ca_file"], "rb") as pem:
            self.assertIn(b"BEGIN CERTIFICATE", pem.read())

    def test_certificate_verifies_for_the_loopback_names_only(self):
        for host in ("127.0.0.1", "localhost"):
            with self.subTest(host=host):
                with self.service.raw(host=host) as sock:
                    self.assertIsNotNone(sock.getpeercert())
        with self.subTest(host="other name"):
            with self.assertRaises(ssl.SSLCertVerificationError):
                self.service.raw(host="example.com")
        with self.subTest(trust="system store"):
            plain = socket.create_connection(("127.0.0.1", self.service.port), timeout=30)
            with self.assertRaises(ssl.SSLCertVerificationError):
                ssl.create_default_context().wrap_socket(plain, server_hostname="127.0.0.1")
            plain.close()

    def test_echo_returns_the_request_as_received(self):
        body = bytes(range(256))
        with self.service.raw() as sock:
            sock.sendall(b"POST /echo?a=b%20c&d=&a=2 HTTP/1.1\r\n"
                         b"Host: 127.0.0.1\r\n"
                         b"X-Zeta: last-alpha\r\n"
                         b"X-Alpha: 1\r\n"
                         b"X-Alpha: 2\r\n"
                         b"Content-Length: 256\r\n"
                         b"\r\n" + body)
            head, reply = read_reply(sock)
        self.assertTrue(head.startswith("HTTP/1.1 200"), head)
        echo = json.loads(reply)
        self.assertEqual("POST", echo["method"])
        self.assertEqual("/echo", echo["path"])
        self.assertEqual("a=b%20c&d=&a=2", echo["query"])
        self.assertEqual([["Host", "127.0.0.1"], ["X-Zeta", "last-alpha"], ["X-Alpha", "1"],
                          ["X-Alpha", "2"], ["Content-Length", "256"]], echo["headers"])
        self.assertEqual(body, echo["body"].encode("latin-1"))
        self.assertEqual(256, echo["body_length"])

    def test_echo_of_get_and_empty_post(self):
        for method, body in (("GET", None), ("POST", b"")):
            with self.subTest(method=method):
                status, _, reply = self.service.request(method, "/echo", body=body)
                self.assertEqual(200, status)
                echo = json.loads(reply)
                self.assertEqual(method, echo["method"])
                self.assertEqual("", echo["body"])
                self.assertEqual(0, echo["body_length"])

    def test_chunked_body_with_extensions_and_trailers(self):
        with self.service.raw() as sock:
            sock.sendall(b"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                         b"5;name=value\r\nhello\r\n"
                         b"1\r\n \r\n"
                         b"A\r\n0123456789\r\n"
                         b"0\r\nX-Trailer: t\r\n\r\n")
            _, reply = read_reply(sock)
        echo = json.loads(reply)
        self.assertEqual("hello 0123456789", echo["body"])
        self.assertEqual(16, echo["body_length"])

    def test_expect_continue_gets_100_before_the_body_is_sent(self):
        with self.service.raw() as sock:
            sock.sendall(b"POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                         b"Content-Length: 4\r\n\r\n")
            interim = b""
            while b"\r\n\r\n" not in interim:
                chunk = sock.recv(4096)
                self.assertTrue(chunk, "closed before 100 Continue")
                interim += chunk
            self.assertTrue(interim.startswith(b"HTTP/1.1 100"), interim)
            sock.sendall(b"data")
            head, reply = read_reply(sock)
        self.assertTrue(head.startswith("HTTP/1.1 200"), head)
        self.assertEqual("data", json.loads(reply)["body"])

    def test_keep_alive_survives_bodies_that_routes_ignore(self):
        conn = self.service.connection()
        try:
            for path in ("/status/201", "/nonjson", "/large?bytes=10", "/echo"):
                with self.subTest(path=path):
                    conn.request("POST", path, body=b"x" * 1000)
                    reply = conn.getresponse()
                    reply.read()
                    self.assertIn(reply.status, (200, 201))
            conn.request("GET", "/echo")
            reply = conn.getresponse()
            self.assertEqual("GET", json.loads(reply.read())["method"])
            self.assertIsNotNone(conn.sock, "the connection was closed")
        finally:
            conn.close()

    def test_status_replies_the_chosen_code(self):
        for code in (200, 201, 302, 400, 403, 404, 413, 500, 502, 503, 599):
            with self.subTest(code=code):
                status, _, reply = self.service.request("GET", "/status/%d" % code)
                self.assertEqual(code, status)
                self.assertEqual({"code": code}, json.loads(reply))
        status, _, reply = self.service.request("GET", "/status/204")
        self.assertEqual((204, b""), (status, reply))
        for text in ("99", "600", "abc", "", "-1"):
            with self.subTest(text=text):
                status, _, _ = self.service.request("GET", "/status/" + text)
                self.assertEqual(400, status)

    def test_unknown_path_is_404(self):
        status, _, reply = self.service.request("GET", "/no/such/thing")
        self.assertEqual(404, status)
        json.loads(reply)

    def test_large_replies_the_pattern(self):
        for size in (0, 1, 250, 251, 252, 64256, 64257, 1000003):
            with self.subTest(size=size):
                status, headers, body = self.service.request("GET", "/large?bytes=%d" % size)
                self.assertEqual(200, status)
                self.assertEqual(str(size), dict(headers)["Content-Length"])
                self.assertEqual(size, len(body))
                self.assertEqual(hashlib.sha256(pattern(size)).hexdigest(),
                                 hashlib.sha256(body).hexdigest())
        status, _, _ = self.service.request("GET", "/large?bytes=-5")
        self.assertEqual(400, status)

    def test_cut_drops_the_connection_inside_the_body(self):
        for query, total, sent in (("", 1000, 100), ("?bytes=50&sent=0", 50, 0),
                                   ("?bytes=70000&sent=65536", 70000, 65536)):
            with self.subTest(query=query):
                conn = self.service.connection()
                try:
                    conn.request("GET", "/cut" + query)
                    reply = conn.getresponse()
                    self.assertEqual(str(total), reply.getheader("Content-Length"))
                    with self.assertRaises(http.client.IncompleteRead) as caught:
                        reply.read()
                    self.assertEqual(pattern(sent), caught.exception.partial)
                finally:
                    conn.close()

    def test_nonjson_is_not_json(self):
        status, _, body = self.service.request("GET", "/nonjson")
        self.assertEqual(200, status)
        with self.assertRaises(ValueError):
            json.loads(body)

    def test_json_echoes_query_fields(self):
        status, _, body = self.service.request("GET", "/json?a=1&b=x%20y&empty=&r=1&r=2&r=3")
        self.assertEqual(200, status)
        self.assertEqual({"a": "1", "b": "x y", "empty": "", "r": ["1", "2", "3"]},
                         json.loads(body))

    def test_slow_sends_headers_before_the_body(self):
        conn = self.service.connection(timeout=30)
        try:
            conn.request("GET", "/slow?seconds=120")
            reply = conn.getresponse()
            self.assertEqual(200, reply.status)
            conn.sock.settimeout(1.0)
            with self.assertRaises(socket.timeout):
                reply.read(1)
        finally:
            conn.close()

    def test_slow_drips_white_space_before_the_json(self):
        status, _, body = self.service.request("GET", "/slow?seconds=0.6&drip=0.2")
        self.assertEqual(200, status)
        self.assertEqual(b"   ", body[:3])
        self.assertEqual({"slept": 0.6}, json.loads(body))

    def test_slow_rejects_bad_arguments(self):
        for query in ("seconds=x", "seconds=-1", "seconds=100000", "seconds=1&drip=-1"):
            with self.subTest(query=query):
                status, _, _ = self.service.request("GET", "/slow?" + query)
                self.assertEqual(400, status)

    def test_slow_does_not_block_other_requests(self):
        slow_done = threading.Event()
        conn = self.service.connection()
        conn.connect()

        def run_slow():
            try:
                conn.request("GET", "/slow?seconds=120")
                conn.getresponse().read()
            except (OSError, http.client.HTTPException):
                pass  # The test ends the request by dropping the connection.
            finally:
                slow_done.set()

        worker = threading.Thread(target=run_slow, daemon=True)
        worker.start()
        try:
            for _ in range(3):
                status, _, _ = self.service.request("GET", "/echo")
                self.assertEqual(200, status)
            self.assertFalse(slow_done.is_set(), "the slow reply ended early")
        finally:
            conn.sock.shutdown(socket.SHUT_RDWR)
            worker.join(60)
            conn.close()

    def freeze(self, value=None, times=None, path=None):
        fields = [("value", value)] if value is not None else []
        fields += [("times", str(times))] if times else []
        fields += [("path", path)] if path else []
        status, _, body = self.service.request(
            "POST", "/_control/freeze", urllib.parse.urlencode(fields),
            {"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(200, status, body)
        return json.loads(body)["held"]

    def test_freeze_holds_requests_unanswered_until_thawed(self):
        conn = self.service.connection(timeout=1)
        self.freeze("1", times=1, path="/ech")
        try:
            status, _, _ = self.service.request("GET", "/json?a=1")
            self.assertEqual(200, status)
            with self.assertRaises(socket.timeout):
                conn.request("GET", "/echo")
                conn.getresponse()
            # Control requests still answer, and only the one request was held.
            self.assertEqual(1, self.freeze())
            status, _, _ = self.service.request("GET", "/echo")
            self.assertEqual(200, status)
            self.freeze("0")
            deadline = time.monotonic() + 30
            while self.freeze() and time.monotonic() < deadline:
                time.sleep(0.02)
            self.assertEqual(0, self.freeze())
        finally:
            self.freeze("0")
            conn.close()

    def test_malformed_chunked_body_is_400_and_closes(self):
        with self.service.raw() as sock:
            sock.sendall(b"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                         b"zz\r\nhello\r\n0\r\n\r\n")
            head, _ = read_reply(sock)
            self.assertTrue(head.startswith("HTTP/1.1 400"), head)
            self.assertEqual(b"", sock.recv(1))

    def test_failed_handshake_leaves_the_service_running(self):
        plain = socket.create_connection(("127.0.0.1", self.service.port), timeout=30)
        plain.sendall(b"GET / HTTP/1.1\r\n\r\n")
        plain.close()
        status, _, _ = self.service.request("GET", "/echo")
        self.assertEqual(200, status)


class StopTest(unittest.TestCase):
    def test_stops_on_stdin_close_and_on_sigterm_even_mid_reply(self):
        for how in ("stdin", "sigterm"):
            with self.subTest(how=how):
                service = Instance()
                try:
                    conn = service.connection()
                    conn.request("GET", "/slow?seconds=300")
                    conn.getresponse()
                    if how == "stdin":
                        service.process.stdin.close()
                    else:
                        service.process.send_signal(signal.SIGTERM)
                    self.assertEqual(0, service.process.wait(30))
                    conn.close()
                finally:
                    service.stop()


if __name__ == "__main__":
    unittest.main()
