// Speed of the entry mapper on a file database against a plain prepared INSERT loop, which is
// the limit for storing the same rows. Both store 200 000 files in folders six levels below the
// device folder, each inside one transaction. Then the mapper lists one folder of 10 000 files,
// marks it for restore and queues the restore.
//
//   build/bench/cache_bench [files]

#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "cloud/cloud_file.h"
#include "cloud/crypto_attributes.h"
#include "cloud_cache/cache_schema.h"
#include "cloud_cache/entry_mapper.h"
#include "sql_transaction.h"
#include "sqlitedb.h"

namespace {

// The user and device part that each record's path starts with. mapper_loop registers it through
// update_device before it inserts the first file.
constexpr const char* DEVICE = "alice/MAC_alice-mbp";
constexpr const char* BIG_FOLDER =
    "alice/MAC_alice-mbp/Users/alice/Pictures/Camera Roll/2021/Export";
// A sibling whose name begins with the big folder's: marking must leave it alone.
constexpr const char* LOOK_ALIKE =
    "alice/MAC_alice-mbp/Users/alice/Pictures/Camera Roll/2021/Export_old";
// make_records fills the big folder first, so a [files] argument below this number leaves it
// short, and main then returns 1 because its exit check wants exactly this many marked files.
constexpr int BIG_FOLDER_FILES = 10000;
constexpr int LOOK_ALIKE_FILES = 500;
// At the default 200 000 files, 189 500 remain after the two special folders, which makes 3 790
// folders of 50.
constexpr int FILES_PER_FOLDER = 50;

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// One row to store, the common source for both loops. `folder` is `path` without its last name,
// kept apart so that plain_loop can look up the parent id without splitting paths.
struct record {
  std::string path;
  std::string folder;
  std::string md5;
  uint64_t size;
  uint64_t modified;
};

// Not a digest, only 32 hex digits derived from n. The multipliers are odd, so different n give
// different text; n = 1 begins with 000000009e3779b1. The buffer holds the digits and the
// terminating null.
std::string md5_of(uint64_t n) {
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx",
                static_cast<unsigned long long>(n * 2654435761u),
                static_cast<unsigned long long>(~n * 40503u));
  return text;
}

// Names as a home folder holds them: photos, invoices, music, notes.
std::string file_name(const std::string& area, int folder, int i) {
  char name[128];
  if (area == "Pictures") {
    // Folder 21, passed for the big folder, gives the year 2012 + 21 % 12 = 2021 as in its path,
    // and i = 0 becomes IMG_20210101_002100.JPG. Days stop at 28, so every date exists, and the
    // closing number keeps names within a folder distinct.
    std::snprintf(name, sizeof name, "IMG_%04d%02d%02d_%06d.JPG", 2012 + folder % 12, 1 + i % 12,
                  1 + i % 28, folder * 100 + i);
  } else if (area == "Music") {
    std::snprintf(name, sizeof name, "%02d - Track %d (Live at Kulttuuritalo).mp3", i + 1, folder);
  } else if (area == "Documents") {
    std::snprintf(name, sizeof name, "Invoice %d-%02d #%d_final v%d.pdf", 2012 + folder % 12,
                  1 + i % 12, folder * 100 + i, i % 3 + 1);
  } else {
    std::snprintf(name, sizeof name, "Meeting notes %d (draft %d).docx", folder, i);
  }
  return name;
}

// Uses no randomness, so the same `total` yields the same rows on each run. Each loop also stops
// at `total`, which may cut the last folder short.
std::vector<record> make_records(int total) {
  static const char* areas[] = {"Pictures", "Documents", "Music", "Desktop"};
  static const char* months[] = {"01 January",   "02 February", "03 March",    "04 April",
                                 "05 May",       "06 June",     "07 July",     "08 August",
                                 "09 September", "10 October",  "11 November", "12 December"};
  // Some of these names hold _ and %, which SQL LIKE treats as wildcards.
  static const char* events[] = {"Trip to Lapland", "Birthday_party", "Project Aurora",
                                 "Scans 100%",      "Summer cottage", "Invoices"};
  std::vector<record> out;
  out.reserve(total);
  auto add = [&](const std::string& folder, const std::string& name) {
    // The index of the new record drives its digest, size and time. Size is 1000 + (n * 37) %
    // 5000000, so n = 199999 gives 2400963 bytes.
    uint64_t n = out.size();
    out.push_back(
        {folder + "/" + name, folder, md5_of(n), 1000 + n * 37 % 5000000, 1500000000 + n * 13});
  };
  for (int i = 0; i < BIG_FOLDER_FILES && static_cast<int>(out.size()) < total; ++i)
    add(BIG_FOLDER, file_name("Pictures", 21, i));
  for (int i = 0; i < LOOK_ALIKE_FILES && static_cast<int>(out.size()) < total; ++i)
    add(LOOK_ALIKE, file_name("Pictures", 20, i));
  for (int folder = 0; static_cast<int>(out.size()) < total; ++folder) {
    const std::string area = areas[folder % 4];
    // Folder 100 becomes Pictures/2013/03 March/Summer cottage 100 below Users/alice. The folder
    // number at the end keeps paths unique when area, year, month and event repeat.
    const std::string path = std::string(DEVICE) + "/Users/alice/" + area + "/" +
                             std::to_string(2012 + folder / 4 % 12) + "/" +
                             months[folder / 48 % 12] + "/" + events[folder % 6] + " " +
                             std::to_string(folder);
    for (int i = 0; i < FILES_PER_FOLDER && static_cast<int>(out.size()) < total; ++i)
      add(path, file_name(area, folder, i));
  }
  return out;
}

