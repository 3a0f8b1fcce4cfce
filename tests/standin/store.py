"""The stand-in's file store: every user's cloud files on disk.

Layout under <data dir>/store/<quoted user name>/:
  meta.json      {"files": {cloud path: entry}, "folders": [...], "log": [...],
                  "devices": {...}, "quota": int, "used": int, "next_seq": int}
                 as of the last compaction
  journal.jsonl  one JSON line per change since: {"files": {cloud path: entry
                 or null}, "log": [new entries], "quota", "used", "next_seq"
                 and, when they changed, "folders" and "devices"}
  blobs/<id>     the stored bytes of a file (for an encrypted file the
                 ciphertext followed by its tag)

An entry is {"blob", "stored_size", "size", "md5", "iv", "adata", "flags",
"modified", "trash"}: size and md5 describe the plaintext, trash is None for a
live file and the Unix time of its move to the trash otherwise. Identical files
(same_file) share one blob; a blob goes when the last entry naming it goes.

Every route module reaches the one instance through for_service(service). All
methods take the store's lock, so they may be called from any handler thread.
Each change appends one line to the user's journal, so storing a file costs
the same however many the user has; the journal is folded into meta.json when
the user is first loaded and whenever it has grown past twice the user's file
count. Replaying a line twice changes nothing, so a compaction cut short by a
crash loses nothing, and a torn last line is ignored.

Cloud paths are texts of "/"-separated components; none may be empty, ".",
".." or hold a NUL (BadPath otherwise). The stored bytes are named by blob id,
never by cloud path, so no cloud path reaches the local file system.
"""

import copy
import hashlib
import json
import os
import threading
import time
import urllib.parse
import uuid

# Change-log actions, as the client reads them.
LOG_COPY = 2
LOG_NEW_FILE = 3
LOG_REMOVE = 4
LOG_MOVE = 5

DEFAULT_QUOTA = 100 * 1024 ** 3
# Files are stored under one name per user; nothing else is allowed in a
# user's folder name.
_META = "meta.json"
_JOURNAL = "journal.jsonl"
# A journal is folded into meta.json once it holds this many lines and more
# than twice as many as the user has files.
_COMPACT_MIN_LINES = 10000
# Listings kept per user between changes (one per filter and `since`).
_LISTINGS_KEPT = 16


class BadPath(ValueError):
    pass


class NotFound(KeyError):
    pass


def check_path(cloud_path):
    """The cloud path without a leading or trailing "/", or BadPath."""
    if not isinstance(cloud_path, str):
        raise BadPath("cloud path must be text")
    text = cloud_path.strip("/")
    if not text:
        raise BadPath("empty cloud path")
    for part in text.split("/"):
        if part in ("", ".", "..") or "\0" in part:
            raise BadPath("bad cloud path component")
    return text


def parent_of(cloud_path):
    """The folder part of a cloud path, "" for a top-level name."""
    return cloud_path.rpartition("/")[0]


def name_of(cloud_path):
    return cloud_path.rpartition("/")[2]


def _now():
    return int(time.time())


def _fresh_meta():
    return {"files": {}, "folders": [], "log": [], "devices": {},
            "quota": DEFAULT_QUOTA, "used": 0, "next_seq": 1}


def _replay(meta, record):
    """Applies one journal line; applying it again changes nothing."""
    for path, entry in record.get("files", {}).items():
        if entry is None:
            meta["files"].pop(path, None)
        else:
            meta["files"][path] = entry
    last_seq = meta["log"][-1]["seq"] if meta["log"] else 0
    for entry in record.get("log", []):
        if entry["seq"] > last_seq:
            meta["log"].append(entry)
            last_seq = entry["seq"]
    for key in ("folders", "devices", "quota", "used", "next_seq"):
        if key in record:
            meta[key] = record[key]


