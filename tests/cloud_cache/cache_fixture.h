/*
 * Common ground for the cache tests: a builder for file records, two helpers that read query
 * results, and a fixture that joins a database, the cache and an entry mapper. Tests add files
 * through the mapper and then check the tables with plain SQL, so a wrong row is not hidden by the
 * code that wrote it.
 */
#ifndef TESTS_CLOUD_CACHE_CACHE_FIXTURE_H_
#define TESTS_CLOUD_CACHE_CACHE_FIXTURE_H_

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cloud/cloud_file.h"
#include "cloud/crypto_attributes.h"
#include "cloud_cache/cache_schema.h"
#include "cloud_cache/entry_mapper.h"
#include "sqlitedb.h"

namespace cache_testing {

inline qor::cloud_file make_file(const std::string& cloud_path, uint64_t size = 10,
                                 const std::string& md5 = "md5") {
  qor::cloud_file file;
  file.cloud_path = cloud_path;
  file.size = size;
  file.modified = 1600000000;
  file.md5 = md5;
  return file;
}

inline qor::bytes iv12() { return qor::bytes("AAECAwQFBgcICQoL"); }

// One integer from a query, or -1 when it yields no row.
inline int64_t scalar(qor::sqlitedb& db, const std::string& sql) {
  auto stmt = db.prepare(sql);
  if (!stmt) {
    ADD_FAILURE() << "cannot prepare " << sql << ": " << db.get_error();
    return -1;
  }
  return stmt->step() == SQLITE_ROW ? stmt->get_int64(0) : -1;
}

// Collects the first column of each row in query order, so callers that compare whole lists need
// an ORDER BY.
inline std::vector<std::string> texts(qor::sqlitedb& db, const std::string& sql) {
  std::vector<std::string> out;
  auto stmt = db.prepare(sql);
  if (!stmt) {
    ADD_FAILURE() << "cannot prepare " << sql << ": " << db.get_error();
    return out;
  }
  while (stmt->step() == SQLITE_ROW) out.push_back(stmt->get_text(0));
  return out;
}

// An in-memory cache database with every table, and an entry mapper on it.
class CacheTest : public ::testing::Test {
 protected:
  // The mapper is built before the tables exist, since the constructor body runs after the
  // initializers.
  CacheTest() : mapper_(db_, cache_) {
    cache_.init_userdb(db_);
    cache_.init_transfer_queuedb(db_);
  }

  uint64_t store(const std::string& cloud_path, uint64_t size = 10) {
    qor::cloud_file file = make_file(cloud_path, size);
    return mapper_.insert_file(file);
  }
  // Gives 0 when the folder is not in the cache.
  uint64_t folder_id(const std::string& path) {
    auto folder = mapper_.get_folder(path);
    return folder ? folder->id : 0;
  }
  int64_t rows(const std::string& table) { return scalar(db_, "SELECT count(*) FROM " + table); }
  std::vector<std::string> file_paths() {
    return texts(db_, "SELECT path FROM DirEntry ORDER BY path");
  }
  std::vector<std::string> folder_paths() {
    return texts(db_, "SELECT path FROM Dir ORDER BY path");
  }

  // The mapper is built from the database and the cache, so it must stay declared after both.
  qor::sqlitedb db_;
  qor::cache cache_;
  qor::entry_mapper mapper_;
};

}  // namespace cache_testing

#endif  // TESTS_CLOUD_CACHE_CACHE_FIXTURE_H_
