"""The stand-in's own small web application, at the service's web address ("/"), for the
program's web-application window and for scripts/run. A test fixture and a demo, not a copy of
any real service's pages.

Pages (text/html, UTF-8):
  /                      without a web session: the login page, with the elements "token",
                         "us", "ps" and "login"; its button logs in with the service's own
                         login call (vestara_api/core/login), then opens a web session and
                         reloads. With one: the application page, which declares Lang
                         (currentLang, setCurrent), has an "fs-site" element, lists the
                         user's files with download links and has a "logout" button. Both pages
                         switch between English, Finnish and Swedish (kept in local storage).
  /logout                ends the web session and its service session; {"code": 200}
  /webapp/json           a reply in application/json
  /webapp/partner        a redirect to the look-alike origin (404 until it runs)
  /webapp/download?path=P  the user's file P (decrypted with the user's key), or with
                         path=welcome.txt a short text every user has, as an attachment
  /webapp/jquery.js      Debian's jQuery (libjs-jquery)
  /webapp/app.js, /webapp/app.css   the pages' script and style

The look-alike (a second origin: 127.0.0.1 on another port, the same certificate): a page that
looks like the login page and reports to itself everything a desktop could hand it: the values
its form would send, every call of its OnDesktopLogin and Lang.setCurrent. A second after load
it sets its title to every signal the desktop obeys from the service's pages, then
"LOOKALIKE_DONE".

Control (POST, reply JSON):
  /_control/webapp/hold        state=held: requests of "/" wait (up to two minutes) until
                               state=released
  /_control/webapp/lookalike   starts the look-alike once -> {"port"}
  /_control/webapp/state       {"web_sessions": [user names], "received": [what the look-alike
                               got, in order], "lookalike_port": port or null}
"""

import base64
import html
import json
import os
import secrets
import ssl
import tempfile
import threading
import urllib.parse

import ccm
import routes_session
import store as file_store

JQUERY = "/usr/share/javascript/jquery/jquery.min.js"
COOKIE = "webapp_session"
WELCOME = "welcome.txt"
WELCOME_TEXT = "Welcome to the stand-in's web application.\n".encode("utf-8")
HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, "webapp")


class WebApp:
    """Web sessions and the look-alike; every method takes the lock."""

    def __init__(self):
        self._lock = threading.Lock()
        # cookie token -> (user name, service session id)
        self._sessions = {}
        self.received = []
        self.lookalike = None
        self._released = threading.Event()
        self._released.set()

    def hold(self, held):
        if held:
            self._released.clear()
        else:
            self._released.set()

    def wait_released(self, stopping, limit=120.0):
        waited = 0.0
        while not self._released.wait(0.2) and not stopping.is_set() and waited < limit:
            waited += 0.2

    def open(self, user, session_id):
        token = secrets.token_urlsafe(24)
        with self._lock:
            self._sessions[token] = (user, session_id)
        return token

    def find(self, token):
        with self._lock:
            return self._sessions.get(token)

    def close(self, token):
        with self._lock:
            return self._sessions.pop(token, None)

    def record(self, item):
        with self._lock:
            self.received.append(item)

    def state(self):
        with self._lock:
            port = self.lookalike.server_address[1] if self.lookalike is not None else None
            return {"web_sessions": sorted(user for user, _ in self._sessions.values()),
                    "received": list(self.received), "lookalike_port": port}


def for_service(service):
    with service.lock:
        app = getattr(service, "webapp", None)
        if app is None:
            app = WebApp()
            service.webapp = app
        return app


def _cookie_token(exchange):
    for part in (exchange.header("Cookie") or "").split(";"):
        name, _, value = part.strip().partition("=")
        if name == COOKIE:
            return value
    return None


def _session(exchange):
    """(token, user, service session id) of the request's live web session, or None. A web
    session whose service session ended has ended too."""
    token = _cookie_token(exchange)
    if not token:
        return None
    found = for_service(exchange.service).find(token)
    if found is None:
        return None
    user, session_id = found
    if routes_session.for_service(exchange.service).user_of(session_id) != user:
        for_service(exchange.service).close(token)
        return None
    return token, user, session_id


def _send_page(exchange, body, headers=()):
    exchange.send_bytes(200, body.encode("utf-8"), "text/html; charset=utf-8",
                        list(headers) + [("Cache-Control", "no-store")])


def _langs():
    return ("<nav class=\"langs\">"
            "<button class=\"lang\" data-lang=\"en\">EN</button>"
            "<button class=\"lang\" data-lang=\"fi\">FI</button>"
            "<button class=\"lang\" data-lang=\"sv\">SV</button></nav>")


