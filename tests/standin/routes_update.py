"""Update packages, made on request and served over the stand-in's HTTPS.

Control endpoint for tests (POST, form fields; reply JSON):
  /_control/update_package  [name (file name, default "update.zip"),
                             script (the package's "updater.sh"; an empty value
                             leaves it out; default a script that records its
                             arguments in "<install>/updated.txt"),
                             files (a JSON object {entry name: text}; names are
                             stored as given, "../x" included),
                             sha512 (announce this digest instead of the real
                             one; "" announces none),
                             force ("1": the update is mandatory),
                             serve ("normal"; "no_length": no Content-Length,
                             the end is the connection's close; "stall": half
                             the bytes, then nothing until the service stops;
                             "cut": half the bytes, then the connection drops),
                             slow ("1": the body goes in eight pieces, 100 ms
                             apart),
                             cut_first (the first N requests are cut, the
                             later ones served as `serve` says)]
      -> {"url", "sha512", "index", "login_fields"}: login_fields holds the
         login reply's update fields announcing the package ("version_ok" 1,
         "force_update_app" true or false, "version_from", "update_sha512");
         pass it as an account's "extra" to switch the announcement on.
  /_control/update_requests [index] -> {"requests": how often package index
                             was asked for}

Service endpoint:
  GET /updates/<n>/<name>   the bytes of package n
"""

import hashlib
import io
import json
import threading
import zipfile

UPDATES_PREFIX = "/updates/"

DEFAULT_SCRIPT = '#!/bin/sh\nprintf "%s\\n" "$@" > "$2/updated.txt"\n'
EXECUTABLE = 0o100755 << 16
REGULAR = 0o100644 << 16
UNIX_HOST = 3


SERVE_MODES = ("normal", "no_length", "stall", "cut")


SLOW_PIECES = 8
SLOW_PAUSE = 0.1


class Package:
    def __init__(self, data, serve, slow, cut_first):
        self.data = data
        self.serve = serve
        self.slow = slow
        self.cut_first = cut_first
        self.requests = 0


class Packages:
    def __init__(self):
        self.lock = threading.Lock()
        self.items = []

    def add(self, package):
        with self.lock:
            self.items.append(package)
            return len(self.items) - 1

    def get(self, index):
        with self.lock:
            if 0 <= index < len(self.items):
                return self.items[index]
            return None

    def count_request(self, package):
        """The mode this request is served in."""
        with self.lock:
            package.requests += 1
            return "cut" if package.requests <= package.cut_first else package.serve


def for_service(service):
    with service.lock:
        packages = getattr(service, "update_packages", None)
        if packages is None:
            packages = Packages()
            service.update_packages = packages
        return packages


def make_zip(script, files):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        entries = []
        if script:
            entries.append(("updater.sh", script, EXECUTABLE))
        entries.extend((name, text, REGULAR) for name, text in files.items())
        for name, text, mode in entries:
            info = zipfile.ZipInfo(name)
            info.create_system = UNIX_HOST
            info.external_attr = mode
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, text)
    return buffer.getvalue()


def _control_package(exchange):
    fields = dict(exchange.form())
    try:
        name = fields.get("name") or "update.zip"
        if "/" in name or name in (".", ".."):
            raise ValueError("name must be a plain file name")
        files = json.loads(fields["files"]) if fields.get("files") else {}
        if not isinstance(files, dict):
            raise ValueError("files must be a JSON object")
        serve = fields.get("serve") or "normal"
        if serve not in SERVE_MODES:
            raise ValueError("serve must be one of " + ", ".join(SERVE_MODES))
        cut_first = int(fields.get("cut_first") or "0")
        if cut_first < 0:
            raise ValueError("cut_first must not be negative")
    except (ValueError, TypeError) as error:
        exchange.send_json(400, {"error": str(error)})
        return
    script = fields.get("script", DEFAULT_SCRIPT)
    data = make_zip(script, files)
    index = for_service(exchange.service).add(
        Package(data, serve, fields.get("slow") == "1", cut_first))
    digest = hashlib.sha512(data).hexdigest().upper()
    announced = fields.get("sha512", digest)
    url = "https://{}{}{}/{}".format(exchange.header("Host", "127.0.0.1"), UPDATES_PREFIX,
                                     index, name)
    exchange.send_json(200, {
        "url": url,
        "sha512": digest,
        "index": index,
        "login_fields": {"version_ok": 1, "force_update_app": fields.get("force") == "1",
                         "version_from": url, "update_sha512": announced},
    })


def _control_requests(exchange):
    fields = dict(exchange.form())
    index = fields.get("index", "")
    package = for_service(exchange.service).get(int(index)) if index.isdigit() else None
    if package is None:
        exchange.send_json(404, {"error": "no such package"})
        return
    with for_service(exchange.service).lock:
        requests = package.requests
    exchange.send_json(200, {"requests": requests})


def _serve_package(exchange):
    number, _, _ = exchange.route_rest.partition("/")
    packages = for_service(exchange.service)
    package = packages.get(int(number)) if number.isdigit() else None
    if package is None:
        exchange.send_json(404, {"error": "no such package"})
        return
    mode = packages.count_request(package)
    data = package.data
    exchange.body()
    exchange.start(200, "application/zip", None if mode == "no_length" else len(data))
    sent = len(data) if mode in ("normal", "no_length") else len(data) // 2
    _send(exchange, data[:sent], package.slow)
    exchange.flush()
    if mode == "stall":
        exchange.service.stopping.wait(600)
    if mode != "normal":
        # The end of a body without length, or a transfer cut short.
        exchange.cut()


def _send(exchange, data, slow):
    if not slow:
        exchange.write(data)
        return
    piece = max(1, -(-len(data) // SLOW_PIECES))
    for start in range(0, len(data), piece):
        if start > 0 and exchange.service.stopping.wait(SLOW_PAUSE):
            return
        exchange.write(data[start:start + piece])
        exchange.flush()


def register(router, service):
    router.add("/_control/update_package", _control_package)
    router.add("/_control/update_requests", _control_requests)
    router.add_prefix(UPDATES_PREFIX, _serve_package)
