"""Login, logout, ping and change_password, with accounts and switches the test sets.

Service endpoints (POST, form fields):
  /vestara_api/core/login            username, password, app_version [, backup]
  /vestara_api/core/logout           (none)
  /vestara_api/core/ping             (none)
  /vestara_api/core/change_password  old_password, new_password, confirm

Every operation but login needs the X-SESSION-ID of a live session; an unknown
or expired one is answered with HTTP 200 {"code": -403}. A user gets the same
16-byte key at every login.

Control endpoints for tests (POST, form fields; reply JSON):
  /_control/account   username, password [, display_username, reply_username,
                      key (base64 of 16 bytes), reserved_space,
                      extra (a JSON object merged into the login reply; a
                      null member removes that member)]
                      -> {"username", "key"}; adding an account again
                      replaces its settings but keeps its key unless given
  /_control/switch    name, value [, times]
                      name is an operation (login, logout, ping,
                      change_password) and value its mode:
                        normal             the operation as described above
                        code:<int>         HTTP 200 {"code": <int>}
                        code_text:<text>   HTTP 200 {"code": "<text>"}
                        json:<JSON text>   HTTP 200 with that body
                        nonjson            HTTP 200 with a text that is not JSON
                        cut                a declared body, cut off mid-way
                        status:<int>       that HTTP status, body {"code": <int>}
                        slow:<seconds>     waits, then as normal
                      with times=N the mode applies to the next N requests
                      only. name refuse_relogin with value 1 refuses (code
                      -1) every login of a user who logged in before.
  /_control/expire_sessions   every live session expires now
  /_control/state     {"counters": {operation: requests}, "logins_ok": n,
                       "sessions": live ids, "last_login": {field names and
                       app_version/backup of the last login request}}
"""

import base64
import json
import os
import secrets
import threading

import store as file_store

OPERATIONS = ("login", "logout", "ping", "change_password")
API_PREFIX = "/vestara_api/core/"

CODE_OK = 200
CODE_EXPIRED = -403
CODE_REFUSED = -1
KEY_SIZE = 16
MAX_SLOW_SECONDS = 600.0
CUT_DECLARED = 1000
CUT_SENT = 10


class Sessions:
    """Accounts, live sessions and switches; every method takes the lock."""

    def __init__(self):
        self._lock = threading.Lock()
        self._accounts = {}
        # session id -> user name
        self._live = {}
        # operation -> [mode, remaining uses or None]
        self._modes = {}
        self._refuse_relogin = False
        self._logged_in_before = set()
        self.counters = {name: 0 for name in OPERATIONS}
        self.logins_ok = 0
        self.last_login = {}

    # Control side.

    def add_account(self, username, password, display_username=None, reply_username=None,
                    key=None, reserved_space=0, extra=None):
        if not username:
            raise ValueError("username required")
        if key is None:
            with self._lock:
                old = self._accounts.get(username)
            raw = base64.b64decode(old["key"]) if old else os.urandom(KEY_SIZE)
        else:
            raw = base64.b64decode(key, validate=True)
        if len(raw) != KEY_SIZE:
            raise ValueError("key must be 16 bytes")
        account = {
            "password": password,
            "display_username": display_username if display_username is not None else username,
            "reply_username": reply_username if reply_username is not None else username,
            "key": base64.b64encode(raw).decode("ascii"),
            "reserved_space": int(reserved_space),
            "extra": dict(extra or {}),
        }
        with self._lock:
            self._accounts[username] = account
        return account["key"]

    def set_switch(self, name, value, times=None):
        with self._lock:
            if name == "refuse_relogin":
                self._refuse_relogin = value not in ("", "0", "false")
                return
            if name not in OPERATIONS:
                raise ValueError("unknown switch " + name)
            parse_mode(value)
            if value == "normal" and times is None:
                self._modes.pop(name, None)
            else:
                self._modes[name] = [value, times]

    def expire_all(self):
        with self._lock:
            self._live.clear()

    def state(self):
        with self._lock:
            return {"counters": dict(self.counters), "logins_ok": self.logins_ok,
                    "sessions": sorted(self._live), "last_login": dict(self.last_login)}

    # Service side.

    def take_mode(self, operation):
        """Counts the request and returns its mode, using up one of its times."""
        with self._lock:
            self.counters[operation] += 1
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

    def login(self, username, password):
        """The login reply for these credentials, without the quota."""
        with self._lock:
            account = self._accounts.get(username)
            if account is None or not secrets.compare_digest(
                    account["password"].encode("utf-8"), password.encode("utf-8")):
                return None, {"code": CODE_REFUSED}
            if self._refuse_relogin and username in self._logged_in_before:
                return None, {"code": CODE_REFUSED}
            session_id = secrets.token_hex(16)
            self._live[session_id] = username
            self._logged_in_before.add(username)
            self.logins_ok += 1
            return account, {
                "code": CODE_OK,
                "session_id": session_id,
                "key": account["key"],
                "username": account["reply_username"],
                "display_username": account["display_username"],
            }

    def key_of(self, username):
        """The base64 key of an account; KeyError for an unknown one."""
        with self._lock:
            return self._accounts[username]["key"]

    def user_of(self, session_id):
        with self._lock:
            return self._live.get(session_id)

    def end(self, session_id):
        with self._lock:
            self._live.pop(session_id, None)

    def change_password(self, username, old, new, confirm):
        with self._lock:
            account = self._accounts.get(username)
            if account is None or account["password"] != old or new != confirm or not new:
                return False
            account["password"] = new
            return True


