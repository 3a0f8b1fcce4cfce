"""Pages and downloads for the tests of the embedded web view.

Pages (text/html):
  /webtest/page?title=T            a page titled T (default "Page"), blue all over (#3050a0)
  /webtest/double_title            its script sets the title to "MSG_ONE", "STANDBY", "MSG_TWO",
                                   "STANDBY" in one run
  /webtest/title_element           titled "First"; after load its script replaces the text of
                                   the <title> element with "Second" (no document.title set)
  /webtest/iframe                  a page holding an iframe of /webtest/page?title=Inner
  /webtest/links                   links with ids: "file" (file:///etc/hostname), "upper"
                                   (FILE:///etc/hostname), "host" (file://localhost/etc/hostname),
                                   and two target=_blank links, 200 x 100 pixels each at the
                                   page's top left for real clicks: "blank" (0, 0) to
                                   /webtest/page?title=Popup, "blank_file" (0, 120) to
                                   file:///etc/hostname
  /webtest/open?url=U              a button "open" (200 x 100 at the top left) whose click calls
                                   window.open(U) and then titles the page "opened null" (or
                                   "opened window"), also posted to a parent, which is told
                                   "ready" first; titled "Open"; &via=blank_frame calls open
                                   of a new about:blank frame instead
  /webtest/frame?src=S             an iframe "inner" of S (300 x 200 at the top left, no border);
                                   a message the frame posts to it becomes its title "FRAME:<data>";
                                   a stub Lang whose setCurrent(c) titles it "LANG_SET_<c>"
  /webtest/forger                  for a frame of another origin: posts every title signal to the
                                   web view's title handler as it is and behind made-up keys, then
                                   posts "forged" to its parent
  /webtest/storage?op=set|get      set: stores "k" = "v" in local storage and in an IndexedDB
                                   database "db", and a cookie "c=v", then titles itself
                                   "stored"; get: titles itself
                                   "local=<k or null>;cookie=<document.cookie>"

Downloads (Content-Disposition: attachment):
  /webtest/attachment?name=N&bytes=B   B bytes (default 1000) of the /large pattern, filename N
                                       as given (quoted); &length=0 sends no Content-Length
                                       (the end is the connection's close); &utf8=N2 names the
                                       file N2 through filename*=UTF-8''; &sent=S
                                       announces B bytes but sends S, then closes the
                                       connection cleanly
  /webtest/slow_download?name=N        Content-Length 100 MB, 64 KiB at once, then 1 KiB every
                                       100 ms until the client goes or the service stops;
                                       &stall=1: 1 KiB, 50 ms later 63 KiB, then nothing more
  /webtest/failing_download?name=N     Content-Length 100000, 10000 bytes, then the connection is
                                       dropped
  /webtest/octet?bytes=B               application/octet-stream with no Content-Disposition

Plain HTTP (no TLS, where a connection's end is no error of its own):
  http://127.0.0.1:<port>/<anything>?name=N&bytes=B&sent=S   an attachment N announcing B bytes
                                       (default 1000) that sends S of them (default B) and closes;
                                       &length=0 announces no length

Control (POST, reply JSON):
  /_control/webtest/plain                starts the plain HTTP port once -> {"port"}
  /_control/webtest/gate  state=closed   a port of 127.0.0.1 that refuses connections -> {"port"}
                          state=open     that port now forwards every connection to the service
"""

import html
import json
import socket
import threading
import urllib.parse

from routes_http import pattern

SLOW_TOTAL = 100 * 1024 * 1024
SLOW_FIRST = 64 * 1024
SLOW_STEP = 1024
SLOW_PERIOD = 0.1
FAILING_TOTAL = 100000
FAILING_SENT = 10000


def _param(exchange, name, default=None):
    for key, value in exchange.query_params():
        if key == name:
            return value
    return default


def _int_param(exchange, name, default):
    try:
        return int(_param(exchange, name, str(default)))
    except ValueError:
        return None


def _send_page(exchange, body):
    exchange.send_bytes(200, body.encode("utf-8"), "text/html; charset=utf-8")


def _document(title, script="", content="", style=""):
    return ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>{}</title>"
            "<style>{}</style></head><body>{}<script>{}</script></body></html>").format(
                html.escape(title), style, content, script)


def page(exchange):
    _send_page(exchange, _document(_param(exchange, "title", "Page"), content="<p>page</p>",
                                   style="html, body { background: #3050a0; margin: 0; }"))


def double_title(exchange):
    script = ("window.addEventListener('load', function () {"
              " document.title = 'MSG_ONE'; document.title = 'STANDBY';"
              " document.title = 'MSG_TWO'; document.title = 'STANDBY'; });")
    _send_page(exchange, _document("Start", script))


def title_element(exchange):
    script = ("window.addEventListener('load', function () {"
              " document.querySelector('title').textContent = 'Second'; });")
    _send_page(exchange, _document("First", script))


def iframe(exchange):
    content = "<iframe id=\"inner\" src=\"/webtest/page?title=Inner\"></iframe>"
    _send_page(exchange, _document("Outer", content=content))


