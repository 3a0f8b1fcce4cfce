"""Chunked uploads and file downloads over the file store.

Service endpoints (every one needs a live X-SESSION-ID, else HTTP 200
{"code": -403}):
  /uploadsmobile?iv=&adata=&filename=&dir=&flags=&overwrite=
      POST, the raw body is one chunk of the encrypted stream, with
      Content-Range "bytes a-b/total" and the upload's Session-ID. One
      partial buffer is kept per Session-ID. A chunk starting at the bytes
      held is appended, one starting at 0 starts the buffer afresh; any other
      is refused with the range held (or "1-0/total", the restart form, when
      nothing is held). The reply is 201 with the held range "0-{held-1}/
      {total}", or, once the whole stream is held, 200 {"code": 200} after
      the tag was checked and the file decrypted with the user's key (a tag
      mismatch gives 200 {"code": 500}). The plaintext size and MD5 go into
      the store, with iv, adata and flags 0; folders exist implicitly.
  /vestara_api/core/get_file
      POST form file=<path> or GET ?file=<path>; the stored bytes. A Range
      header "a-b" or "bytes=a-b" gives 206 with bytes a..b (b clipped to the
      end); without one, 200 with everything. An empty file is always 200.
      An unknown file is 200 {"code": 404}, taken by the client as content.

Control endpoints for tests (POST, form fields; reply JSON):
  /_control/transfers/switch   name, value [, times] [, then=1]
      with then=1 the mode follows those already set (each after its
      times), otherwise it replaces them
      name upload, one mode per chunk request:
        normal         as above
        hold:<n>       takes the chunk, then keeps only n bytes and says so
                       (n 0: the restart form), as a service that lost data
        claim:<n>      takes the chunk but answers 201 "0-{n-1}/total"
        restart        drops the buffer and answers the restart form
        garbage        takes the chunk, answers 201 "garbage"
        nonjson        takes the chunk, answers 200 with a text not JSON
        code:<int>     takes the chunk, answers 200 {"code": <int>}
        status:<int>   ignores the chunk, answers that status
        stall          the chunk waits unanswered until /_control/transfers/
                       release (at most STALL_SECONDS), then is taken as
                       normal; for changing the file while its upload runs
      name download, one mode per request:
        normal         as above
        cut:<n>        declares the whole reply, sends n bytes, closes
        status:<int>   that status with a JSON body
        full           ignores Range: 200 with everything
      name final, one mode per chunk that completes an upload begun by an
      earlier chunk:
        normal         as above
        stall          the chunk waits unanswered until /_control/transfers/
                       release (at most STALL_SECONDS); then its session is
                       checked again, as by a service that checks it when it
                       answers: a session that ended meanwhile gets {"code":
                       -403} and the chunk is dropped, else it is taken
      name store_raw, value 1 or 0: store completed uploads without
      checking or decrypting them (size and MD5 then describe the stored
      bytes), for throughput runs
  /_control/transfers/requests [clear=1] -> {"uploads": [{"session_id",
      "content_range", "query", "headers", "length"}], "downloads":
      [{"method", "range", "file"}]}
  /_control/transfers/blob     username, path -> {"path": the file holding
      the stored bytes}
  /_control/transfers/corrupt  username, path, offset: flips that stored byte
  /_control/transfers/partials -> {"count": upload buffers held, "stalled":
      chunks waiting for a release}
  /_control/transfers/release  lets every stalled chunk go on -> {"released": n}
"""

import base64
import os
import re
import threading
import urllib.parse

import ccm
import routes_session
import store as file_store

UPLOAD_PATH = "/uploadsmobile"
DOWNLOAD_PATH = "/vestara_api/core/get_file"
CODE_OK = 200
CODE_BAD = 500
CODE_NOT_FOUND = 404
TAG_LEN = 16
COPY_PIECE = 1 << 20
_RANGE = re.compile(r"^\s*(?:bytes=)?(\d+)-(\d*)\s*$")
_CONTENT_RANGE = re.compile(r"^bytes (\d+)-(\d+)/(\d+)$")
SWITCHES = ("upload", "download", "final")
STALL_SECONDS = 120


