"""Update packages, made on request and served over the stand-in's HTTPS.

Control endpoint for tests (POST, form fields; reply JSON):
  /_control/update_package  [name (file name, default "update.zip"),
                             script (the package's "updater.sh"; an empty value
                             leaves it out; default a script that records its
                             arguments in "<install>/updated.txt"),
                             files (a JSON object {entry name: text}; names are
                             stored as given, "../x" included),
                             sha512 (announce this digest instead of the real
                             one; "" announces none)]
      -> {"url", "sha512", "login_fields"}: login_fields holds the login
         reply's update fields announcing the package ("version_ok" 1,
         "force_update_app" 0, "version_from", "update_sha512"); pass it as an
         account's "extra" to switch the announcement on.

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


class Packages:
    def __init__(self):
        self.lock = threading.Lock()
        self.items = []

    def add(self, data):
        with self.lock:
            self.items.append(data)
            return len(self.items) - 1

    def get(self, index):
        with self.lock:
            if 0 <= index < len(self.items):
                return self.items[index]
            return None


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
    except (ValueError, TypeError) as error:
        exchange.send_json(400, {"error": str(error)})
        return
    script = fields.get("script", DEFAULT_SCRIPT)
    data = make_zip(script, files)
    index = for_service(exchange.service).add(data)
    digest = hashlib.sha512(data).hexdigest().upper()
    announced = fields.get("sha512", digest)
    url = "https://{}{}{}/{}".format(exchange.header("Host", "127.0.0.1"), UPDATES_PREFIX,
                                     index, name)
    exchange.send_json(200, {
        "url": url,
        "sha512": digest,
        "login_fields": {"version_ok": 1, "force_update_app": 0, "version_from": url,
                         "update_sha512": announced},
    })


def _serve_package(exchange):
    number, _, _ = exchange.route_rest.partition("/")
    data = for_service(exchange.service).get(int(number)) if number.isdigit() else None
    if data is None:
        exchange.send_json(404, {"error": "no such package"})
        return
    exchange.send_bytes(200, data, "application/zip")


def register(router, service):
    router.add("/_control/update_package", _control_package)
    router.add_prefix(UPDATES_PREFIX, _serve_package)