def links(exchange):
    content = ("<a id=\"blank\" target=\"_blank\" href=\"/webtest/page?title=Popup\">blank</a>"
               "<a id=\"blank_file\" target=\"_blank\" href=\"file:///etc/hostname\">file</a>"
               "<a id=\"file\" href=\"file:///etc/hostname\">file</a>"
               "<a id=\"upper\" href=\"FILE:///etc/hostname\">upper</a>"
               "<a id=\"host\" href=\"file://localhost/etc/hostname\">host</a>")
    style = ("body { margin: 0; } a { position: absolute; left: 0; width: 200px; height: 100px;"
             " display: block; background: #ddd; } #blank { top: 0; } #blank_file { top: 120px; }"
             " #file, #upper, #host { top: 240px; }")
    _send_page(exchange, _document("Links", content=content, style=style))


def open_page(exchange):
    url = _param(exchange, "url", "about:blank")
    opener = "window"
    if _param(exchange, "via") == "blank_frame":
        opener = ("(function () { var f = document.createElement('iframe');"
                  " document.body.appendChild(f); return f.contentWindow; })()")
    script = ("document.getElementById('open').onclick = function () {"
              " var opened = " + opener + ".open(" + json.dumps(url) + ");"
              " var said = 'opened ' + (opened === null ? 'null' : 'window');"
              " document.title = said; if (parent !== window) parent.postMessage(said, '*'); };"
              " if (parent !== window) parent.postMessage('ready', '*');")
    content = "<button id=\"open\">open</button>"
    style = ("body { margin: 0; } #open { position: absolute; left: 0; top: 0; width: 200px;"
             " height: 100px; }")
    _send_page(exchange, _document("Open", script, content, style))


def frame(exchange):
    src = _param(exchange, "src", "about:blank")
    content = "<iframe id=\"inner\" src=\"{}\"></iframe>".format(html.escape(src))
    script = ("window.addEventListener('message', function (e) {"
              " document.title = 'FRAME:' + e.data; });"
              " window.Lang = { setCurrent: function (c) { document.title = 'LANG_SET_' + c; } };")
    style = ("body { margin: 0; } #inner { position: absolute; left: 0; top: 0; width: 300px;"
             " height: 200px; border: 0; }")
    _send_page(exchange, _document("Frame", script, content, style))


FORGED_SIGNALS = ["logout", "LANG=sv", "FULLSCREEN_CLICKED", "LOGIN_PAGE", "APP_PAGE",
                  "GOT_JSON", "STANDBY"]


def forger(exchange):
    script = ("var h = window.webkit && window.webkit.messageHandlers &&"
              " window.webkit.messageHandlers.tavrenholtTitle;"
              " var signals = " + json.dumps(FORGED_SIGNALS) + ";"
              " if (h) { signals.forEach(function (s) {"
              " ['', ':', 'key:', '00000000-0000-4000-8000-000000000000:'].forEach("
              "function (k) { h.postMessage(k + s); }); }); }"
              " document.title = 'logout';"
              " parent.postMessage(h ? 'forged' : 'nohandler', '*');")
    _send_page(exchange, _document("Forger", script))


def storage(exchange):
    if _param(exchange, "op") == "set":
        script = ("localStorage.setItem('k', 'v');"
                  " document.cookie = 'c=v; max-age=86400; secure';"
                  " var open = indexedDB.open('db', 1);"
                  " open.onupgradeneeded = function () { open.result.createObjectStore('s'); };"
                  " open.onsuccess = function () {"
                  " var t = open.result.transaction('s', 'readwrite');"
                  " t.objectStore('s').put('v', 'k');"
                  " t.oncomplete = function () { document.title = 'stored'; }; };")
    else:
        script = ("document.title = 'local=' + localStorage.getItem('k') +"
                  " ';cookie=' + document.cookie;")
    _send_page(exchange, _document("Storage", script))


def _disposition(exchange):
    utf8 = _param(exchange, "utf8")
    if utf8 is not None:
        return "attachment; filename*=UTF-8''" + urllib.parse.quote(utf8, safe="")
    name = _param(exchange, "name", "file.bin")
    return 'attachment; filename="{}"'.format(name.replace("\\", "\\\\").replace('"', '\\"'))


def attachment(exchange):
    size = _int_param(exchange, "bytes", 1000)
    sent = _int_param(exchange, "sent", size)
    with_length = _param(exchange, "length", "1") != "0"
    if size is None or size < 0 or sent is None or sent < 0 or sent > size:
        exchange.send_json(400, {"error": "bad bytes"})
        return
    exchange.body()
    exchange.start(200, "application/octet-stream", size if with_length else None,
                   [("Content-Disposition", _disposition(exchange))])
    exchange.write(pattern(0, sent))
    if not with_length:
        exchange.cut()
    elif sent < size:
        exchange.close()


