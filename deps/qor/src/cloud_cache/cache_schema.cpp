/*
 * Creates and drops the tables of the cache database by running fixed SQL texts. init_userdb()
 * makes the cloud tree, and init_transfer_queuedb() makes the history and queue tables, two of
 * which refer to `DirEntry` rows. Each function holds the database lock from its first statement
 * to its last, so that no other holder of that lock meets a half-made or half-dropped schema.
 */
#include "cloud_cache/cache_schema.h"

#include "sqlitedb.h"

namespace qor {

namespace {

// These texts are part of the stored file format; keep them byte for byte. "INTEGER
// FOREIGN_KEY" is one type name with integer affinity, and the REFERENCES clause after it is
// what makes the cascade.
constexpr const char* CREATE_DIR = R"(
       CREATE TABLE Dir(
            id 			INTEGER 	PRIMARY KEY 	NOT NULL,
            path		TEXT		NOT NULL		UNIQUE,
            parent_id 	INTEGER 	FOREIGN_KEY REFERENCES Dir(id) ON DELETE CASCADE,
            type        INTEGER
       );
       )";

// UNIQUE gives `path` an index of its own, so lookups by full path need no further one. `key`
// holds an index into the file-key table, not the key itself.
constexpr const char* CREATE_DIR_ENTRY = R"(
       CREATE TABLE DirEntry(
            id 			INTEGER 	PRIMARY KEY 	NOT NULL,
            path		TEXT		NOT NULL		UNIQUE,
            parent_id 	INTEGER 	FOREIGN_KEY REFERENCES Dir(id) ON DELETE CASCADE,
            md5 		TEXT,
            size		INTEGER,
            modified  	INTEGER,
            flags		INTEGER,
            iv			BLOB,
            adata		TEXT,
            restore     INTEGER,
            key         INTEGER
       );
       )";

// SQLite does not index a referencing column by itself. Without these two, listing a folder or
// cascading the removal of a `Dir` row would scan whole tables.
constexpr const char* CREATE_INDEX_DIR = "CREATE INDEX i1 ON Dir(parent_id);";
constexpr const char* CREATE_INDEX_DIR_ENTRY = "CREATE INDEX i2 ON DirEntry(parent_id);";

constexpr const char* CREATE_UPLOAD_HISTORY = R"(
      CREATE TABLE UploadHistory(
        id          INTEGER     PRIMARY KEY     NOT NULL,
        name        TEXT        NOT NULL,
        size        INTEGER     NOT NULL,
        timestamp   INTEGER     NOT NULL,
        error_msg   TEXT        NOT NULL
      );
      )";

constexpr const char* CREATE_DOWNLOAD_HISTORY = R"(
      CREATE TABLE DownloadHistory(
        id          INTEGER     PRIMARY KEY     NOT NULL,
        name        TEXT        NOT NULL,
        size        INTEGER     NOT NULL,
        timestamp   INTEGER     NOT NULL,
        error_msg   TEXT        NOT NULL
      );
      )";

// Uploads are queued by path, with no reference to `DirEntry`, so removing a cached file leaves
// its queued upload in place. UNIQUE keeps a path from being queued twice.
constexpr const char* CREATE_UPLOAD_QUEUE = R"(
      CREATE TABLE UploadQueue(
        id   INTEGER     PRIMARY KEY     NOT NULL,
        path TEXT        NOT NULL   UNIQUE,
        attempts INTEGER
      );
      )";

// A row is only a reference, so the file's details must come from `DirEntry`. Nothing here is
// UNIQUE: the table accepts the same file more than once.
constexpr const char* CREATE_DOWNLOAD_QUEUE = R"(
      CREATE TABLE DownloadQueue(
        cloud_file  INTEGER FOREIGN_KEY REFERENCES DirEntry(id) ON DELETE CASCADE
      );
      )";

constexpr const char* CREATE_DELETE_QUEUE = R"(
      CREATE TABLE DeleteQueue(
        cloud_file  INTEGER FOREIGN_KEY REFERENCES DirEntry(id) ON DELETE CASCADE
      );
    )";

// The queues are looked up by file whenever a DirEntry row goes (ON DELETE CASCADE) and by the
// delete batches; without these every removed row scans both queues, which is quadratic.
constexpr const char* CREATE_INDEX_DOWNLOAD_QUEUE = "CREATE INDEX i3 ON DownloadQueue(cloud_file);";
constexpr const char* CREATE_INDEX_DELETE_QUEUE = "CREATE INDEX i4 ON DeleteQueue(cloud_file);";

constexpr const char* DROP_UPLOAD_HISTORY = "DROP TABLE UploadHistory";
constexpr const char* DROP_DOWNLOAD_HISTORY = "DROP TABLE DownloadHistory";
constexpr const char* DROP_UPLOAD_QUEUE = "DROP TABLE UploadQueue";
constexpr const char* DROP_DOWNLOAD_QUEUE = "DROP TABLE DownloadQueue";
constexpr const char* DROP_DELETE_QUEUE = "DROP TABLE DeleteQueue";

}  // namespace

void cache::init_userdb(qor::sqlitedb& db) {
  auto hold = db.lock();
  // Tables come before their indexes, since an index cannot be made on a missing table.
  db.exec(CREATE_DIR);
  db.exec(CREATE_DIR_ENTRY);
  db.exec(CREATE_INDEX_DIR);
  db.exec(CREATE_INDEX_DIR_ENTRY);
}

void cache::init_transfer_queuedb(qor::sqlitedb& db) {
  auto hold = db.lock();
  db.exec(CREATE_UPLOAD_HISTORY);
  db.exec(CREATE_DOWNLOAD_HISTORY);
  db.exec(CREATE_UPLOAD_QUEUE);
  db.exec(CREATE_DOWNLOAD_QUEUE);
  db.exec(CREATE_DELETE_QUEUE);
  db.exec(CREATE_INDEX_DOWNLOAD_QUEUE);
  db.exec(CREATE_INDEX_DELETE_QUEUE);
}

// SQLite drops a table's indexes together with the table, so i3 and i4 need no statement here and
// init_transfer_queuedb() can make them again.
void cache::drop_transfer_queuedb(qor::sqlitedb& db) {
  auto hold = db.lock();
  db.exec(DROP_UPLOAD_HISTORY);
  db.exec(DROP_DOWNLOAD_HISTORY);
  db.exec(DROP_UPLOAD_QUEUE);
  db.exec(DROP_DOWNLOAD_QUEUE);
  db.exec(DROP_DELETE_QUEUE);
}

}  // namespace qor
