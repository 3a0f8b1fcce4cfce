"""Checks of the stand-in's web application and its look-alike origin."""

import base64
import http.client
import json
import os
import unittest
import urllib.parse

import ccm
from test_standin import Instance

FORM = {"Content-Type": "application/x-www-form-urlencoded"}


class WebAppRoutesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = Instance()
        cls.users = 0

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def setUp(self):
        type(self).users += 1
        self.user = "web{}".format(self.users)
        self.key = self.post_json("/_control/account",
                                  {"username": self.user, "password": "p\"w\\"})["key"]

    def post(self, path, fields=None, headers=None):
        all_headers = dict(FORM)
        all_headers.update(headers or {})
        body = urllib.parse.urlencode(list((fields or {}).items()))
        return self.service.request("POST", path, body=body.encode("ascii"), headers=all_headers)

    def post_json(self, path, fields=None, headers=None):
        status, _, body = self.post(path, fields, headers)
        self.assertEqual(200, status, body)
        return json.loads(body)

    def get(self, path, cookie=None):
        headers = {"Cookie": cookie} if cookie else {}
        status, reply_headers, body = self.service.request("GET", path, headers=headers)
        return status, dict((k.lower(), v) for k, v in reply_headers), body

    def web_login(self):
        """What the login page's script does: the service's login, then a web session."""
        reply = self.post_json("/vestara_api/core/login",
                               {"username": self.user, "password": "p\"w\\", "app_version": "7"})
        self.assertEqual(200, reply["code"])
        status, headers, body = self.post("/webapp/session", {"session_id": reply["session_id"]})
        self.assertEqual(200, json.loads(body)["code"])
        cookie = dict(headers)["Set-Cookie"]
        self.assertIn("HttpOnly", cookie)
        self.assertIn("Secure", cookie)
        return cookie.split(";", 1)[0], reply["session_id"]

    def test_login_page_until_a_web_session_then_the_application_page(self):
        status, headers, body = self.get("/")
        page = body.decode("utf-8")
        self.assertEqual(200, status)
        self.assertTrue(headers["content-type"].startswith("text/html"))
        for element in ('id="token"', 'id="us"', 'id="ps"', 'id="login"', "webapp/jquery.js"):
            self.assertIn(element, page)

        cookie, _ = self.web_login()
        _, _, body = self.get("/", cookie)
        page = body.decode("utf-8")
        self.assertNotIn('id="token"', page)
        self.assertNotIn('id="login"', page)
        for element in ('id="fs-site"', 'id="logout"', "welcome.txt", self.user):
            self.assertIn(element, page)
        self.assertEqual([self.user], [u for u in self.state()["web_sessions"] if u == self.user])

    def test_a_session_id_that_is_not_live_opens_nothing(self):
        status, headers, body = self.post("/webapp/session", {"session_id": "nope"})
        self.assertEqual(-403, json.loads(body)["code"])
        self.assertNotIn("set-cookie", [k.lower() for k, _ in headers])
        _, _, page = self.get("/", "webapp_session=forged")
        self.assertIn(b'id="token"', page)

    def test_logout_ends_the_web_session_and_its_service_session(self):
        cookie, session_id = self.web_login()
        status, headers, body = self.get("/logout", cookie)
        self.assertEqual((200, 200), (status, json.loads(body)["code"]))
        self.assertIn("Max-Age=0", headers["set-cookie"])
        _, _, page = self.get("/", cookie)
        self.assertIn(b'id="token"', page)
        ping = self.post_json("/vestara_api/core/ping", headers={"X-SESSION-ID": session_id})
        self.assertEqual(-403, ping["code"])

    def test_an_ended_service_session_ends_the_web_session(self):
        cookie, _ = self.web_login()
        self.post_json("/_control/expire_sessions")
        _, _, page = self.get("/", cookie)
        self.assertIn(b'id="token"', page)

    def test_downloads_give_the_users_plaintext_as_attachments(self):
        plain = "päivä\n".encode("utf-8") * 100
        iv = os.urandom(12)
        stored = ccm.encrypt(plain, base64.b64decode(self.key), iv, b"1700000000")
        self.post_json("/_control/files/put", {
            "username": self.user, "path": "/dev/Docs/päivä.txt",
            "content": base64.b64encode(stored).decode("ascii"),
            "iv": base64.b64encode(iv).decode("ascii"), "adata": "1700000000"})
        self.post_json("/_control/files/put", {
            "username": self.user, "path": "/dev/raw.bin", "flags": "1",
            "content": base64.b64encode(b"raw bytes").decode("ascii")})
        cookie, _ = self.web_login()
        _, _, page = self.get("/", cookie)
        self.assertIn("dev/Docs/päivä.txt", page.decode("utf-8"))

        for path, name, content in (("dev/Docs/päivä.txt", "päivä.txt", plain),
                                    ("dev/raw.bin", "raw.bin", b"raw bytes"),
                                    ("welcome.txt", "welcome.txt", None)):
            with self.subTest(path=path):
                query = urllib.parse.urlencode({"path": path})
                status, headers, body = self.get("/webapp/download?" + query, cookie)
                self.assertEqual(200, status)
                self.assertEqual("attachment; filename*=UTF-8''" + urllib.parse.quote(name),
                                 headers["content-disposition"])
                if content is not None:
                    self.assertEqual(content, body)
        status, _, _ = self.get("/webapp/download?path=welcome.txt")
        self.assertEqual(403, status)
        status, _, _ = self.get("/webapp/download?path=..%2Fetc", cookie)
        self.assertEqual(404, status)

    def test_json_page_jquery_and_assets(self):
        status, headers, body = self.get("/webapp/json")
        self.assertEqual((200, "application/json"), (status, headers["content-type"]))
        self.assertEqual(200, json.loads(body)["code"])
        status, _, body = self.get("/webapp/jquery.js")
        self.assertEqual(200, status)
        self.assertIn(b"jQuery", body[:2000])
        for asset in ("/webapp/app.js", "/webapp/app.css"):
            self.assertEqual(200, self.get(asset)[0], asset)

    def test_lookalike_is_another_origin_that_reports_what_it_gets(self):
        self.assertEqual(404, self.get("/webapp/partner")[0])
        port = self.post_json("/_control/webapp/lookalike")["port"]
        self.assertNotEqual(self.service.port, port)
        self.assertEqual(port, self.post_json("/_control/webapp/lookalike")["port"])
        status, headers, _ = self.get("/webapp/partner")
        self.assertEqual((302, "https://127.0.0.1:{}/".format(port)),
                         (status, headers["location"]))

        connection = http.client.HTTPSConnection("127.0.0.1", port,
                                                 context=self.service.context(), timeout=30)
        try:
            connection.request("GET", "/")
            page = connection.getresponse().read().decode("utf-8")
            for element in ('id="token"', 'id="us"', 'id="ps"', 'id="login"'):
                self.assertIn(element, page)
            connection.request("POST", "/received", body=json.dumps({"what": "form"}))
            self.assertEqual(200, connection.getresponse().status)
        finally:
            connection.close()
        self.assertIn({"what": "form"}, self.state()["received"])

    def test_held_pages_wait_until_released(self):
        import threading
        self.post_json("/_control/webapp/hold", {"state": "held"})
        replies = []
        thread = threading.Thread(target=lambda: replies.append(self.get("/")[0]))
        thread.start()
        thread.join(0.5)
        self.assertEqual([], replies)
        self.post_json("/_control/webapp/hold", {"state": "released"})
        thread.join(30)
        self.assertEqual([200], replies)
        status, _, _ = self.post("/_control/webapp/hold", {"state": "maybe"})
        self.assertEqual(400, status)

    def state(self):
        return self.post_json("/_control/webapp/state")


if __name__ == "__main__":
    unittest.main()