class Transfers:
    """Partial uploads, switches and the request record; methods take the lock."""

    def __init__(self, root):
        self.root = root
        os.makedirs(root, exist_ok=True)
        self.lock = threading.Lock()
        self._modes = {}
        self.store_raw = False
        self.partials = {}  # Session-ID -> {"path", "held", "total", "user"}
        self.uploads = []
        self.downloads = []
        self.released = threading.Condition(self.lock)
        self.stalled = 0
        self.releases = 0

    def set_switch(self, name, value, times=None, then=False):
        with self.lock:
            if name == "store_raw":
                self.store_raw = value not in ("", "0", "false")
                return
            if name not in SWITCHES:
                raise ValueError("unknown switch " + name)
            _parse_mode(name, value)
            queue = self._modes.setdefault(name, []) if then else []
            queue.append([value, times])
            if value == "normal" and times is None and not then:
                self._modes.pop(name, None)
            else:
                self._modes[name] = queue

    def take_mode(self, name):
        with self.lock:
            queue = self._modes.get(name)
            if not queue:
                return "normal", None
            entry = queue[0]
            mode, times = entry
            if times is not None:
                if times <= 1:
                    queue.pop(0)
                else:
                    entry[1] = times - 1
            return _parse_mode(name, mode)


def _parse_mode(name, value):
    kind, _, argument = value.partition(":")
    plain = {"upload": ("normal", "restart", "garbage", "nonjson", "stall"),
             "download": ("normal", "full"), "final": ("normal", "stall")}[name]
    if kind in plain and not argument:
        return kind, None
    numbered = {"upload": ("hold", "claim", "code", "status"),
                "download": ("cut", "status"), "final": ()}[name]
    if kind in numbered:
        number = int(argument)
        if kind == "status" and not 200 <= number <= 599:
            raise ValueError("status must be 200 to 599")
        if kind in ("hold", "claim", "cut") and number < 0:
            raise ValueError("count must not be negative")
        return kind, number
    raise ValueError("unknown mode " + value)


def for_service(service):
    with service.lock:
        transfers = getattr(service, "transfers", None)
        if transfers is None:
            transfers = Transfers(os.path.join(service.data_dir, "partials"))
            service.transfers = transfers
        return transfers


def _query(exchange):
    fields = {}
    for key, value in exchange.query_params():
        fields.setdefault(key, value)
    return fields


def _held_reply(exchange, held, total):
    if held == 0:
        text = "1-0/{}".format(total)
    else:
        text = "0-{}/{}".format(held - 1, total)
    exchange.send_bytes(201, text.encode("ascii"), "text/plain")


def _drop_partial(transfers, session_id):
    with transfers.lock:
        partial = transfers.partials.pop(session_id, None)
    if partial is not None:
        try:
            os.remove(partial["path"])
        except FileNotFoundError:
            pass


def _complete(exchange, transfers, user, query, partial):
    """Stores a completed upload; the reply code."""
    try:
        cloud_path = file_store.check_path(query.get("dir", "").strip("/") + "/" +
                                           query.get("filename", ""))
    except file_store.BadPath:
        return CODE_BAD
    iv_text = query.get("iv", "")
    adata = query.get("adata", "")
    with transfers.lock:
        raw = transfers.store_raw
    size = md5 = None
    if not raw:
        key = base64.b64decode(routes_session.for_service(exchange.service).key_of(user))
        try:
            size, md5 = ccm.decrypt_file(partial["path"], None, key,
                                         base64.b64decode(iv_text), adata.encode("utf-8"))
        except (ccm.TagMismatch, ValueError):
            return CODE_BAD
    file_store.for_service(exchange.service).put_file(
        user, cloud_path, source=partial["path"], size=size, md5=md5, iv=iv_text,
        adata=adata, flags=0)
    return CODE_OK