class _User:
    """One user's metadata in memory, its journal and what changed since the
    last line: paths whose entries were set or removed, and whether the
    folders or devices changed. Blob references are counted, so dropping a
    name never scans the other files."""

    def __init__(self, folder):
        self.folder = folder
        self.meta = _fresh_meta()
        path = os.path.join(folder, _META)
        if os.path.exists(path):
            with open(path, "r", encoding="utf-8") as f:
                self.meta = json.load(f)
        journal = os.path.join(folder, _JOURNAL)
        if os.path.exists(journal):
            with open(journal, "r", encoding="utf-8") as f:
                for line in f:
                    try:
                        record = json.loads(line)
                    except ValueError:
                        break  # a line torn by a crash, and nothing after it
                    _replay(self.meta, record)
        self.blob_refs = {}
        for entry in self.meta["files"].values():
            self.blob_refs[entry["blob"]] = self.blob_refs.get(entry["blob"], 0) + 1
        self.changed = set()
        self.folders_changed = False
        self.devices_changed = False
        self.logged = len(self.meta["log"])
        self._lines = 0
        # The paths in listing order, and the listings made from them, kept until a file
        # changes: a client pages through one listing, and each page then costs its own size.
        self._order = None
        self._listings = {}
        self._compact()

    def set_file(self, path, entry):
        old = self.meta["files"].get(path)
        self.meta["files"][path] = entry
        self.blob_refs[entry["blob"]] = self.blob_refs.get(entry["blob"], 0) + 1
        self.changed.add(path)
        if old is None:
            self._order = None
        self._listings.clear()
        return self._unref(old)

    def delete_file(self, path):
        """Removes the entry; the blob it named when no other name is left."""
        old = self.meta["files"].pop(path)
        self.changed.add(path)
        self._order = None
        self._listings.clear()
        return self._unref(old)

    def touch(self, path):
        """The entry of `path` was changed in place."""
        self.changed.add(path)
        self._listings.clear()

    def listing(self, key, select):
        """The paths, sorted, of the files for which select(path, entry) holds.
        Made once for each `key` until a file changes, so `key` must name
        everything `select` depends on."""
        rows = self._listings.get(key)
        if rows is None:
            if self._order is None:
                self._order = sorted(self.meta["files"])
            files = self.meta["files"]
            rows = [p for p in self._order if select(p, files[p])]
            if len(self._listings) >= _LISTINGS_KEPT:
                self._listings.clear()
            self._listings[key] = rows
        return rows

    def _unref(self, entry):
        """The blob no name refers to any more, or None."""
        if entry is None:
            return None
        blob = entry["blob"]
        left = self.blob_refs[blob] - 1
        if left > 0:
            self.blob_refs[blob] = left
            return None
        del self.blob_refs[blob]
        return blob

    def commit(self):
        meta = self.meta
        record = {"files": {p: meta["files"].get(p) for p in self.changed},
                  "log": meta["log"][self.logged:],
                  "quota": meta["quota"], "used": meta["used"], "next_seq": meta["next_seq"]}
        if self.folders_changed:
            record["folders"] = meta["folders"]
        if self.devices_changed:
            record["devices"] = meta["devices"]
        with open(os.path.join(self.folder, _JOURNAL), "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")
        self.changed = set()
        self.folders_changed = self.devices_changed = False
        self.logged = len(meta["log"])
        self._lines += 1
        if self._lines >= max(_COMPACT_MIN_LINES, 2 * len(meta["files"])):
            self._compact()

    def _compact(self):
        """Writes meta.json afresh and starts an empty journal."""
        path = os.path.join(self.folder, _META)
        temp = path + ".tmp"
        with open(temp, "w", encoding="utf-8") as f:
            json.dump(self.meta, f)
        os.replace(temp, path)
        open(os.path.join(self.folder, _JOURNAL), "w").close()
        self._lines = 0


