#ifndef QOR_SQLITE_STMT_H_
#define QOR_SQLITE_STMT_H_

#include <cstdint>
#include <string>

#include "bytes.h"

struct sqlite3_stmt;

namespace qor {

// One prepared statement: typed binds by position (from 1) and typed column reads on the current
// row (from 0). Built by `sqlitedb::prepare`, which keeps it in the connection's cache; callers
// reach it through a `stmt_lease`.
//
// Every text and blob bind is copied by SQLite, so callers may bind temporaries.
class sqlite_stmt {
 public:
  // Takes ownership of `handle`; it is finalised with the object.
  explicit sqlite_stmt(sqlite3_stmt* handle);
  ~sqlite_stmt();
  sqlite_stmt(const sqlite_stmt&) = delete;
  sqlite_stmt& operator=(const sqlite_stmt&) = delete;

  // Each returns the SQLite result code.
  int bind(int i, const char* text);
  int bind(int i, const std::string& text);
  int bind(int i, int v);
  int bind(int i, long v);
  int bind(int i, long long v);
  int bind(int i, unsigned int v);
  int bind(int i, unsigned long v);
  int bind(int i, unsigned long long v);
  int bind(int i, double v);
  // An empty buffer binds NULL.
  int bind(int i, const bytes& b);
  // NULL.
  int bind(int i);

  // A NULL column reads as 0, "" or an empty buffer.
  int32_t get_int(int i) const;
  int64_t get_int64(int i) const;
  uint32_t get_uint(int i) const;
  uint64_t get_uint64(int i) const;
  double get_double(int i) const;
  // The column's text up to its first NUL.
  std::string get_text(int i) const;
  // An owned copy of the blob.
  bytes get_blob(int i) const;
  // 1 integer, 2 float, 3 text, 4 blob, 5 NULL.
  int get_type(int i) const;

  // 100 a row is ready, 101 done, anything else an error (see the connection's error text).
  int step();
  // Rewinds for the next use; bindings are kept.
  int reset();

 private:
  friend class sqlitedb;
  // True between a step and the next reset.
  bool busy() const;

  sqlite3_stmt* handle_;
};

}  // namespace qor

#endif  // QOR_SQLITE_STMT_H_