def _wait_for_release(transfers):
    with transfers.released:
        transfers.stalled += 1
        generation = transfers.releases
        transfers.released.wait_for(lambda: transfers.releases != generation, STALL_SECONDS)
        transfers.stalled -= 1


def _stalled_out(exchange, transfers):
    """Holds a completing chunk while the final switch says so; True when the
    session ended meanwhile and the chunk was answered here."""
    kind, _ = transfers.take_mode("final")
    if kind != "stall":
        return False
    _wait_for_release(transfers)
    sessions = routes_session.for_service(exchange.service)
    if sessions.user_of(exchange.header("X-SESSION-ID", "")) is None:
        exchange.send_json(200, {"code": routes_session.CODE_EXPIRED})
        return True
    return False


def _upload(exchange):
    user = routes_session.require_session(exchange)
    if user is None:
        return
    transfers = for_service(exchange.service)
    session_id = exchange.header("Session-ID", "")
    content_range = exchange.header("Content-Range", "")
    body = exchange.body()
    query = _query(exchange)
    with transfers.lock:
        transfers.uploads.append({
            "session_id": session_id, "content_range": content_range,
            "query": exchange.query, "headers": [name for name, _ in exchange.headers],
            "length": len(body)})
    kind, argument = transfers.take_mode("upload")
    if kind == "stall":
        _wait_for_release(transfers)
        kind = "normal"
    if kind == "status":
        exchange.send_json(argument, {"code": argument})
        return
    match = _CONTENT_RANGE.match(content_range)
    if not session_id or match is None:
        exchange.send_json(400, {"error": "need Session-ID and Content-Range"})
        return
    first, last, total = (int(g) for g in match.groups())
    if last - first + 1 != len(body) or last >= total:
        exchange.send_json(400, {"error": "Content-Range does not match the body"})
        return
    if first > 0 and last + 1 == total and _stalled_out(exchange, transfers):
        return

    with transfers.lock:
        partial = transfers.partials.get(session_id)
        if partial is None or first == 0:
            if partial is not None:
                os.remove(partial["path"])
            partial = {"path": os.path.join(transfers.root, urllib.parse.quote(session_id, safe="")),
                       "held": 0, "total": total, "user": user}
            open(partial["path"], "wb").close()
            transfers.partials[session_id] = partial
        if partial["total"] != total or partial["user"] != user:
            exchange.send_json(400, {"error": "upload changed its total or user"})
            return
        if first != partial["held"]:
            _held_reply(exchange, partial["held"], total)
            return
        with open(partial["path"], "ab") as f:
            f.write(body)
        partial["held"] += len(body)
        held = partial["held"]
        if kind == "hold":
            held = min(argument, held)
            with open(partial["path"], "r+b") as f:
                f.truncate(held)
            partial["held"] = held
        elif kind == "restart":
            held = partial["held"] = 0
            open(partial["path"], "wb").close()

    if kind in ("hold", "restart"):
        _held_reply(exchange, held, total)
        return
    if kind == "claim":
        exchange.send_bytes(201, "0-{}/{}".format(argument - 1, total).encode("ascii"),
                            "text/plain")
        return
    if kind == "garbage":
        exchange.send_bytes(201, b"garbage", "text/plain")
        return
    if kind == "nonjson":
        exchange.send_bytes(200, b"<html>stored, probably</html>", "text/html")
        return
    if kind == "code":
        exchange.send_json(200, {"code": argument})
        return
    if held < total:
        _held_reply(exchange, held, total)
        return
    with transfers.lock:
        transfers.partials.pop(session_id, None)
    code = _complete(exchange, transfers, user, query, partial)
    try:
        os.remove(partial["path"])
    except FileNotFoundError:
        pass
    exchange.send_json(200, {"code": code})


