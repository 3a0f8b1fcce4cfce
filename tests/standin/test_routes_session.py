"""Checks of the stand-in's login, logout, ping and change_password routes."""

import base64
import http.client
import json
import unittest
import urllib.parse

from test_standin import Instance

LOGIN = "/vestara_api/core/login"
LOGOUT = "/vestara_api/core/logout"
PING = "/vestara_api/core/ping"
CHANGE = "/vestara_api/core/change_password"
FORM = {"Content-Type": "application/x-www-form-urlencoded"}


class SessionRoutesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = Instance()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def setUp(self):
        for name in ("login", "logout", "ping", "change_password"):
            self.control("switch", name=name, value="normal")
        self.control("switch", name="refuse_relogin", value="0")

    def post(self, path, fields=None, session_id=None):
        headers = dict(FORM)
        if session_id is not None:
            headers["X-SESSION-ID"] = session_id
        body = urllib.parse.urlencode(list((fields or {}).items()))
        return self.service.request("POST", path, body=body.encode("latin-1"), headers=headers)

    def post_json(self, path, fields=None, session_id=None):
        status, _, body = self.post(path, fields, session_id)
        return status, json.loads(body)

    def control(self, what, **fields):
        status, reply = self.post_json("/_control/" + what, fields)
        self.assertEqual(200, status, reply)
        return reply

    def login(self, user, password, **extra):
        fields = {"username": user, "password": password, "app_version": "7"}
        fields.update(extra)
        return self.post_json(LOGIN, fields)

    def test_login_reply_carries_the_same_16_byte_key_at_every_login(self):
        key = self.control("account", username="ann", password="pw1",
                           display_username="Ann A.", reserved_space="5")["key"]
        self.assertEqual(16, len(base64.b64decode(key, validate=True)))
        first_status, first = self.login("ann", "pw1")
        _, second = self.login("ann", "pw1")
        self.assertEqual(200, first_status)
        self.assertEqual(200, first["code"])
        self.assertEqual((key, key), (first["key"], second["key"]))
        self.assertEqual(24, len(first["key"]))
        self.assertNotEqual(first["session_id"], second["session_id"])
        self.assertEqual("ann", first["username"])
        self.assertEqual("Ann A.", first["display_username"])
        self.assertIsInstance(first["quota"], str)
        self.assertIsInstance(first["space_used"], int)
        self.assertEqual(5, first["reserved_space"])
        self.assertEqual(0, first["version_ok"])
        # Adding the account again keeps its key.
        self.assertEqual(key, self.control("account", username="ann", password="pw1")["key"])

    def test_wrong_or_unknown_credentials_are_refused(self):
        self.control("account", username="bob", password="right")
        for user, password in (("bob", "wrong"), ("nobody", "right"), ("", "")):
            with self.subTest(user=user, password=password):
                status, reply = self.login(user, password)
                self.assertEqual(200, status)
                self.assertEqual(-1, reply["code"])
                self.assertNotIn("session_id", reply)

    def test_operations_need_a_live_session_id(self):
        self.control("account", username="cy", password="pw")
        _, reply = self.login("cy", "pw")
        sid = reply["session_id"]
        self.assertEqual((200, {"code": 200}), self.post_json(PING, session_id=sid))
        for path in (PING, LOGOUT, CHANGE):
            for bad in (None, "", "unknown", sid + "x"):
                with self.subTest(path=path, session_id=bad):
                    self.assertEqual((200, {"code": -403}),
                                     self.post_json(path, session_id=bad))
        self.assertEqual((200, {"code": 200}), self.post_json(LOGOUT, session_id=sid))
        self.assertEqual((200, {"code": -403}), self.post_json(PING, session_id=sid))

    def test_expire_sessions_ends_every_live_session(self):
        self.control("account", username="dee", password="pw")
        ids = [self.login("dee", "pw")[1]["session_id"] for _ in range(2)]
        self.control("expire_sessions")
        for sid in ids:
            self.assertEqual((200, {"code": -403}), self.post_json(PING, session_id=sid))
        self.assertEqual([], self.control("state")["sessions"])
        fresh = self.login("dee", "pw")[1]["session_id"]
        self.assertEqual((200, {"code": 200}), self.post_json(PING, session_id=fresh))

    def test_refuse_relogin_refuses_only_users_who_logged_in_before(self):
        self.control("account", username="eve", password="pw")
        self.control("account", username="fay", password="pw")
        self.assertEqual(200, self.login("eve", "pw")[1]["code"])
        self.control("switch", name="refuse_relogin", value="1")
        self.assertEqual(-1, self.login("eve", "pw")[1]["code"])
        self.assertEqual(200, self.login("fay", "pw")[1]["code"])
        self.control("switch", name="refuse_relogin", value="0")
        self.assertEqual(200, self.login("eve", "pw")[1]["code"])

    def test_switched_replies(self):
        self.control("account", username="gil", password="pw")
        sid = self.login("gil", "pw")[1]["session_id"]
        cases = (
            ("code:-503", 200, {"code": -503}),
            ("code:-403", 200, {"code": -403}),
            ("code_text:200", 200, {"code": "200"}),
            ('json:{"code":-26,"description":"Locked"}', 200,
             {"code": -26, "description": "Locked"}),
            ("status:500", 500, {"code": 500}),
            ("status:503", 503, {"code": 503}),
        )
        for op, path in (("login", LOGIN), ("ping", PING)):
            for value, status, reply in cases:
                with self.subTest(op=op, value=value):
                    self.control("switch", name=op, value=value)
                    self.assertEqual((status, reply), self.post_json(
                        path, {"username": "gil", "password": "pw"}, session_id=sid))
            self.control("switch", name=op, value="nonjson")
            status, _, body = self.post(path, session_id=sid)
            self.assertEqual(200, status)
            with self.assertRaises(ValueError):
                json.loads(body)
            self.control("switch", name=op, value="normal")

    def test_cut_drops_the_reply_mid_body(self):
        self.control("switch", name="login", value="cut")
        conn = self.service.connection()
        try:
            conn.request("POST", LOGIN, body=b"username=a&password=b", headers=FORM)
            reply = conn.getresponse()
            with self.assertRaises(http.client.IncompleteRead):
                reply.read()
        finally:
            conn.close()

    def test_times_limits_a_switch_to_the_next_requests(self):
        self.control("account", username="hal", password="pw")
        sid = self.login("hal", "pw")[1]["session_id"]
        self.control("switch", name="ping", value="status:500", times="2")
        statuses = [self.post(PING, session_id=sid)[0] for _ in range(3)]
        self.assertEqual([500, 500, 200], statuses)

    def test_state_counts_requests_and_records_login_fields(self):
        before = self.control("state")
        self.control("account", username="ivy", password="pw")
        self.login("ivy", "pw", backup="1")
        self.post(PING, session_id="none")
        after = self.control("state")
        self.assertEqual(before["counters"]["login"] + 1, after["counters"]["login"])
        self.assertEqual(before["counters"]["ping"] + 1, after["counters"]["ping"])
        self.assertEqual(before["logins_ok"] + 1, after["logins_ok"])
        self.assertEqual(["username", "password", "app_version", "backup"],
                         after["last_login"]["fields"])
        self.assertEqual("7", after["last_login"]["app_version"])
        self.assertEqual("1", after["last_login"]["backup"])

    def test_account_extra_members_reshape_the_login_reply(self):
        self.control("account", username="jo", password="pw", reply_username="Jo",
                     extra=json.dumps({"version_ok": 1, "version_from": "https://x/p.zip",
                                       "display_username": None}))
        _, reply = self.login("jo", "pw")
        self.assertEqual("Jo", reply["username"])
        self.assertEqual(1, reply["version_ok"])
        self.assertEqual("https://x/p.zip", reply["version_from"])
        self.assertNotIn("display_username", reply)

    def test_change_password(self):
        self.control("account", username="kim", password="old")
        sid = self.login("kim", "old")[1]["session_id"]
        refused = ({"old_password": "bad", "new_password": "n", "confirm": "n"},
                   {"old_password": "old", "new_password": "n", "confirm": "m"})
        for fields in refused:
            with self.subTest(fields=fields):
                self.assertEqual({"code": -1}, self.post_json(CHANGE, fields, session_id=sid)[1])
        ok = {"old_password": "old", "new_password": "new", "confirm": "new"}
        self.assertEqual({"code": 200}, self.post_json(CHANGE, ok, session_id=sid)[1])
        self.assertEqual(-1, self.login("kim", "old")[1]["code"])
        self.assertEqual(200, self.login("kim", "new")[1]["code"])

    def test_bad_control_requests_are_400(self):
        for what, fields in (("switch", {"name": "ping", "value": "code:x"}),
                             ("switch", {"name": "browse", "value": "normal"}),
                             ("switch", {"name": "ping", "value": "status:700"}),
                             ("switch", {"name": "ping", "value": "cut", "times": "0"}),
                             ("account", {"username": "x"}),
                             ("account", {"username": "x", "password": "p", "key": "AAAA"}),
                             ("account", {"username": "", "password": "p"})):
            with self.subTest(what=what, fields=fields):
                status, _ = self.post_json("/_control/" + what, fields)
                self.assertEqual(400, status)


if __name__ == "__main__":
    unittest.main()
