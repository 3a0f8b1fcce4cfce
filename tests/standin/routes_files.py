"""Listings, change log, devices and file operations over the file store.

Service endpoints (POST, form fields; every one needs a live X-SESSION-ID,
else HTTP 200 {"code": -403}):
  /vestara_api/core/browse          since [, device] [, limit, offset]
                                    or no_browse=no_browse (quota only)
  /vestara_api/core/browse_backup   device, label [, limit, offset]
  /vestara_api/core/log             start, end: entries dated within, newest
                                    first, as the client replays them in
                                    reverse
  /vestara_api/core/list_devices    device, type: registers the calling device
                                    when it is new, then lists every device
                                    (registered or holding files)
  /vestara_api/core/move_to_trash   file repeated
  /vestara_api/core/rm              file repeated
  /vestara_api/core/mv, cp          src, dst, overwrite
  /vestara_api/core/mkdir           dir repeated
  /vestara_api/core/same_file       src, dst per pair; one member "pair_<i>"
                                    {code, description} per pair

Listing rows are filed by extension under videos, music or photos, all else
under documents, sorted by path so pages stay stable. Trashed files are left
out unless the switch trash_rows is on; then they are listed with their
"in_trash_since". Quota figures go out as a decimal string (disk_quota) and a
number (disk_usage.bytes), the two forms the client must read.

Control endpoints for tests (POST, form fields; reply JSON):
  /_control/files/switch    name, value [, times]: name is an operation above
                            (browse, browse_backup, no_browse, log,
                            list_devices, move_to_trash, rm, mv, cp, mkdir,
                            same_file) and value one of normal, code:<int>,
                            json:<JSON text>, nonjson, status:<int>; or name
                            trash_rows with value 1 or 0; or name paging with
                            value normal, repeat (paged listings ignore the
                            offset: every page is the first) or endless
                            (every page is "limit" new rows of 1 MiB each,
                            under "<user>/endless/", never an empty one) or
                            endless_empty (the same with rows of empty
                            files, which add up to no bytes)
  /_control/files/requests  [clear=1] -> {"requests": [{"operation", "body",
                            "fields"}]}: the raw form body and the decoded
                            fields in order, repeats kept
  /_control/files/put       username, path [, content (base64), size, md5,
                            iv, adata, flags, modified, trash (Unix time)]
  /_control/files/put_many  username, path repeated [, content, size, md5,
                            iv, adata, flags, modified, trash (1)]: put
                            with the same bytes and attributes for every
                            path, with few metadata writes; trash=1 moves
                            them to the trash now -> {"count"}
  /_control/files/device    username, name [, friendly_name, type (JSON)]
  /_control/files/log       username, action, item [, destination, date]
  /_control/files/quota     username [, total, used]
  /_control/files/state     username -> {"files": [[path, entry]] with
                            trashed ones, "folders", "devices", "quota",
                            "used"}
"""

import base64
import json
import threading

import routes_session
import store as file_store

API_PREFIX = "/vestara_api/core/"
CODE_OK = 200
CODE_BAD_REQUEST = 400
CODE_NOT_FOUND = 404
CODE_EXISTS = 409

OPERATIONS = ("browse", "browse_backup", "no_browse", "log", "list_devices", "move_to_trash",
              "rm", "mv", "cp", "mkdir", "same_file")

BACKUPS_FOLDER = "._backups_"

PAGING_MODES = ("normal", "repeat", "endless", "endless_empty")
ENDLESS_ROW_SIZE = 1 << 20

_CATEGORY_BY_EXTENSION = {}
for _names, _category in (
        (("mp4", "mov", "m4v", "avi", "mkv", "wmv", "mpg", "mpeg", "3gp"), "videos"),
        (("mp3", "m4a", "aac", "wav", "flac", "ogg", "wma", "aiff"), "music"),
        (("jpg", "jpeg", "png", "gif", "heic", "bmp", "tif", "tiff", "webp"), "photos")):
    for _name in _names:
        _CATEGORY_BY_EXTENSION[_name] = _category
CATEGORIES = ("documents", "videos", "music", "photos")


def category_of(cloud_path):
    name = file_store.name_of(cloud_path)
    if "." not in name:
        return "documents"
    return _CATEGORY_BY_EXTENSION.get(name.rpartition(".")[2].lower(), "documents")


