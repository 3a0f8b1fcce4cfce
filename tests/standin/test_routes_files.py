"""Checks of the stand-in's listing, change-log, device and file-operation routes."""

import base64
import hashlib
import json
import os
import tempfile
import unittest
import urllib.parse

import store as file_store
from test_standin import Instance

API = "/vestara_api/core/"
FORM = {"Content-Type": "application/x-www-form-urlencoded"}
FAR_FUTURE = 2 ** 40


class FileRoutesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = Instance()
        cls.users = 0

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def setUp(self):
        # A fresh account per test keeps the store's state apart.
        type(self).users += 1
        self.user = "user{}".format(self.users)
        self.post_json("/_control/account", [("username", self.user), ("password", "pw")])
        _, reply = self.post_json(API + "login", [("username", self.user), ("password", "pw"),
                                                  ("app_version", "7")])
        self.session_id = reply["session_id"]
        for name in ("browse", "no_browse", "log", "list_devices", "move_to_trash", "rm", "mv",
                     "cp", "mkdir", "same_file"):
            self.control("switch", name=name, value="normal")
        self.control("switch", name="trash_rows", value="0")
        self.control("switch", name="paging", value="normal")
        self.control("requests", clear="1")

    def post_json(self, path, fields, session_id=None):
        headers = dict(FORM)
        if session_id is not None:
            headers["X-SESSION-ID"] = session_id
        body = urllib.parse.urlencode(fields).encode("latin-1")
        status, _, reply = self.service.request("POST", path, body=body, headers=headers)
        return status, json.loads(reply)

    def call(self, operation, fields=()):
        status, reply = self.post_json(API + operation, list(fields), self.session_id)
        self.assertEqual(200, status, reply)
        return reply

    def control(self, what, **fields):
        status, reply = self.post_json("/_control/files/" + what, list(fields.items()))
        self.assertEqual(200, status, reply)
        return reply

    def put(self, path, content=b"x", **fields):
        return self.control("put", username=self.user, path=path,
                            content=base64.b64encode(content).decode("ascii"), **fields)

    def paths(self, reply):
        return {c: [row["file"] for row in reply.get(c, [])]
                for c in ("documents", "videos", "music", "photos")}

    def state(self):
        return self.control("state", username=self.user)

    def test_operations_need_a_live_session(self):
        for operation in ("browse", "log", "list_devices", "move_to_trash", "mv", "same_file"):
            with self.subTest(operation=operation):
                status, reply = self.post_json(API + operation, [("since", "0")], "not-a-session")
                self.assertEqual((200, -403), (status, reply["code"]))

    def test_browse_files_rows_by_category_with_their_fields(self):
        u = self.user
        self.put(u + "/dev/a/clip.MP4", b"v" * 3, iv="AAECAwQFBgcICQoL", adata="1700")
        self.put(u + "/dev/a/song.flac", b"m", flags="1", iv="ignored", adata="ignored")
        self.put(u + "/dev/a/pic.jpeg", b"p", size="9", md5="ABC", modified="1234")
        self.put(u + "/dev/a/notes", b"d")
        reply = self.call("browse", [("since", "0")])
        self.assertEqual(200, reply["code"])
        self.assertEqual({"documents": [u + "/dev/a/notes"], "videos": [u + "/dev/a/clip.MP4"],
                          "music": [u + "/dev/a/song.flac"], "photos": [u + "/dev/a/pic.jpeg"]},
                         self.paths(reply))
        video = reply["videos"][0]
        self.assertEqual((3, 0, "AAECAwQFBgcICQoL", "1700", None),
                         (video["file_size"], video["flags"], video["iv"], video["adata"],
                          video["in_trash_since"]))
        self.assertEqual(hashlib.md5(b"vvv").hexdigest(), video["md5"])
        # A file stored without encryption carries no iv or adata.
        self.assertNotIn("iv", reply["music"][0])
        self.assertNotIn("adata", reply["music"][0])
        photo = reply["photos"][0]
        self.assertEqual((9, "ABC", 1234), (photo["file_size"], photo["md5"],
                                            photo["last_modified"]))
        # Both quota forms the client must read.
        self.assertIsInstance(reply["disk_quota"], str)
        self.assertEqual(6, reply["disk_usage"]["bytes"])

    def test_browse_filters_by_since_and_device_and_pages_stably(self):
        u = self.user
        for i in range(5):
            self.put("{}/dev{}/f{}.txt".format(u, i % 2, i), modified=str(1000 + i))
        since = self.call("browse", [("since", "1003")])
        self.assertEqual([u + "/dev0/f4.txt", u + "/dev1/f3.txt"], self.paths(since)["documents"])
        device = self.call("browse", [("device", "dev1"), ("since", "0")])
        self.assertEqual([u + "/dev1/f1.txt", u + "/dev1/f3.txt"], self.paths(device)["documents"])
        pages = []
        for offset in range(0, 8, 2):
            page = self.call("browse", [("since", "0"), ("limit", "2"), ("offset", str(offset))])
            pages.append(self.paths(page)["documents"])
        self.assertEqual([2, 2, 1, 0], [len(p) for p in pages])
        self.assertEqual(sorted(sum(pages, [])), sum(pages, []))

    def test_pages_follow_changes_made_between_them(self):
        u = self.user
        for name in ("b", "d", "f"):
            self.put("{}/dev/{}.txt".format(u, name), modified="1000")

        def page(offset, since="0", device=None):
            fields = [("since", since), ("limit", "2"), ("offset", str(offset))]
            if device is not None:
                fields.append(("device", device))
            return self.paths(self.call("browse", fields))["documents"]
        self.assertEqual([u + "/dev/b.txt", u + "/dev/d.txt"], page(0))
        self.assertEqual([], page(0, device="other"))
        self.put(u + "/dev/a.txt", modified="2000")
        self.assertEqual([u + "/dev/a.txt", u + "/dev/b.txt"], page(0))
        self.assertEqual([u + "/dev/a.txt"], page(0, since="1500"))
        self.call("move_to_trash", [("file", u + "/dev/b.txt")])
        self.assertEqual([u + "/dev/f.txt"], page(2))
        self.put(u + "/dev/d.txt", modified="3000")
        self.assertEqual([u + "/dev/a.txt", u + "/dev/d.txt"], page(0, since="1500"))
        self.call("rm", [("file", u + "/dev/a.txt")])
        self.assertEqual([u + "/dev/d.txt", u + "/dev/f.txt"], page(0))
        self.put(u + "/other/c.txt")
        self.assertEqual([u + "/other/c.txt"], page(0, device="other"))

    def test_trashed_files_leave_listings_unless_trash_rows_is_on(self):
        u = self.user
        self.put(u + "/dev/live.txt")
        self.put(u + "/dev/gone.txt", trash="1700000000")
        self.assertEqual([u + "/dev/live.txt"],
                         self.paths(self.call("browse", [("since", "0")]))["documents"])
        self.control("switch", name="trash_rows", value="1")
        rows = self.call("browse", [("since", "0")])["documents"]
        self.assertEqual([(u + "/dev/gone.txt", 1700000000), (u + "/dev/live.txt", None)],
                         [(r["file"], r["in_trash_since"]) for r in rows])

    def test_paging_switch_repeats_the_first_page_or_never_ends(self):
        u = self.user
        for i in range(3):
            self.put("{}/dev/f{}.txt".format(u, i))

        def page(offset):
            return self.paths(self.call("browse", [("since", "0"), ("limit", "2"),
                                                   ("offset", str(offset))]))["documents"]
        self.control("switch", name="paging", value="repeat")
        self.assertEqual(page(0), page(2))
        self.assertEqual(page(0), page(10))
        self.control("switch", name="paging", value="endless")
        first, far = page(0), page(10 ** 9)
        self.assertEqual(2, len(first))
        self.assertEqual(2, len(far))
        self.assertTrue(all(p.startswith(u + "/endless/") for p in first + far))
        self.assertFalse(set(first) & set(far))
        rows = self.call("browse", [("since", "0"), ("limit", "1"), ("offset", "0")])
        self.assertEqual(1 << 20, rows["documents"][0]["file_size"])
        self.control("switch", name="paging", value="endless_empty")
        empty_first, empty_far = page(0), page(10 ** 9)
        self.assertEqual(2, len(empty_far))
        self.assertFalse(set(empty_first) & set(empty_far))
        rows = self.call("browse", [("since", "0"), ("limit", "1"), ("offset", "0")])
        self.assertEqual(0, rows["documents"][0]["file_size"])
        # Unpaged listings and the store stay as they were.
        self.assertEqual(3, len(self.paths(self.call("browse", [("since", "0")]))["documents"]))
        self.control("switch", name="paging", value="normal")
        self.assertEqual([u + "/dev/f2.txt"], page(2))
        status, _ = self.post_json("/_control/files/switch", [("name", "paging"),
                                                             ("value", "sometimes")])
        self.assertEqual(400, status)

    def test_put_many_stores_every_path_with_shared_attributes(self):
        u = self.user
        paths = [u + "/dev/b.txt", u + "/dev/a.txt"]
        fields = [("username", u)] + [("path", p) for p in paths] + [
            ("size", "7"), ("flags", "1"), ("modified", "1234")]
        status, reply = self.post_json("/_control/files/put_many", fields)
        self.assertEqual((200, 2), (status, reply["count"]))
        status, _ = self.post_json("/_control/files/put_many",
                                   [("username", u), ("path", u + "/dev/t.txt"), ("trash", "1")])
        self.assertEqual(200, status)
        rows = self.call("browse", [("since", "0")])["documents"]
        self.assertEqual([(u + "/dev/a.txt", 7, 1, 1234), (u + "/dev/b.txt", 7, 1, 1234)],
                         [(r["file"], r["file_size"], r["flags"], r["last_modified"])
                          for r in rows])
        self.assertIsNotNone(dict(self.state()["files"])[u + "/dev/t.txt"]["trash"])
        # One bad path stores none of them.
        status, _ = self.post_json("/_control/files/put_many",
                                   [("username", u), ("path", u + "/dev/c.txt"),
                                    ("path", u + "/../x")])
        self.assertEqual(400, status)
        self.assertNotIn(u + "/dev/c.txt", dict(self.state()["files"]))

    def test_no_browse_reports_the_quota_only(self):
        self.put(self.user + "/dev/a.txt", b"abcd")
        self.control("quota", username=self.user, total="5000")
        reply = self.call("browse", [("no_browse", "no_browse")])
        self.assertEqual({"code": 200, "disk_quota": "5000", "disk_usage": {"bytes": 4}}, reply)
        self.assertEqual("no_browse", self.control("requests")["requests"][0]["operation"])

    def test_browse_backup_lists_one_label(self):
        u = self.user
        self.put(u + "/._backups_/dev/lab/a.txt")
        self.put(u + "/._backups_/dev/other/b.txt")
        self.put(u + "/dev/lab/c.txt")
        reply = self.call("browse_backup", [("device", "dev"), ("label", "lab")])
        self.assertEqual([u + "/._backups_/dev/lab/a.txt"], self.paths(reply)["documents"])

    def test_trash_mv_cp_rm_change_the_store_and_log_newest_first(self):
        u = self.user
        self.put(u + "/dev/a/one.txt", b"1")
        self.put(u + "/dev/a/two.txt", b"22")
        self.call("mv", [("src", u + "/dev/a/one.txt"), ("dst", u + "/dev/b/one.txt"),
                         ("overwrite", "1")])
        self.call("cp", [("src", u + "/dev/b"), ("dst", u + "/dev/c"), ("overwrite", "1")])
        self.call("move_to_trash", [("file", u + "/dev/a/two.txt"), ("file", u + "/nowhere")])
        self.call("rm", [("file", u + "/dev/c/one.txt")])
        state = self.state()
        self.assertEqual({u + "/dev/a/two.txt": True, u + "/dev/b/one.txt": False},
                         {p: e["trash"] is not None for p, e in state["files"]})
        logdata = self.call("log", [("start", "0"), ("end", str(FAR_FUTURE))])["logdata"]
        messages = [json.loads(e["logmsg"]) for e in logdata]
        self.assertEqual([(4, u + "/dev/c/one.txt", ""), (4, u + "/dev/a/two.txt", ""),
                          (2, u + "/dev/b", u + "/dev/"), (5, u + "/dev/a/one.txt", u + "/dev/b/"),
                          (3, u + "/dev/a/two.txt", ""), (3, u + "/dev/a/one.txt", "")],
                         [(m["action"], m["item"], m["destination"]) for m in messages])
        self.assertTrue(all(isinstance(e["date"], int) for e in logdata))

    def test_log_keeps_to_the_asked_span(self):
        for date, item in ((100, "old"), (200, "mid"), (300, "new")):
            self.control("log", username=self.user, action="5", item=item,
                         destination="d/", date=str(date))
        logdata = self.call("log", [("start", "150"), ("end", "300")])["logdata"]
        self.assertEqual(["new", "mid"], [json.loads(e["logmsg"])["item"] for e in logdata])
        self.assertEqual([300, 200], [e["date"] for e in logdata])

    def test_operation_failures_are_reply_codes(self):
        u = self.user
        self.put(u + "/dev/a.txt")
        self.put(u + "/dev/b.txt")
        cases = [
            ("mv", [("src", u + "/dev/missing"), ("dst", u + "/dev/x")], 404),
            ("cp", [("src", u + "/dev/a.txt"), ("dst", u + "/dev/b.txt"), ("overwrite", "0")],
             409),
            ("mv", [("src", u + "/dev/a.txt"), ("dst", u + "/dev/../etc")], 400),
            ("move_to_trash", [("file", u + "//x")], 400),
            ("mkdir", [("dir", "")], 400),
        ]
        for operation, fields, code in cases:
            with self.subTest(operation=operation, fields=fields):
                self.assertEqual(code, self.call(operation, fields)["code"])
        self.assertEqual([u + "/dev/a.txt", u + "/dev/b.txt"],
                         [p for p, _ in self.state()["files"]])

    def test_mkdir_and_same_file(self):
        u = self.user
        self.put(u + "/dev/src.txt", b"same bytes")
        self.call("mkdir", [("dir", u + "/dev/new"), ("dir", u + "/dev/new/deeper")])
        reply = self.call("same_file", [("src", u + "/dev/src.txt"), ("dst", u + "/dev/new/l.txt"),
                                        ("src", u + "/dev/none"), ("dst", u + "/dev/x")])
        self.assertEqual(200, reply["code"])
        self.assertEqual(200, reply["pair_0"]["code"])
        self.assertEqual(404, reply["pair_1"]["code"])
        state = self.state()
        self.assertIn(u + "/dev/new/deeper", state["folders"])
        entries = dict((p, e) for p, e in state["files"])
        self.assertEqual(entries[u + "/dev/src.txt"]["blob"], entries[u + "/dev/new/l.txt"]["blob"])

    def test_list_devices_registers_the_caller_and_adds_devices_with_files(self):
        u = self.user
        self.control("device", username=u, name="aa_first", friendly_name="First", type='"4"')
        self.put(u + "/bb_files/x.txt")
        reply = self.call("list_devices", [("device", "cc_me"), ("type", "2")])
        self.assertEqual({"aa_first": {"friendly_name": "First", "type": "4"},
                          "cc_me": {"friendly_name": "me", "type": 2},
                          "bb_files": {"friendly_name": "files", "type": 2}}, reply["devices"])
        self.assertEqual(["aa_first", "cc_me", "bb_files"], list(reply["devices"]))

    def test_switches_make_the_service_misbehave_for_a_count(self):
        self.control("switch", name="log", value="code:-503", times="1")
        self.assertEqual({"code": -503}, self.call("log", [("start", "0"), ("end", "1")]))
        self.assertEqual(200, self.call("log", [("start", "0"), ("end", "1")])["code"])
        self.control("switch", name="mv", value="status:500")
        status, _ = self.post_json(API + "mv", [("src", "a"), ("dst", "b")], self.session_id)
        self.assertEqual(500, status)
        status, _ = self.post_json("/_control/files/switch", [("name", "mv"), ("value", "bogus")])
        self.assertEqual(400, status)

    def test_raw_form_bodies_are_recorded_with_repeats_in_order(self):
        self.call("move_to_trash", [("file", "u/a b"), ("file", "u/c&d"), ("file", "u/a b")])
        record = self.control("requests", clear="1")["requests"]
        self.assertEqual(1, len(record))
        self.assertEqual("move_to_trash", record[0]["operation"])
        self.assertEqual("file=u%2Fa+b&file=u%2Fc%26d&file=u%2Fa+b", record[0]["body"])
        self.assertEqual([["file", "u/a b"], ["file", "u/c&d"], ["file", "u/a b"]],
                         record[0]["fields"])
        self.assertEqual([], self.control("requests")["requests"])


class StoreTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="store-test-")
        self.store = file_store.Store(self.folder.name)

    def tearDown(self):
        self.folder.cleanup()

    def test_bad_cloud_paths_are_refused(self):
        for path in ("", "/", "a//b", "a/./b", "../x", "a/..", "a/b\0c"):
            with self.subTest(path=path):
                with self.assertRaises(file_store.BadPath):
                    self.store.put_file("u", path, b"x")
        for user in ("", ".", ".."):
            with self.assertRaises(file_store.BadPath):
                self.store.put_file(user, "u/a", b"x")

    def test_blobs_are_named_by_id_and_shared_until_the_last_name_goes(self):
        self.store.put_file("u", "u/d/a", b"bytes")
        self.store.same_file("u", "u/d/a", "u/d/b")
        blob = self.store.content_path("u", "u/d/a")
        self.assertEqual(blob, self.store.content_path("u", "u/d/b"))
        self.assertNotIn("u/d", blob)
        self.store.remove("u", ["u/d/a"])
        self.assertTrue(os.path.exists(blob))
        self.store.remove("u", ["u/d/b"])
        self.assertFalse(os.path.exists(blob))

    def test_used_space_follows_puts_replacements_copies_and_removals(self):
        self.store.put_file("u", "u/d/a", b"1234")
        self.store.put_file("u", "u/d/a", b"12")
        self.store.copy("u", "u/d/a", "u/d/b")
        self.assertEqual(4, self.store.quota("u")[1])
        self.store.remove("u", ["u/d"])
        self.assertEqual(0, self.store.quota("u")[1])

    def test_state_survives_a_new_store_on_the_same_folder(self):
        self.store.put_file("u", "u/d/a", b"abc", iv="IV", adata="7")
        self.store.move_to_trash("u", ["u/d/a"])
        again = file_store.Store(self.folder.name)
        entry = again.get_file("u", "u/d/a")
        self.assertEqual(("IV", "7", 3), (entry["iv"], entry["adata"], entry["size"]))
        self.assertIsNotNone(entry["trash"])
        self.assertEqual(b"abc", again.read_content("u", "u/d/a"))

    def snapshot(self, store):
        return (store.list_files("u", include_trash=True), store.folders("u"),
                store.devices("u"), store.quota("u"), store.log_entries("u", 0, FAR_FUTURE))

    def change_everything(self):
        s = self.store
        s.put_file("u", "u/d/a", b"first")
        s.put_file("u", "u/d/a", b"second")
        s.same_file("u", "u/d/a", "u/d/shared")
        s.put_file("u", "u/d/b", b"b")
        s.copy("u", "u/d/b", "u/e/b")
        s.move("u", "u/d/b", "u/f/b")
        s.move_to_trash("u", ["u/f"])
        s.set_trash_time("u", "u/f/b", 1234)
        s.put_file("u", "u/gone/x", b"x")
        s.remove("u", ["u/gone"])
        s.mkdir("u", ["u/empty", "u/gone/sub"])
        s.remove("u", ["u/gone"])
        s.set_device("u", "MAC_host")
        s.set_quota("u", total=5000)
        s.add_used("u", 7)
        s.add_log("u", file_store.LOG_MOVE, "u/x", "u/y/", date=99)

    def test_journal_replays_every_kind_of_change(self):
        self.change_everything()
        expected = self.snapshot(self.store)
        again = file_store.Store(self.folder.name)
        self.assertEqual(expected, self.snapshot(again))
        # Shared bytes stay until their last name goes, also after a reload.
        blob = again.content_path("u", "u/d/a")
        again.remove("u", ["u/d/a"])
        self.assertEqual(b"second", again.read_content("u", "u/d/shared"))
        again.remove("u", ["u/d/shared"])
        self.assertFalse(os.path.exists(blob))

    def test_torn_line_compaction_and_a_replayed_journal_lose_nothing(self):
        self.change_everything()
        expected = self.snapshot(self.store)
        user_dir = os.path.join(self.folder.name, "u")
        journal = os.path.join(user_dir, "journal.jsonl")
        with open(journal) as f:
            lines = f.readlines()
        self.assertGreater(len(lines), 10)
        # A crash after meta.json was rewritten but before the journal was
        # emptied replays lines already folded in.
        file_store.Store(self.folder.name).get_file("u", "u/d/a")
        with open(os.path.join(user_dir, "journal.jsonl"), "w") as f:
            f.writelines(lines)
            f.write('{"files": {"u/torn": {"blob"')
        again = file_store.Store(self.folder.name)
        self.assertEqual(expected, self.snapshot(again))
        self.assertEqual(0, os.path.getsize(journal))

    def test_journal_is_folded_in_once_it_outgrows_the_files(self):
        saved = file_store._COMPACT_MIN_LINES
        file_store._COMPACT_MIN_LINES = 4
        try:
            for i in range(9):
                self.store.put_file("u", "u/f", "version {}".format(i).encode())
            journal = os.path.join(self.folder.name, "u", "journal.jsonl")
            with open(journal) as f:
                self.assertEqual(1, len(f.readlines()))
            expected = self.snapshot(self.store)
            self.assertEqual(expected, self.snapshot(file_store.Store(self.folder.name)))
        finally:
            file_store._COMPACT_MIN_LINES = saved

    def test_move_of_a_folder_into_itself_is_refused(self):
        self.store.put_file("u", "u/d/a/x", b"x")
        with self.assertRaises(file_store.BadPath):
            self.store.move("u", "u/d/a", "u/d/a/b")
        self.assertIsNotNone(self.store.get_file("u", "u/d/a/x"))


if __name__ == "__main__":
    unittest.main()