class Store:
    def __init__(self, root):
        self.root = root
        self._lock = threading.RLock()
        self._users = {}
        os.makedirs(root, exist_ok=True)

    # Users.

    def _user_dir(self, user):
        if not user or user in (".", ".."):
            raise BadPath("bad user name")
        return os.path.join(self.root, urllib.parse.quote(user, safe=""))

    def _state(self, user):
        state = self._users.get(user)
        if state is None:
            folder = self._user_dir(user)
            os.makedirs(os.path.join(folder, "blobs"), exist_ok=True)
            state = _User(folder)
            self._users[user] = state
        return state

    def _meta(self, user):
        return self._state(user).meta

    def _save(self, user):
        self._users[user].commit()

    def _blob_path(self, user, blob):
        return os.path.join(self._user_dir(user), "blobs", blob)

    def _set_file(self, user, path, entry):
        self._release_blob(user, self._state(user).set_file(path, entry))

    def _delete_file(self, user, path):
        self._release_blob(user, self._state(user).delete_file(path))

    def _release_blob(self, user, blob):
        if blob is None:
            return
        try:
            os.remove(self._blob_path(user, blob))
        except FileNotFoundError:
            pass

    # Quota.

    def quota(self, user):
        """(total, used) in bytes."""
        with self._lock:
            meta = self._meta(user)
            return meta["quota"], meta["used"]

    def set_quota(self, user, total=None, used=None):
        with self._lock:
            meta = self._meta(user)
            if total is not None:
                meta["quota"] = int(total)
            if used is not None:
                meta["used"] = int(used)
            self._save(user)

    def add_used(self, user, n):
        with self._lock:
            meta = self._meta(user)
            meta["used"] = max(0, meta["used"] + int(n))
            self._save(user)

    # Change log.

    def _log(self, meta, action, item, destination="", date=None):
        meta["log"].append({"seq": meta["next_seq"], "date": _now() if date is None else date,
                            "action": action, "item": item, "destination": destination})
        meta["next_seq"] += 1

    def add_log(self, user, action, item, destination="", date=None):
        with self._lock:
            self._log(self._meta(user), action, item, destination, date)
            self._save(user)

    def log_entries(self, user, start, end):
        """Entries dated within [start, end], newest first."""
        with self._lock:
            entries = [dict(e) for e in self._meta(user)["log"] if start <= e["date"] <= end]
        entries.sort(key=lambda e: e["seq"], reverse=True)
        return entries

    # Files.

    def put_file(self, user, cloud_path, content=None, source=None, size=None, md5=None,
                 iv="", adata="", flags=0, modified=None, log=True):
        """Stores a file, replacing a file of that path (trashed or not).

        The stored bytes are `content`, or the file `source`, which is moved
        into the store. size and md5 (hex) describe the plaintext; both
        default to those of the stored bytes. A change-log entry "new file" is
        added unless log is False, and the stored size is added to the used
        space (less that of a replaced file). Returns the entry."""
        path = check_path(cloud_path)
        with self._lock:
            entry = self._put_locked(user, path, content, source, size, md5, iv, adata, flags,
                                     modified, log)
            self._save(user)
            return entry

    def put_files(self, user, cloud_paths, content=None, size=None, md5=None, iv="", adata="",
                  flags=0, modified=None, log=True):
        """put_file for each path with the same bytes and attributes, writing
        the metadata once, so tests can seed thousands of files quickly.
        Checks every path before storing any. Returns the count."""
        paths = [check_path(p) for p in cloud_paths]
        with self._lock:
            for path in paths:
                self._put_locked(user, path, content, None, size, md5, iv, adata, flags,
                                 modified, log)
            self._save(user)
        return len(paths)

    def _put_locked(self, user, path, content, source, size, md5, iv, adata, flags, modified,
                    log):
        meta = self._meta(user)
        blob = uuid.uuid4().hex
        target = self._blob_path(user, blob)
        if source is not None:
            os.replace(source, target)
        else:
            with open(target, "wb") as f:
                f.write(content or b"")
        stored_size = os.path.getsize(target)
        if md5 is None or size is None:
            digest = hashlib.md5()
            with open(target, "rb") as f:
                for piece in iter(lambda: f.read(1 << 20), b""):
                    digest.update(piece)
            md5 = digest.hexdigest() if md5 is None else md5
            size = stored_size if size is None else size
        old = meta["files"].get(path)
        self._set_file(user, path, {
            "blob": blob, "stored_size": stored_size, "size": int(size), "md5": md5,
            "iv": iv, "adata": adata, "flags": int(flags),
            "modified": _now() if modified is None else int(modified), "trash": None})
        meta["used"] += stored_size
        if old is not None:
            meta["used"] = max(0, meta["used"] - old["stored_size"])
        if log:
            self._log(meta, LOG_NEW_FILE, path)
        return dict(meta["files"][path])

    def get_file(self, user, cloud_path):
        """The entry of a file (trashed ones included), or None."""
        with self._lock:
            entry = self._meta(user)["files"].get(check_path(cloud_path))
            return dict(entry) if entry is not None else None

    def content_path(self, user, cloud_path):
        """The on-disk file holding the stored bytes, or None."""
        with self._lock:
            entry = self._meta(user)["files"].get(check_path(cloud_path))
            return self._blob_path(user, entry["blob"]) if entry is not None else None

    def read_content(self, user, cloud_path):
        path = self.content_path(user, cloud_path)
        if path is None:
            return None
        with open(path, "rb") as f:
            return f.read()

    def list_files(self, user, since=0, include_trash=False, keep=None, keep_key=None,
                   offset=0, limit=None):
        """[(cloud path, entry)] sorted by path, so pages stay stable; only
        files modified at or after `since` whose path passes keep(path), and
        of those `limit` (all when None) from `offset` on. `keep_key` names
        the filter: the same key must mean the same filter."""
        def select(path, entry):
            return (entry["modified"] >= since and (include_trash or entry["trash"] is None)
                    and (keep is None or keep(path)))
        with self._lock:
            state = self._state(user)
            paths = state.listing((since, include_trash, keep_key if keep else None), select)
            end = len(paths) if limit is None else offset + limit
            files = state.meta["files"]
            return [(p, dict(files[p])) for p in paths[offset:end]]

    def _matching(self, meta, path):
        """Files at `path` or below the folder `path`."""
        prefix = path + "/"
        return [p for p in meta["files"] if p == path or p.startswith(prefix)]

    def move_to_trash(self, user, cloud_paths):
        """Trashes each file or folder; unknown paths are passed over. Returns
        the count of files trashed."""
        count = 0
        with self._lock:
            meta = self._meta(user)
            now = _now()
            for raw in cloud_paths:
                path = check_path(raw)
                hits = [p for p in self._matching(meta, path) if meta["files"][p]["trash"] is None]
                for p in hits:
                    meta["files"][p]["trash"] = now
                    self._state(user).touch(p)
                if hits:
                    self._log(meta, LOG_REMOVE, path)
                    count += len(hits)
            self._save(user)
        return count

    def set_trash_time(self, user, cloud_path, when):
        """Dates the trashing of a trashed file; tests use it to list a row
        with a chosen in_trash_since."""
        with self._lock:
            meta = self._meta(user)
            entry = meta["files"].get(check_path(cloud_path))
            if entry is None or entry["trash"] is None:
                raise NotFound(cloud_path)
            entry["trash"] = int(when)
            self._state(user).touch(check_path(cloud_path))
            self._save(user)

    def remove(self, user, cloud_paths):
        """Deletes each file or folder for good; returns the count of files."""
        count = 0
        with self._lock:
            meta = self._meta(user)
            for raw in cloud_paths:
                path = check_path(raw)
                hits = self._matching(meta, path)
                live = any(meta["files"][p]["trash"] is None for p in hits)
                for p in hits:
                    meta["used"] = max(0, meta["used"] - meta["files"][p]["stored_size"])
                    self._delete_file(user, p)
                kept = [f for f in meta["folders"] if f != path and not f.startswith(path + "/")]
                if len(kept) != len(meta["folders"]):
                    meta["folders"] = kept
                    self._state(user).folders_changed = True
                if live:
                    self._log(meta, LOG_REMOVE, path)
                count += len(hits)
            self._save(user)
        return count

    def _transfer(self, user, src, dst, overwrite, keep_source):
        src = check_path(src)
        dst = check_path(dst)
        with self._lock:
            meta = self._meta(user)
            hits = [p for p in self._matching(meta, src) if meta["files"][p]["trash"] is None]
            if not hits:
                raise NotFound(src)
            if dst == src or dst.startswith(src + "/"):
                raise BadPath("destination inside the source")
            moves = {p: dst + p[len(src):] for p in hits}
            if not overwrite and any(t in meta["files"] for t in moves.values()):
                raise FileExistsError(dst)
            for old_path, new_path in moves.items():
                entry = copy.deepcopy(meta["files"][old_path])
                replaced = meta["files"].get(new_path)
                self._set_file(user, new_path, entry)
                if keep_source:
                    meta["used"] += entry["stored_size"]
                else:
                    self._delete_file(user, old_path)
                if replaced is not None:
                    meta["used"] = max(0, meta["used"] - replaced["stored_size"])
            # The client appends the item's last component to the destination
            # folder, so a rename is not expressible in the log.
            self._log(meta, LOG_COPY if keep_source else LOG_MOVE, src, parent_of(dst) + "/")
            self._save(user)
            return len(hits)

    def move(self, user, src, dst, overwrite=True):
        """Moves a file or folder; returns the count of files."""
        return self._transfer(user, src, dst, overwrite, keep_source=False)

    def copy(self, user, src, dst, overwrite=True):
        """Copies a file or folder; copies share the stored bytes."""
        return self._transfer(user, src, dst, overwrite, keep_source=True)

    def same_file(self, user, src, dst):
        """Makes dst name the stored bytes of src; NotFound when src is not a
        live file."""
        src = check_path(src)
        dst = check_path(dst)
        with self._lock:
            meta = self._meta(user)
            entry = meta["files"].get(src)
            if entry is None or entry["trash"] is not None:
                raise NotFound(src)
            new_entry = copy.deepcopy(entry)
            new_entry["modified"] = _now()
            self._set_file(user, dst, new_entry)
            self._log(meta, LOG_NEW_FILE, dst)
            self._save(user)

    # Folders.

    def mkdir(self, user, folders):
        with self._lock:
            meta = self._meta(user)
            known = set(meta["folders"])
            for raw in folders:
                path = check_path(raw)
                if path not in known:
                    meta["folders"].append(path)
                    known.add(path)
                    self._state(user).folders_changed = True
            self._save(user)

    def folders(self, user):
        """Every folder: made with mkdir or holding a live file, sorted."""
        with self._lock:
            meta = self._meta(user)
            found = set(meta["folders"])
            for p, e in meta["files"].items():
                if e["trash"] is None:
                    parent = parent_of(p)
                    while parent:
                        found.add(parent)
                        parent = parent_of(parent)
        return sorted(found)

    # Devices.

    def set_device(self, user, name, friendly_name=None, device_type=2):
        """Registers or updates a device; type may be any JSON value, so tests
        can store a malformed one."""
        with self._lock:
            meta = self._meta(user)
            meta["devices"][name] = {
                "friendly_name": name.partition("_")[2] or name if friendly_name is None
                else friendly_name,
                "type": device_type}
            self._state(user).devices_changed = True
            self._save(user)

    def devices(self, user):
        """{name: {"friendly_name", "type"}} in registration order."""
        with self._lock:
            return copy.deepcopy(self._meta(user)["devices"])


def for_service(service):
    """The one store of a running stand-in, under its data folder."""
    with service.lock:
        store = getattr(service, "store", None)
        if store is None:
            store = Store(os.path.join(service.data_dir, "store"))
            service.store = store
        return store
