"""Local HTTPS stand-in of the cloud web service, for tests.

Usage: /usr/bin/python3 standin.py --data-dir DIR

Listens on an ephemeral port of 127.0.0.1 with a certificate of a test CA made
at start-up, prints one JSON line {"port", "ca_file", "data_dir"} when ready,
and serves until its stdin closes or it gets SIGTERM.

/_control/freeze  [value 1 [, times, path] or 0] (POST form; reply {"held":
                  n}, the requests held now; without a value only that):
                  with 1 every later request outside /_control/ (only the
                  next `times` ones with times; only those whose path starts
                  with `path` with path) is accepted, read up to its headers
                  and never answered, as by a service that hangs;
                  0 ends the freeze, and the held requests are closed
                  unanswered. A held request is let go after FREEZE_SECONDS.

The endpoints live in route modules (ROUTE_MODULES); each has a
register(router) function that adds its paths. Handlers get an Exchange, which
hides the HTTP/1.1 details (request bodies with Content-Length or chunked
transfer encoding, keep-alive, HEAD).
"""

import argparse
import http.server
import importlib
import json
import os
import signal
import socket
import ssl
import sys
import threading
import traceback
import urllib.parse

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import certs  # noqa: E402

ROUTE_MODULES = ["routes_http", "routes_session", "routes_files", "routes_transfers",
                 "routes_update", "routes_webtest", "routes_webapp"]

# The longest request body the stand-in accepts; far above one upload chunk.
MAX_BODY = 256 * 1024 * 1024
# The longest a frozen request is held, so that a forgotten freeze cannot hold a thread long.
FREEZE_SECONDS = 300


class BadRequest(Exception):
    pass


class Service:
    """What every route may share: the data folder and the stop signal."""

    def __init__(self, data_dir):
        self.data_dir = data_dir
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.freeze = Freeze()


class Freeze:
    """Requests held unanswered while the freeze switch is on."""

    def __init__(self):
        self._changed = threading.Condition()
        self._remaining = 0  # requests still to hold; -1: every one
        self._prefix = ""
        self._generation = 0
        self._held = 0

    def set(self, on, times=None, prefix=""):
        with self._changed:
            if times is not None and times < 1:
                raise ValueError("times must be positive")
            self._remaining = (times if times is not None else -1) if on else 0
            self._prefix = prefix
            if not on:
                self._generation += 1
                self._changed.notify_all()

    def held(self):
        with self._changed:
            return self._held

    def hold(self, path):
        """Holds the request for `path` while frozen; True when it was held."""
        with self._changed:
            if self._remaining == 0 or not path.startswith(self._prefix):
                return False
            if self._remaining > 0:
                self._remaining -= 1
            self._held += 1
            generation = self._generation
            self._changed.wait_for(lambda: self._generation != generation, FREEZE_SECONDS)
            self._held -= 1
            return True


class Router:
    def __init__(self):
        self._exact = {}
        self._prefixes = []

    def add(self, path, handler):
        """Routes requests whose path is exactly `path`."""
        self._exact[path] = handler

    def add_prefix(self, prefix, handler):
        """Routes requests whose path starts with `prefix`; the rest is
        Exchange.route_rest."""
        self._prefixes.append((prefix, handler))
        self._prefixes.sort(key=lambda item: len(item[0]), reverse=True)

    def find(self, path):
        handler = self._exact.get(path)
        if handler is not None:
            return handler, ""
        for prefix, handler in self._prefixes:
            if path.startswith(prefix):
                return handler, path[len(prefix):]
        return None, ""