class Control:
    """Switches and the record of requests; every method takes the lock."""

    def __init__(self):
        self._lock = threading.Lock()
        self._modes = {}
        self.trash_rows = False
        self.paging = "normal"
        self._requests = []

    def set_switch(self, name, value, times=None):
        with self._lock:
            if name == "trash_rows":
                self.trash_rows = value not in ("", "0", "false")
                return
            if name == "paging":
                if value not in PAGING_MODES:
                    raise ValueError("unknown paging " + value)
                self.paging = value
                return
            if name not in OPERATIONS:
                raise ValueError("unknown switch " + name)
            _parse_mode(value)
            if value == "normal" and times is None:
                self._modes.pop(name, None)
            else:
                self._modes[name] = [value, times]

    def take_mode(self, operation):
        with self._lock:
            entry = self._modes.get(operation)
            if entry is None:
                return "normal"
            mode, times = entry
            if times is not None:
                if times <= 1:
                    del self._modes[operation]
                else:
                    entry[1] = times - 1
            return mode

    def record(self, operation, body, fields):
        with self._lock:
            self._requests.append({"operation": operation, "body": body.decode("latin-1"),
                                   "fields": [list(f) for f in fields]})

    def requests(self, clear=False):
        with self._lock:
            out = list(self._requests)
            if clear:
                self._requests.clear()
            return out


_FILE_MODES = ("normal", "nonjson", "code", "status", "json")


def _parse_mode(value):
    """The session routes' switch forms, limited to those the file routes act on."""
    kind, argument = routes_session.parse_mode(value)
    if kind not in _FILE_MODES:
        raise ValueError("unknown mode " + value)
    return kind, argument


def control_of(service):
    with service.lock:
        control = getattr(service, "files_control", None)
        if control is None:
            control = Control()
            service.files_control = control
        return control


def _fields(exchange):
    return exchange.form()


def _first(fields, name, default=None):
    for key, value in fields:
        if key == name:
            return value
    return default


def _all(fields, name):
    return [value for key, value in fields if key == name]


def _int(fields, name, default=None):
    text = _first(fields, name)
    if text is None or text == "":
        return default
    return int(text)


def _special_reply(exchange, mode):
    kind, argument = _parse_mode(mode)
    if kind == "normal":
        return False
    if kind == "code":
        exchange.send_json(200, {"code": argument})
    elif kind == "json":
        exchange.send_bytes(200, argument.encode("utf-8"), "application/json")
    elif kind == "nonjson":
        exchange.send_bytes(200, b"<html><body>maintenance</body></html>", "text/html")
    elif kind == "status":
        exchange.send_json(argument, {"code": argument})
    return True


def _operation(endpoint, run):
    """A handler that records the request, checks the session, applies the
    operation's switch and runs it with (exchange, store, user, fields)."""
    def handler(exchange):
        service = exchange.service
        control = control_of(service)
        fields = _fields(exchange)
        name = endpoint
        if endpoint == "browse" and _first(fields, "no_browse") == "no_browse":
            name = "no_browse"
        control.record(name, exchange.body(), fields)
        user = routes_session.require_session(exchange)
        if user is None:
            return
        if _special_reply(exchange, control.take_mode(name)):
            return
        store = file_store.for_service(service)
        try:
            reply = run(exchange, store, user, fields)
        except (file_store.BadPath, ValueError) as error:
            reply = {"code": CODE_BAD_REQUEST, "description": str(error)}
        except file_store.NotFound as error:
            reply = {"code": CODE_NOT_FOUND, "description": "no such file " + str(error)}
        except FileExistsError as error:
            reply = {"code": CODE_EXISTS, "description": "exists " + str(error)}
        exchange.send_json(200, reply)
    return handler


def _with_quota(store, user, reply):
    total, used = store.quota(user)
    reply["disk_quota"] = str(total)
    reply["disk_usage"] = {"bytes": used}
    return reply


def _row(cloud_path, entry):
    row = {"file": cloud_path, "file_size": entry["size"], "last_modified": entry["modified"],
           "md5": entry["md5"], "flags": entry["flags"], "in_trash_since": entry["trash"]}
    if not entry["flags"] & 1:
        row["adata"] = entry["adata"]
        row["iv"] = entry["iv"]
    return row