def parse_mode(value):
    """(kind, argument) of a switch value; ValueError when it is not one."""
    kind, _, argument = value.partition(":")
    if kind in ("normal", "nonjson", "cut") and not argument:
        return kind, None
    if kind == "code":
        return kind, int(argument)
    if kind == "status":
        status = int(argument)
        if not 200 <= status <= 599:
            raise ValueError("status must be 200 to 599")
        return kind, status
    if kind == "slow":
        seconds = float(argument)
        if not 0 <= seconds <= MAX_SLOW_SECONDS:
            raise ValueError("bad seconds")
        return kind, seconds
    if kind == "code_text":
        return kind, argument
    if kind == "json":
        json.loads(argument)
        return kind, argument
    raise ValueError("unknown mode " + value)


def for_service(service):
    """The one session registry of a running stand-in."""
    with service.lock:
        sessions = getattr(service, "sessions", None)
        if sessions is None:
            sessions = Sessions()
            service.sessions = sessions
        return sessions


def require_session(exchange):
    """The user of the request's X-SESSION-ID; otherwise answers -403 and
    returns None. For every operation but login."""
    user = for_service(exchange.service).user_of(exchange.header("X-SESSION-ID", ""))
    if user is None:
        exchange.body()
        exchange.send_json(200, {"code": CODE_EXPIRED})
    return user


def _form(exchange):
    fields = {}
    for key, value in exchange.form():
        fields.setdefault(key, value)
    return fields


def _special_reply(exchange, mode):
    """Answers a switched request; False when the operation should run."""
    kind, argument = parse_mode(mode)
    if kind == "normal":
        return False
    if kind == "slow":
        exchange.body()
        exchange.service.stopping.wait(argument)
        return False
    exchange.body()
    if kind == "code":
        exchange.send_json(200, {"code": argument})
    elif kind == "code_text":
        exchange.send_json(200, {"code": argument})
    elif kind == "json":
        exchange.send_bytes(200, argument.encode("utf-8"), "application/json")
    elif kind == "nonjson":
        exchange.send_bytes(200, b"<html><body>maintenance</body></html>", "text/html")
    elif kind == "status":
        exchange.send_json(argument, {"code": argument})
    elif kind == "cut":
        exchange.start(200, "application/json", CUT_DECLARED)
        exchange.write(b'{"code":200,"session_id":"'[:CUT_SENT])
        exchange.cut()
    return True


def _operation(name, run):
    def handler(exchange):
        sessions = for_service(exchange.service)
        if _special_reply(exchange, sessions.take_mode(name)):
            return
        run(exchange, sessions)
    return handler


def _login(exchange, sessions):
    fields = _form(exchange)
    names = [key for key, _ in exchange.form()]
    sessions.last_login = {"fields": names, "app_version": fields.get("app_version"),
                           "backup": fields.get("backup")}
    account, reply = sessions.login(fields.get("username", ""), fields.get("password", ""))
    if account is not None:
        try:
            total, used = file_store.for_service(exchange.service).quota(
                account["reply_username"] or fields["username"])
        except file_store.BadPath:
            total, used = file_store.DEFAULT_QUOTA, 0
        # Both forms the client must read: a decimal string and a number.
        reply["quota"] = str(total)
        reply["space_used"] = used
        reply["reserved_space"] = account["reserved_space"]
        reply["version_ok"] = 0
        for key, value in account["extra"].items():
            if value is None:
                reply.pop(key, None)
            else:
                reply[key] = value
    exchange.send_json(200, reply)


def _logout(exchange, sessions):
    if require_session(exchange) is None:
        return
    sessions.end(exchange.header("X-SESSION-ID", ""))
    exchange.send_json(200, {"code": CODE_OK})


def _ping(exchange, sessions):
    if require_session(exchange) is None:
        return
    exchange.send_json(200, {"code": CODE_OK})


def _change_password(exchange, sessions):
    user = require_session(exchange)
    if user is None:
        return
    fields = _form(exchange)
    changed = sessions.change_password(user, fields.get("old_password"),
                                       fields.get("new_password"), fields.get("confirm"))
    exchange.send_json(200, {"code": CODE_OK if changed else CODE_REFUSED})


# Control endpoints.

def _control(run):
    def handler(exchange):
        try:
            result = run(for_service(exchange.service), _form(exchange))
        except (ValueError, TypeError, KeyError) as error:
            exchange.send_json(400, {"error": str(error)})
            return
        exchange.send_json(200, result if result is not None else {"ok": True})
    return handler


def _control_account(sessions, fields):
    extra = json.loads(fields["extra"]) if fields.get("extra") else None
    if extra is not None and not isinstance(extra, dict):
        raise ValueError("extra must be a JSON object")
    key = sessions.add_account(fields["username"], fields["password"],
                               fields.get("display_username"), fields.get("reply_username"),
                               fields.get("key"), fields.get("reserved_space", 0), extra)
    return {"username": fields["username"], "key": key}


def _control_switch(sessions, fields):
    times = int(fields["times"]) if fields.get("times") else None
    if times is not None and times < 1:
        raise ValueError("times must be at least 1")
    sessions.set_switch(fields["name"], fields["value"], times)


def _control_expire(sessions, fields):
    sessions.expire_all()


def _control_state(sessions, fields):
    return sessions.state()


def register(router, service):
    router.add(API_PREFIX + "login", _operation("login", _login))
    router.add(API_PREFIX + "logout", _operation("logout", _logout))
    router.add(API_PREFIX + "ping", _operation("ping", _ping))
    router.add(API_PREFIX + "change_password", _operation("change_password", _change_password))
    router.add("/_control/account", _control(_control_account))
    router.add("/_control/switch", _control(_control_switch))
    router.add("/_control/expire_sessions", _control(_control_expire))
    router.add("/_control/state", _control(_control_state))