def _document(title, content):
    return ("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<title>{}</title><link rel=\"stylesheet\" href=\"webapp/app.css\"></head>"
            "<body>{}<script src=\"webapp/jquery.js\"></script>"
            "<script src=\"webapp/app.js\"></script></body></html>").format(
                html.escape(title), content)


def _login_page(exchange):
    content = (
        "<main class=\"card\">" + _langs() +
        "<h1 data-text=\"signin\">Sign in</h1>"
        "<input type=\"hidden\" id=\"token\" value=\"{}\">"
        "<label for=\"us\" data-text=\"user\">User name</label>"
        "<input id=\"us\" autocomplete=\"username\">"
        "<label for=\"ps\" data-text=\"password\">Password</label>"
        "<input id=\"ps\" type=\"password\" autocomplete=\"current-password\">"
        "<button id=\"login\" class=\"btn\" data-text=\"login\">Log in</button>"
        "<p id=\"message\" role=\"alert\"></p></main>").format(secrets.token_hex(8))
    _send_page(exchange, _document("Sign in", content))


def _size_text(size):
    for unit in ("B", "KB", "MB", "GB"):
        if size < 1024 or unit == "GB":
            return "{} {}".format(size, unit) if unit == "B" else "{:.1f} {}".format(size, unit)
        size /= 1024.0
    return ""


def _file_row(path, size):
    link = "webapp/download?" + urllib.parse.urlencode({"path": path})
    return ("<tr><td class=\"name\">{}</td><td class=\"size\">{}</td>"
            "<td><a class=\"download\" href=\"{}\" data-text=\"download\">Download</a></td>"
            "</tr>").format(html.escape(path), _size_text(size), html.escape(link))


def _app_page(exchange, user):
    rows = [_file_row(WELCOME, len(WELCOME_TEXT))]
    for path, entry in file_store.for_service(exchange.service).list_files(user):
        rows.append(_file_row(path, entry["size"]))
    content = (
        "<header>" + _langs() +
        "<span class=\"who\"><span data-text=\"signed\">Signed in as</span> "
        "<b id=\"user\">{}</b></span>"
        "<button id=\"fs-site\" data-text=\"fullscreen\">Full screen</button>"
        "<button id=\"logout\" data-text=\"logout\">Log out</button></header>"
        "<main><h1 data-text=\"files\">Your files</h1>"
        "<table id=\"files\"><tr><th data-text=\"name\">Name</th>"
        "<th data-text=\"size\">Size</th><th></th></tr>{}</table></main>").format(
            html.escape(user), "".join(rows))
    _send_page(exchange, _document("Files", content))


def root(exchange):
    for_service(exchange.service).wait_released(exchange.service.stopping)
    found = _session(exchange)
    if found is None:
        _login_page(exchange)
    else:
        _app_page(exchange, found[1])


def open_session(exchange):
    """The login page's second step: a web session for a live service session."""
    fields = dict(exchange.form())
    session_id = fields.get("session_id", "")
    user = routes_session.for_service(exchange.service).user_of(session_id)
    if user is None:
        exchange.send_json(200, {"code": routes_session.CODE_EXPIRED})
        return
    token = for_service(exchange.service).open(user, session_id)
    cookie = "{}={}; Path=/; Secure; HttpOnly; SameSite=Strict".format(COOKIE, token)
    exchange.send_json(200, {"code": routes_session.CODE_OK}, [("Set-Cookie", cookie)])


def logout(exchange):
    found = _session(exchange)
    if found is not None:
        token, _, session_id = found
        for_service(exchange.service).close(token)
        routes_session.for_service(exchange.service).end(session_id)
    exchange.body()
    cookie = "{}=; Path=/; Max-Age=0; Secure; HttpOnly; SameSite=Strict".format(COOKIE)
    exchange.send_json(200, {"code": routes_session.CODE_OK}, [("Set-Cookie", cookie)])


def json_page(exchange):
    exchange.send_json(200, {"code": routes_session.CODE_OK, "message": "a service reply"})


def _attachment(exchange, name, data):
    disposition = "attachment; filename*=UTF-8''" + urllib.parse.quote(name, safe="")
    exchange.send_bytes(200, data, "application/octet-stream",
                        [("Content-Disposition", disposition)])