def _endless_rows(user, offset, limit, size):
    """A page of rows no store holds, new at every offset."""
    entry = {"size": size, "modified": 0, "md5": "0" * 32, "flags": 1, "trash": None}
    return [("{}/endless/{:012d}.bin".format(user, offset + i), entry) for i in range(limit)]


def _listing(store, user, fields, control, keep, keep_key):
    since = _int(fields, "since", 0)
    limit = _int(fields, "limit")
    offset = _int(fields, "offset", 0)
    if limit is not None and (limit < 0 or offset < 0):
        raise ValueError("limit and offset must not be negative")
    if limit is not None and control.paging in ("endless", "endless_empty"):
        size = ENDLESS_ROW_SIZE if control.paging == "endless" else 0
        rows = _endless_rows(user, offset, limit, size)
    else:
        if limit is not None and control.paging == "repeat":
            offset = 0
        rows = store.list_files(user, since, control.trash_rows, keep, keep_key, offset, limit)
    reply = {"code": CODE_OK}
    for category in CATEGORIES:
        reply[category] = []
    for path, entry in rows:
        reply[category_of(path)].append(_row(path, entry))
    return _with_quota(store, user, reply)


def _browse(exchange, store, user, fields):
    if _first(fields, "no_browse") == "no_browse":
        return _with_quota(store, user, {"code": CODE_OK})
    device = _first(fields, "device")

    def keep(path):
        parts = path.split("/")
        return device is None or (len(parts) > 1 and parts[1] == device)
    return _listing(store, user, fields, control_of(exchange.service), keep, ("device", device))


def _browse_backup(exchange, store, user, fields):
    device = _first(fields, "device", "")
    label = _first(fields, "label", "")

    def keep(path):
        return path.split("/")[1:4] == [BACKUPS_FOLDER, device, label]
    return _listing(store, user, fields, control_of(exchange.service), keep,
                    ("backup", device, label))


def _log(exchange, store, user, fields):
    start = _int(fields, "start", 0)
    end = _int(fields, "end", 0)
    logdata = []
    for entry in store.log_entries(user, start, end):
        message = {"action": entry["action"], "item": entry["item"],
                   "destination": entry["destination"]}
        logdata.append({"logmsg": json.dumps(message), "date": entry["date"]})
    return {"code": CODE_OK, "logdata": logdata}


def _list_devices(exchange, store, user, fields):
    caller = _first(fields, "device", "")
    devices = store.devices(user)
    if caller and caller not in devices:
        store.set_device(user, caller, device_type=_int(fields, "type", 2))
        devices = store.devices(user)
    for path, _ in store.list_files(user, include_trash=True):
        parts = path.split("/")
        if len(parts) > 2 and parts[1] != BACKUPS_FOLDER and parts[1] not in devices:
            devices[parts[1]] = {"friendly_name": parts[1].partition("_")[2] or parts[1],
                                 "type": 2}
    return {"code": CODE_OK, "devices": devices}


def _move_to_trash(exchange, store, user, fields):
    store.move_to_trash(user, _all(fields, "file"))
    return {"code": CODE_OK}


def _rm(exchange, store, user, fields):
    store.remove(user, _all(fields, "file"))
    return {"code": CODE_OK}


def _transfer(keep_source):
    def run(exchange, store, user, fields):
        src = _first(fields, "src", "")
        dst = _first(fields, "dst", "")
        overwrite = _first(fields, "overwrite", "0") == "1"
        if keep_source:
            store.copy(user, src, dst, overwrite)
        else:
            store.move(user, src, dst, overwrite)
        return {"code": CODE_OK}
    return run


def _mkdir(exchange, store, user, fields):
    store.mkdir(user, _all(fields, "dir"))
    return {"code": CODE_OK}


def _same_file(exchange, store, user, fields):
    sources = _all(fields, "src")
    targets = _all(fields, "dst")
    if len(sources) != len(targets):
        raise ValueError("src and dst must pair up")
    reply = {"code": CODE_OK}
    for index, (src, dst) in enumerate(zip(sources, targets)):
        try:
            store.same_file(user, src, dst)
            result = {"code": CODE_OK, "description": "linked"}
        except file_store.NotFound:
            result = {"code": CODE_NOT_FOUND, "description": "no such file"}
        except file_store.BadPath as error:
            result = {"code": CODE_BAD_REQUEST, "description": str(error)}
        reply["pair_{}".format(index)] = result
    return reply