// Built once and alive until the program ends, so plain_loop can bind its memory as SQLITE_STATIC
// for every row.
const qor::bytes& iv() {
  static const qor::bytes value("AAECAwQFBgcICQoL");
  return value;
}

// Every folder once, parents before children, each with its parent's index (-1 at the top).
std::vector<std::pair<std::string, int>> folders_of(const std::vector<record>& records) {
  std::vector<std::pair<std::string, int>> out;
  std::map<std::string, int> index;
  // The lambda receives itself as `self` because its own name cannot be used inside its body while
  // its type is being deduced.
  auto ensure = [&](const std::string& path, auto& self) -> int {
    auto it = index.find(path);
    if (it != index.end()) return it->second;
    int parent = -1;
    size_t slash = path.rfind('/');
    // When the first slash is also the last, as in alice/MAC_alice-mbp, the path is a top folder
    // and keeps parent -1. Deeper paths add their parent first, which puts parents ahead of
    // children in `out`.
    if (path.find('/') != slash) parent = self(path.substr(0, slash), self);
    out.emplace_back(path, parent);
    return index[path] = static_cast<int>(out.size() - 1);
  };
  for (const auto& r : records) ensure(r.folder, ensure);
  return out;
}

bool check(int rc, sqlite3* db, const char* what) {
  // A finished insert reports SQLITE_DONE, not SQLITE_OK. On failure, call this before any other
  // use of `db`, since sqlite3_errmsg describes the latest call.
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
  std::fprintf(stderr, "%s failed: %s\n", what, sqlite3_errmsg(db));
  return false;
}

// The limit: the same rows through bare prepared statements, parent ids known beforehand.
double plain_loop(const std::string& file, const std::vector<record>& records) {
  {
    // init_userdb sets up the tables for both loops. The block ends the wrapper's life before the
    // bare connection opens the file.
    qor::sqlitedb schema(file);
    qor::cache().init_userdb(schema);
  }
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON;", nullptr, nullptr,
               nullptr);
  // Worked out before the clock starts, so finding the parents is not charged to the plain loop.
  const auto folders = folders_of(records);
  std::map<std::string, int64_t> ids;

  auto start = clock_type::now();
  sqlite3_exec(db, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr);
  sqlite3_stmt* dir = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO Dir(parent_id, path, type) VALUES (?, ?, -1)", -1, &dir,
                     nullptr);
  std::vector<int64_t> folder_ids;
  for (const auto& [path, parent] : folders) {
    if (parent < 0) {
      sqlite3_bind_null(dir, 1);
    } else {
      // `parent` indexes `folders`, and folder_ids grows in the same order, so the parent's row id
      // is already there.
      sqlite3_bind_int64(dir, 1, folder_ids[parent]);
    }
    // SQLITE_STATIC means SQLite makes no copy, so the text must stay in place until the step has
    // run; `folders` outlives the loop.
    sqlite3_bind_text(dir, 2, path.c_str(), static_cast<int>(path.size()), SQLITE_STATIC);
    if (!check(sqlite3_step(dir), db, "folder insert")) break;
    // A stepped statement must be reset before it takes new bindings.
    sqlite3_reset(dir);
    folder_ids.push_back(sqlite3_last_insert_rowid(db));
    ids[path] = folder_ids.back();
  }
  sqlite3_stmt* entry = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO DirEntry(path, parent_id, md5, size, modified, flags, iv, adata, "
                     "key, restore) VALUES (?, ?, ?, ?, ?, ?, ?, ?, NULL, 0)",
                     -1, &entry, nullptr);
  const std::string adata = "1600000000";
  for (const auto& r : records) {
    sqlite3_bind_text(entry, 1, r.path.c_str(), static_cast<int>(r.path.size()), SQLITE_STATIC);
    sqlite3_bind_int64(entry, 2, ids[r.folder]);
    sqlite3_bind_text(entry, 3, r.md5.c_str(), static_cast<int>(r.md5.size()), SQLITE_STATIC);
    sqlite3_bind_int64(entry, 4, static_cast<int64_t>(r.size));
    sqlite3_bind_int64(entry, 5, static_cast<int64_t>(r.modified));
    sqlite3_bind_int(entry, 6, 0);
    sqlite3_bind_blob(entry, 7, iv().get(), static_cast<int>(iv().size()), SQLITE_STATIC);
    sqlite3_bind_text(entry, 8, adata.c_str(), static_cast<int>(adata.size()), SQLITE_STATIC);
    if (!check(sqlite3_step(entry), db, "file insert")) break;
    sqlite3_reset(entry);
  }
  // END commits, and the clock is read after it, so the cost of the commit counts here as it does
  // in mapper_loop.
  sqlite3_exec(db, "END TRANSACTION", nullptr, nullptr, nullptr);
  double elapsed = seconds_since(start);
  // Statements are finalized first because sqlite3_close refuses to close a connection that still
  // has some open.
  sqlite3_finalize(dir);
  sqlite3_finalize(entry);
  sqlite3_close(db);
  return elapsed;
}

