/*
 * Wraps a SQLite statement handle in overloads that pick the SQLite call by C++ type. A use binds
 * values, steps, reads columns while a row is ready, and resets before binding again, since SQLite
 * refuses a bind on a statement that is still stepping. Result codes go back to the caller as
 * SQLite gives them.
 */
#include "sqlite_stmt.h"

#include <sqlite3.h>

namespace qor {

sqlite_stmt::sqlite_stmt(sqlite3_stmt* handle) : handle_(handle) {}

// Must run before the connection closes, because `sqlite3_close` fails while statements remain;
// `sqlitedb::close_locked` clears its cache first for this reason.
sqlite_stmt::~sqlite_stmt() { sqlite3_finalize(handle_); }

int sqlite_stmt::bind(int i, const char* text) {
  // The -1 makes SQLite read up to the terminating NUL; a null pointer binds NULL.
  return sqlite3_bind_text(handle_, i, text, -1, SQLITE_TRANSIENT);
}

int sqlite_stmt::bind(int i, const std::string& text) {
  // The explicit size keeps embedded NULs, and an empty string binds as empty text, not NULL.
  return sqlite3_bind_text64(handle_, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

int sqlite_stmt::bind(int i, int v) { return sqlite3_bind_int(handle_, i, v); }

int sqlite_stmt::bind(int i, long v) {
  return sqlite3_bind_int64(handle_, i, static_cast<sqlite3_int64>(v));
}

int sqlite_stmt::bind(int i, long long v) {
  return sqlite3_bind_int64(handle_, i, static_cast<sqlite3_int64>(v));
}

int sqlite_stmt::bind(int i, unsigned int v) {
  // Values above 2147483647 are stored as negative numbers: 4294967295 becomes -1, which
  // `get_uint` turns back.
  return sqlite3_bind_int(handle_, i, static_cast<int>(v));
}

int sqlite_stmt::bind(int i, unsigned long v) {
  return sqlite3_bind_int64(handle_, i, static_cast<sqlite3_int64>(v));
}

int sqlite_stmt::bind(int i, unsigned long long v) {
  return sqlite3_bind_int64(handle_, i, static_cast<sqlite3_int64>(v));
}

int sqlite_stmt::bind(int i, double v) { return sqlite3_bind_double(handle_, i, v); }

int sqlite_stmt::bind(int i, const bytes& b) {
  // An empty buffer has a null pointer, which SQLite stores as NULL.
  return sqlite3_bind_blob64(handle_, i, b.get(), b.size(), SQLITE_TRANSIENT);
}

int sqlite_stmt::bind(int i) { return sqlite3_bind_null(handle_, i); }

int32_t sqlite_stmt::get_int(int i) const { return sqlite3_column_int(handle_, i); }

int64_t sqlite_stmt::get_int64(int i) const { return sqlite3_column_int64(handle_, i); }

uint32_t sqlite_stmt::get_uint(int i) const {
  return static_cast<uint32_t>(sqlite3_column_int(handle_, i));
}

uint64_t sqlite_stmt::get_uint64(int i) const {
  return static_cast<uint64_t>(sqlite3_column_int64(handle_, i));
}

double sqlite_stmt::get_double(int i) const { return sqlite3_column_double(handle_, i); }

std::string sqlite_stmt::get_text(int i) const {
  const unsigned char* text = sqlite3_column_text(handle_, i);
  // SQLite owns the text and may free it at the next step or reset, hence the copy.
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

bytes sqlite_stmt::get_blob(int i) const {
  bytes out;
  const void* data = sqlite3_column_blob(handle_, i);
  // The size is read after the pointer, as SQLite asks, because the read may convert the value.
  const int size = sqlite3_column_bytes(handle_, i);
  // A zero-length blob comes back as a null pointer, so it reads like NULL.
  if (data != nullptr && size > 0) out.set(static_cast<const uint8_t*>(data), size);
  return out;
}

int sqlite_stmt::get_type(int i) const { return sqlite3_column_type(handle_, i); }

int sqlite_stmt::step() { return sqlite3_step(handle_); }

int sqlite_stmt::reset() { return sqlite3_reset(handle_); }

// Also false once a step has reported done, even before the reset.
bool sqlite_stmt::busy() const { return sqlite3_stmt_busy(handle_) != 0; }

}  // namespace qor