# Control endpoints.

def _control(run):
    def handler(exchange):
        fields = exchange.form()
        try:
            result = run(exchange.service, fields)
        except (ValueError, TypeError, KeyError, file_store.BadPath) as error:
            exchange.send_json(400, {"error": str(error)})
            return
        exchange.send_json(200, result if result is not None else {"ok": True})
    return handler


def _required(fields, name):
    value = _first(fields, name)
    if value is None or value == "":
        raise KeyError(name)
    return value


def _control_switch(service, fields):
    times = _int(fields, "times")
    if times is not None and times < 1:
        raise ValueError("times must be at least 1")
    control_of(service).set_switch(_required(fields, "name"), _required(fields, "value"), times)


def _control_requests(service, fields):
    return {"requests": control_of(service).requests(_first(fields, "clear") == "1")}


def _control_put(service, fields):
    store = file_store.for_service(service)
    user = _required(fields, "username")
    path = _required(fields, "path")
    content = base64.b64decode(_first(fields, "content", ""), validate=True)
    md5 = _first(fields, "md5")
    entry = store.put_file(user, path, content, size=_int(fields, "size"), md5=md5 or None,
                           iv=_first(fields, "iv", ""), adata=_first(fields, "adata", ""),
                           flags=_int(fields, "flags", 0), modified=_int(fields, "modified"))
    trash = _int(fields, "trash")
    if trash is not None:
        store.move_to_trash(user, [path])
        store.set_trash_time(user, path, trash)
    return {"entry": entry}


def _control_put_many(service, fields):
    store = file_store.for_service(service)
    user = _required(fields, "username")
    paths = _all(fields, "path")
    if not paths:
        raise KeyError("path")
    content = base64.b64decode(_first(fields, "content", ""), validate=True)
    count = store.put_files(user, paths, content, size=_int(fields, "size"),
                            md5=_first(fields, "md5") or None, iv=_first(fields, "iv", ""),
                            adata=_first(fields, "adata", ""), flags=_int(fields, "flags", 0),
                            modified=_int(fields, "modified"))
    if _first(fields, "trash") == "1":
        store.move_to_trash(user, paths)
    return {"count": count}


def _control_device(service, fields):
    type_text = _first(fields, "type")
    device_type = json.loads(type_text) if type_text else 2
    file_store.for_service(service).set_device(
        _required(fields, "username"), _required(fields, "name"),
        _first(fields, "friendly_name"), device_type)


def _control_log(service, fields):
    file_store.for_service(service).add_log(
        _required(fields, "username"), int(_required(fields, "action")),
        _first(fields, "item", ""), _first(fields, "destination", ""), _int(fields, "date"))


def _control_quota(service, fields):
    file_store.for_service(service).set_quota(
        _required(fields, "username"), _int(fields, "total"), _int(fields, "used"))


def _control_state(service, fields):
    store = file_store.for_service(service)
    user = _required(fields, "username")
    total, used = store.quota(user)
    return {"files": [list(row) for row in store.list_files(user, include_trash=True)],
            "folders": store.folders(user), "devices": store.devices(user),
            "quota": total, "used": used}


def register(router, service):
    for endpoint, run in (("browse", _browse), ("browse_backup", _browse_backup),
                          ("log", _log), ("list_devices", _list_devices),
                          ("move_to_trash", _move_to_trash), ("rm", _rm),
                          ("mv", _transfer(False)), ("cp", _transfer(True)),
                          ("mkdir", _mkdir), ("same_file", _same_file)):
        router.add(API_PREFIX + endpoint, _operation(endpoint, run))
    router.add("/_control/files/switch", _control(_control_switch))
    router.add("/_control/files/requests", _control(_control_requests))
    router.add("/_control/files/put", _control(_control_put))
    router.add("/_control/files/put_many", _control(_control_put_many))
    router.add("/_control/files/device", _control(_control_device))
    router.add("/_control/files/log", _control(_control_log))
    router.add("/_control/files/quota", _control(_control_quota))
    router.add("/_control/files/state", _control(_control_state))