def slow_download(exchange):
    exchange.body()
    exchange.start(200, "application/octet-stream", SLOW_TOTAL,
                   [("Content-Disposition", _disposition(exchange))])
    stopping = exchange.service.stopping
    if _param(exchange, "stall") == "1":
        exchange.write(pattern(0, SLOW_STEP))
        exchange.flush()
        stopping.wait(0.05)
        exchange.write(pattern(SLOW_STEP, SLOW_FIRST - SLOW_STEP))
        exchange.flush()
        stopping.wait()
        return
    exchange.write(pattern(0, SLOW_FIRST))
    sent = SLOW_FIRST
    while sent < SLOW_TOTAL and not stopping.wait(SLOW_PERIOD):
        exchange.write(pattern(sent, SLOW_STEP))
        sent += SLOW_STEP


def failing_download(exchange):
    exchange.body()
    exchange.start(200, "application/octet-stream", FAILING_TOTAL,
                   [("Content-Disposition", _disposition(exchange))])
    exchange.write(pattern(0, FAILING_SENT))
    exchange.cut()


def octet(exchange):
    size = _int_param(exchange, "bytes", 1000)
    if size is None or size < 0:
        exchange.send_json(400, {"error": "bad bytes"})
        return
    exchange.send_bytes(200, pattern(0, size))


class Gate:
    """A port that refuses connections until opened, then forwards them to the service."""

    def __init__(self, target_port):
        self.target_port = target_port
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.bind(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]
        self.opened = False

    def open(self):
        if self.opened:
            return
        self.opened = True
        self.socket.listen(16)
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        _accept_each(self.socket, self._forward)

    def _forward(self, client):
        try:
            upstream = socket.create_connection(("127.0.0.1", self.target_port))
        except OSError:
            client.close()
            return
        for source, sink in ((client, upstream), (upstream, client)):
            threading.Thread(target=_pipe, args=(source, sink), daemon=True).start()


def _accept_each(listening, handle):
    """Hands every connection the socket accepts to handle, until the socket is closed."""
    while True:
        try:
            client, _ = listening.accept()
        except OSError:
            return
        handle(client)


def _pipe(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    finally:
        for end in (source, sink):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class PlainServer:
    """Attachments over plain HTTP on a port of 127.0.0.1, each connection closed after its
    reply, cut short where asked."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(16)
        self.port = self.socket.getsockname()[1]
        threading.Thread(target=_accept_each, args=(self.socket, self._start), daemon=True).start()

    def _start(self, client):
        threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    @staticmethod
    def _serve(client):
        try:
            client.settimeout(30)
            request = b""
            while b"\r\n\r\n" not in request and len(request) < 65536:
                data = client.recv(4096)
                if not data:
                    return
                request += data
            target = request.split(b"\r\n", 1)[0].split(b" ")[1].decode("latin-1")
            query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(target).query))
            size = int(query.get("bytes", "1000"))
            sent = min(int(query.get("sent", str(size))), size)
            name = query.get("name", "file.bin").replace("\\", "\\\\").replace('"', '\\"')
            head = ["HTTP/1.1 200 OK", "Content-Type: application/octet-stream",
                    'Content-Disposition: attachment; filename="{}"'.format(name),
                    "Connection: close"]
            if query.get("length", "1") != "0":
                head.append("Content-Length: {}".format(size))
            client.sendall(("\r\n".join(head) + "\r\n\r\n").encode("latin-1"))
            client.sendall(pattern(0, sent))
        except (OSError, ValueError, IndexError):
            pass
        finally:
            try:
                client.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            client.close()


def plain_control(exchange):
    service = exchange.service
    with service.lock:
        server = getattr(service, "webtest_plain", None)
        if server is None:
            server = PlainServer()
            service.webtest_plain = server
    exchange.send_json(200, {"port": server.port})


def gate_control(exchange):
    fields = dict(exchange.form())
    service = exchange.service
    state = fields.get("state")
    with service.lock:
        gate = getattr(service, "webtest_gate", None)
        if state == "closed":
            # The service's own port, as the control request reached it.
            own_port = int((exchange.header("Host") or "").rpartition(":")[2])
            gate = Gate(own_port)
            service.webtest_gate = gate
        elif state == "open" and gate is not None:
            gate.open()
        else:
            exchange.send_json(400, {"error": "state must be closed, or open after closed"})
            return
    exchange.send_json(200, {"port": gate.port})


def register(router, service):
    router.add("/webtest/page", page)
    router.add("/webtest/double_title", double_title)
    router.add("/webtest/title_element", title_element)
    router.add("/webtest/iframe", iframe)
    router.add("/webtest/links", links)
    router.add("/webtest/open", open_page)
    router.add("/webtest/frame", frame)
    router.add("/webtest/forger", forger)
    router.add("/webtest/storage", storage)
    router.add("/webtest/attachment", attachment)
    router.add("/webtest/slow_download", slow_download)
    router.add("/webtest/failing_download", failing_download)
    router.add("/webtest/octet", octet)
    router.add("/_control/webtest/gate", gate_control)
    router.add("/_control/webtest/plain", plain_control)