def _download(exchange):
    user = routes_session.require_session(exchange)
    if user is None:
        return
    transfers = for_service(exchange.service)
    if exchange.method == "GET":
        fields = exchange.query_params()
    else:
        fields = exchange.form()
    cloud_path = next((value for key, value in fields if key == "file"), "")
    range_text = exchange.header("Range")
    with transfers.lock:
        transfers.downloads.append({"method": exchange.method, "range": range_text,
                                    "file": cloud_path})
    kind, argument = transfers.take_mode("download")
    if kind == "status":
        exchange.send_json(argument, {"code": argument})
        return
    store = file_store.for_service(exchange.service)
    try:
        blob = store.content_path(user, cloud_path)
    except file_store.BadPath:
        blob = None
    if blob is None:
        exchange.send_json(200, {"code": CODE_NOT_FOUND})
        return
    size = os.path.getsize(blob)
    start, end, status = 0, size - 1, 200
    if range_text is not None and kind != "full" and size > 0:
        match = _RANGE.match(range_text)
        if match is None or int(match.group(1)) >= size:
            exchange.send_json(416, {"code": 416})
            return
        start = int(match.group(1))
        if match.group(2):
            end = min(int(match.group(2)), size - 1)
        if end < start:
            exchange.send_json(416, {"code": 416})
            return
        status = 206
    length = max(0, end - start + 1)
    headers = []
    if status == 206:
        headers.append(("Content-Range", "bytes {}-{}/{}".format(start, end, size)))
    exchange.start(status, "application/octet-stream", length, headers)
    send = length if kind != "cut" else min(argument, length)
    with open(blob, "rb") as f:
        f.seek(start)
        left = send
        while left > 0:
            piece = f.read(min(COPY_PIECE, left))
            if not piece:
                break
            exchange.write(piece)
            left -= len(piece)
    if kind == "cut":
        exchange.cut()


# Control endpoints.

def _control(run):
    def handler(exchange):
        fields = {}
        for key, value in exchange.form():
            fields.setdefault(key, value)
        try:
            result = run(exchange.service, fields)
        except (ValueError, TypeError, KeyError, file_store.BadPath) as error:
            exchange.send_json(400, {"error": str(error)})
            return
        exchange.send_json(200, result if result is not None else {"ok": True})
    return handler


def _control_switch(service, fields):
    times = int(fields["times"]) if fields.get("times") else None
    if times is not None and times < 1:
        raise ValueError("times must be at least 1")
    for_service(service).set_switch(fields["name"], fields["value"], times,
                                    fields.get("then") == "1")


def _control_requests(service, fields):
    transfers = for_service(service)
    with transfers.lock:
        result = {"uploads": list(transfers.uploads), "downloads": list(transfers.downloads)}
        if fields.get("clear") == "1":
            transfers.uploads.clear()
            transfers.downloads.clear()
    return result


def _control_blob(service, fields):
    path = file_store.for_service(service).content_path(fields["username"], fields["path"])
    if path is None:
        raise KeyError("no such file")
    return {"path": path}


def _control_corrupt(service, fields):
    path = file_store.for_service(service).content_path(fields["username"], fields["path"])
    if path is None:
        raise KeyError("no such file")
    offset = int(fields["offset"])
    with open(path, "r+b") as f:
        f.seek(offset)
        byte = f.read(1)
        if len(byte) != 1:
            raise ValueError("offset past the end")
        f.seek(offset)
        f.write(bytes([byte[0] ^ 0x01]))


def _control_partials(service, fields):
    transfers = for_service(service)
    with transfers.lock:
        return {"count": len(transfers.partials), "stalled": transfers.stalled}


def _control_release(service, fields):
    transfers = for_service(service)
    with transfers.released:
        released = transfers.stalled
        transfers.releases += 1
        transfers.released.notify_all()
    return {"released": released}


def register(router, service):
    router.add(UPLOAD_PATH, _upload)
    router.add(DOWNLOAD_PATH, _download)
    router.add("/_control/transfers/switch", _control(_control_switch))
    router.add("/_control/transfers/requests", _control(_control_requests))
    router.add("/_control/transfers/blob", _control(_control_blob))
    router.add("/_control/transfers/corrupt", _control(_control_corrupt))
    router.add("/_control/transfers/partials", _control(_control_partials))
    router.add("/_control/transfers/release", _control(_control_release))