class Exchange:
    """One request and its reply."""

    def __init__(self, handler, service):
        self._h = handler
        self.service = service
        self.method = handler.command
        target = handler.path
        path, _, query = target.partition("?")
        self.path = path
        self.query = query
        # In the order received, duplicates kept.
        self.headers = [[name, value] for name, value in handler.headers.items()]
        self.route_rest = ""
        self._body = None
        self.started = False
        self._head_only = self.method == "HEAD"

    # Request side.

    def header(self, name, default=None):
        lower = name.lower()
        for key, value in self.headers:
            if key.lower() == lower:
                return value
        return default

    def query_params(self):
        return urllib.parse.parse_qsl(self.query, keep_blank_values=True)

    def form(self):
        return urllib.parse.parse_qsl(self.body().decode("latin-1"), keep_blank_values=True)

    def body(self):
        if self._body is None:
            self._body = self._read_body()
        return self._body

    def body_read(self):
        return self._body is not None

    def _read_body(self):
        rfile = self._h.rfile
        encoding = (self.header("Transfer-Encoding") or "").strip().lower()
        if encoding:
            if encoding != "chunked":
                raise BadRequest("unsupported transfer encoding " + encoding)
            return self._read_chunked(rfile)
        length = self.header("Content-Length")
        if length is None:
            return b""
        try:
            size = int(length.strip())
        except ValueError:
            raise BadRequest("bad Content-Length")
        if size < 0 or size > MAX_BODY:
            raise BadRequest("bad Content-Length")
        data = rfile.read(size)
        if len(data) != size:
            raise BadRequest("body shorter than Content-Length")
        return data

    def _read_chunked(self, rfile):
        parts = []
        total = 0
        while True:
            line = rfile.readline(1024)
            if not line.endswith(b"\n"):
                raise BadRequest("bad chunk size line")
            size_text = line.split(b";", 1)[0].strip()
            try:
                size = int(size_text, 16)
            except ValueError:
                raise BadRequest("bad chunk size")
            if size == 0:
                break
            total += size
            if total > MAX_BODY:
                raise BadRequest("body too large")
            data = rfile.read(size)
            if len(data) != size or rfile.read(2) != b"\r\n":
                raise BadRequest("truncated chunk")
            parts.append(data)
        # Trailers, up to the empty line.
        while True:
            line = rfile.readline(8192)
            if not line:
                raise BadRequest("truncated trailers")
            if line in (b"\r\n", b"\n"):
                break
        return b"".join(parts)

    # Reply side.

    def start(self, status, content_type="application/json", length=None, headers=()):
        """Sends the status line and headers. With length None the reply is
        delimited by closing the connection."""
        h = self._h
        self.started = True
        h.send_response(status)
        if content_type is not None:
            h.send_header("Content-Type", content_type)
        for name, value in headers:
            h.send_header(name, value)
        if length is not None:
            h.send_header("Content-Length", str(length))
        else:
            h.send_header("Connection", "close")
        h.end_headers()
        h.wfile.flush()

    def write(self, data):
        if not self._head_only and data:
            self._h.wfile.write(data)

    def flush(self):
        self._h.wfile.flush()

    def send_bytes(self, status, data, content_type="application/octet-stream", headers=()):
        no_body = status in (204, 304)
        self.start(status, content_type if not no_body else None,
                   None if no_body else len(data), headers)
        if no_body:
            return
        self.write(data)

    def send_json(self, status, obj, headers=()):
        self.send_bytes(status, json.dumps(obj).encode("utf-8"), "application/json", headers)

    def close(self):
        """Ends the connection cleanly (TLS close_notify) once the reply so far is sent, whatever
        it announced."""
        self._h.wfile.flush()
        self._h.close_connection = True
        try:
            self._h.connection.unwrap()
        except (OSError, ValueError):
            pass

    def cut(self):
        """Drops the connection at once, without finishing the reply."""
        self._h.wfile.flush()
        self._h.close_connection = True
        try:
            self._h.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "standin/1"
    # An idle keep-alive connection is dropped after this many seconds.
    timeout = 120

    def _dispatch(self):
        service = self.server.service
        exchange = Exchange(self, service)
        route, rest = self.server.router.find(exchange.path)
        exchange.route_rest = rest
        if not exchange.path.startswith("/_control/") and service.freeze.hold(exchange.path):
            self.close_connection = True
            return
        try:
            if route is None:
                exchange.send_json(404, {"error": "no such endpoint"})
            else:
                route(exchange)
            if not exchange.body_read():
                # Keeps the connection usable for the next request.
                exchange.body()
        except BadRequest as error:
            self.close_connection = True
            if not exchange.started:
                exchange.send_json(400, {"error": str(error)})
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, socket.timeout):
            self.close_connection = True
        except Exception:
            self.close_connection = True
            sys.stderr.write(traceback.format_exc())
            if not exchange.started:
                try:
                    exchange.send_json(500, {"error": "stand-in failure"})
                except OSError:
                    pass

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = _dispatch

    def log_message(self, format, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128

    def __init__(self, service, router, context, port=0):
        self.service = service
        self.router = router
        self.context = context
        super().__init__(("127.0.0.1", port), Handler)

    def finish_request(self, request, client_address):
        # The handshake runs here, on the connection's own thread, so a slow
        # or failing client never holds up the accept loop.
        request.settimeout(30)
        # Headers and body go out as separate writes; with Nagle's algorithm the
        # body would wait for the client's delayed ACK of the headers (40 ms).
        request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as error:
            sys.stderr.write("standin: TLS handshake failed: {}\n".format(error))
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        except (ssl.SSLError, OSError):
            pass
        finally:
            tls.close()

    def handle_error(self, request, client_address):
        sys.stderr.write(traceback.format_exc())


def _control_freeze(exchange):
    fields = dict(exchange.form())
    try:
        times = int(fields["times"]) if fields.get("times") else None
        if "value" in fields:
            exchange.service.freeze.set(fields["value"] not in ("", "0", "false"), times,
                                        fields.get("path", ""))
    except ValueError as error:
        exchange.send_json(400, {"error": str(error)})
        return
    exchange.send_json(200, {"held": exchange.service.freeze.held()})


def build_router(service):
    router = Router()
    router.add("/_control/freeze", _control_freeze)
    for name in ROUTE_MODULES:
        importlib.import_module(name).register(router, service)
    return router


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("--data-dir", required=True)
    # Tests leave it at 0, a free port; only the run command asks for a fixed one.
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args(argv)

    data_dir = os.path.abspath(args.data_dir)
    os.makedirs(data_dir, exist_ok=True)
    ca_file, cert_file, key_file = certs.make_certificates(data_dir)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert_file, key_file)

    service = Service(data_dir)
    server = Server(service, build_router(service), context, args.port)

    stdin_closed = threading.Event()
    # Set from the signal handler, which runs on the main thread and so must
    # not take the lock of the event the main thread may be waiting on.
    signalled = [False]

    def on_signal(signum, frame):
        signalled[0] = True

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)

    def watch_stdin():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        finally:
            stdin_closed.set()

    threading.Thread(target=watch_stdin, daemon=True).start()
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2},
                     daemon=True).start()

    ready = {"port": server.server_address[1], "ca_file": ca_file, "data_dir": data_dir}
    sys.stdout.write(json.dumps(ready) + "\n")
    sys.stdout.flush()

    while not signalled[0] and not stdin_closed.wait(0.2):
        pass
    service.stopping.set()
    server.shutdown()
    server.server_close()
    sys.stdout.flush()
    sys.stderr.flush()
    # Connection threads may still sit in a slow reply; they die with us.
    os._exit(0)


if __name__ == "__main__":
    main(sys.argv[1:])