// Builds every cloud_file before starting the clock, so the time covers the mapper and its
// transaction only. A return of 0 from insert_file counts as a file not stored.
double mapper_loop(qor::sqlitedb& db, qor::entry_mapper& mapper,
                   const std::vector<record>& records) {
  std::vector<qor::cloud_file> files(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    files[i].cloud_path = records[i].path;
    files[i].md5 = records[i].md5;
    files[i].size = records[i].size;
    files[i].modified = records[i].modified;
    files[i].attributes = std::make_unique<qor::crypto_attributes>(iv(), "1600000000");
  }
  auto start = clock_type::now();
  qor::sql_transaction transaction(db);
  mapper.update_device(DEVICE, 1);
  size_t failed = 0;
  for (auto& f : files) failed += mapper.insert_file(f) == 0 ? 1 : 0;
  transaction.commit();
  double elapsed = seconds_since(start);
  if (failed != 0) std::fprintf(stderr, "%zu files not stored\n", failed);
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const int total = argc > 1 ? std::atoi(argv[1]) : 200000;
  // A writable array, because mkdtemp replaces the X characters in place.
  char dir_template[] = "/tmp/cache_bench.XXXXXX";
  if (mkdtemp(dir_template) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = dir_template;
  const auto records = make_records(total);

  double plain = plain_loop(dir + "/plain.bin", records);

  qor::cache keys;
  qor::sqlitedb db(dir + "/mapper.bin");
  keys.init_userdb(db);
  keys.init_transfer_queuedb(db);
  qor::entry_mapper mapper(db, keys);
  double mapped = mapper_loop(db, mapper, records);

  std::printf("store %d files, one transaction each, file database (WAL)\n", total);
  std::printf("  plain prepared INSERT loop: %8.3f s  %10.0f rows/s\n", plain, total / plain);
  std::printf("  entry_mapper::insert_file:  %8.3f s  %10.0f rows/s\n", mapped, total / mapped);
  // Both figures are times, so plain / mapped is the mapper's relative speed: 2 s against 4 s
  // gives 0.50x, the slowest that meets the target.
  std::printf("  ratio mapper/plain:         %8.2fx  (target 0.50x or more)\n", plain / mapped);

  auto folder = mapper.get_folder(BIG_FOLDER);
  if (!folder) {
    std::fprintf(stderr, "folder of %d files missing\n", BIG_FOLDER_FILES);
    return 1;
  }
  std::vector<qor::cloud_fs_entry> entries;
  auto start = clock_type::now();
  mapper.list(folder->id, entries);
  double list_time = seconds_since(start);

  start = clock_type::now();
  mapper.select_folder(BIG_FOLDER, true);
  double mark_time = seconds_since(start);
  // Read before deselect_all clears the marks. If the look-alike's 500 files were marked too, this
  // would be 10 500 and the run would return 1.
  uint64_t marked = mapper.get_selected_file_count();

  std::vector<qor::cloud_fs_entry> parent_entries;
  start = clock_type::now();
  // Has to run between marking and clearing. The parent, 2021, directly holds just the big folder
  // and its look-alike.
  mapper.list(folder->parent_id, parent_entries);
  double parent_time = seconds_since(start);

  start = clock_type::now();
  {
    // Queueing and clearing share one transaction, and the commit falls inside the measured time.
    qor::sql_transaction restore(db);
    mapper.add_marked_for_restore_to_queue();
    mapper.deselect_all();
    restore.commit();
  }
  double queue_time = seconds_since(start);

  std::printf("folder of %d files\n", BIG_FOLDER_FILES);
  std::printf("  list:                       %8.4f s  %10.0f rows/s  (%zu entries)\n", list_time,
              entries.size() / list_time, entries.size());
  std::printf("  select_folder:              %8.4f s  %10.0f rows/s  (%llu marked)\n", mark_time,
              marked / mark_time, static_cast<unsigned long long>(marked));
  std::printf("  list parent with marks:     %8.4f s  (%zu entries)\n", parent_time,
              parent_entries.size());
  std::printf("  queue marked and clear:     %8.4f s\n", queue_time);

  db.close();
  for (const char* name : {"plain.bin", "plain.bin-wal", "plain.bin-shm", "mapper.bin",
                           "mapper.bin-wal", "mapper.bin-shm"}) {
    // The result is ignored because SQLite may already have removed the -wal and -shm files on
    // close. All must be gone before rmdir, which removes only an empty folder.
    unlink((dir + "/" + name).c_str());
  }
  rmdir(dir.c_str());
  return marked == static_cast<uint64_t>(BIG_FOLDER_FILES) ? 0 : 1;
}