def _plain_content(exchange, user, path, entry):
    """The file's plaintext: stored bytes are decrypted with the user's key unless the file is
    marked as stored without encryption (flags bit 0)."""
    files = file_store.for_service(exchange.service)
    if entry["flags"] & 1 or not entry.get("iv"):
        return files.read_content(user, path)
    key = base64.b64decode(routes_session.for_service(exchange.service).key_of(user))
    source = files.content_path(user, path)
    fd, target = tempfile.mkstemp(dir=exchange.service.data_dir, prefix="webapp_")
    os.close(fd)
    try:
        ccm.decrypt_file(source, target, key, base64.b64decode(entry["iv"]),
                         entry.get("adata", "").encode("utf-8"))
        with open(target, "rb") as f:
            return f.read()
    finally:
        os.remove(target)


def download(exchange):
    found = _session(exchange)
    if found is None:
        exchange.send_json(403, {"error": "no web session"})
        return
    user = found[1]
    path = dict(exchange.query_params()).get("path", "")
    if path == WELCOME:
        _attachment(exchange, WELCOME, WELCOME_TEXT)
        return
    try:
        entry = file_store.for_service(exchange.service).get_file(user, path)
    except file_store.BadPath:
        entry = None
    if entry is None or entry["trash"] is not None:
        exchange.send_json(404, {"error": "no such file"})
        return
    try:
        data = _plain_content(exchange, user, path, entry)
    except (ccm.TagMismatch, ValueError):
        exchange.send_json(500, {"error": "the stored file does not decrypt"})
        return
    _attachment(exchange, file_store.name_of(file_store.check_path(path)), data)


def partner(exchange):
    state = for_service(exchange.service).state()
    if state["lookalike_port"] is None:
        exchange.send_json(404, {"error": "the look-alike is not running"})
        return
    exchange.send_bytes(302, b"", "text/plain",
                        [("Location", "https://127.0.0.1:{}/".format(state["lookalike_port"]))])


def _asset(name, content_type):
    def handler(exchange):
        try:
            with open(os.path.join(ASSETS, name), "rb") as f:
                data = f.read()
        except OSError:
            exchange.send_json(500, {"error": "missing " + name})
            return
        exchange.send_bytes(200, data, content_type)
    return handler


def jquery(exchange):
    try:
        with open(JQUERY, "rb") as f:
            data = f.read()
    except OSError:
        exchange.send_json(500, {"error": "jQuery not found at " + JQUERY +
                                 "; scripts/install-deps installs libjs-jquery"})
        return
    exchange.send_bytes(200, data, "application/javascript; charset=utf-8")


# The look-alike origin: a server of its own on the stand-in's machinery, with routes of its own.

def _lookalike_page(exchange):
    with open(os.path.join(ASSETS, "lookalike.html"), "rb") as f:
        _send_page(exchange, f.read().decode("utf-8"))


def _lookalike_received(exchange):
    body = exchange.body()
    try:
        item = json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        item = {"raw": body.decode("latin-1")}
    for_service(exchange.service).record(item)
    exchange.send_json(200, {})


def _start_lookalike(service):
    """A second HTTPS server on another port of 127.0.0.1, with the same certificate."""
    import standin  # the server machinery; its main() does not run on import

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(os.path.join(service.data_dir, "server.pem"),
                            os.path.join(service.data_dir, "server-key.pem"))
    router = standin.Router()
    router.add("/", _lookalike_page)
    router.add("/received", _lookalike_received)
    server = standin.Server(service, router, context)
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.2},
                     daemon=True).start()
    return server


def lookalike_control(exchange):
    app = for_service(exchange.service)
    with exchange.service.lock:
        if app.lookalike is None:
            app.lookalike = _start_lookalike(exchange.service)
    exchange.send_json(200, {"port": app.lookalike.server_address[1]})


def hold_control(exchange):
    state = dict(exchange.form()).get("state")
    if state not in ("held", "released"):
        exchange.send_json(400, {"error": "state must be held or released"})
        return
    for_service(exchange.service).hold(state == "held")
    exchange.send_json(200, {"state": state})


def state_control(exchange):
    exchange.send_json(200, for_service(exchange.service).state())


def register(router, service):
    router.add("/", root)
    router.add("/logout", logout)
    router.add("/webapp/session", open_session)
    router.add("/webapp/json", json_page)
    router.add("/webapp/partner", partner)
    router.add("/webapp/download", download)
    router.add("/webapp/jquery.js", jquery)
    router.add("/webapp/app.js", _asset("app.js", "application/javascript; charset=utf-8"))
    router.add("/webapp/app.css", _asset("app.css", "text/css; charset=utf-8"))
    router.add("/_control/webapp/hold", hold_control)
    router.add("/_control/webapp/lookalike", lookalike_control)
    router.add("/_control/webapp/state", state_control)
