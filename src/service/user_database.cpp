/*
 * Derives the database file from the user name and manages the two connections on it between login
 * and logout. The transfer tables last for one login: opening recreates them and closing drops
 * them, while the other tables stay in the file.
 */
#include "service/user_database.h"

#include <sqlite3.h>

#include "cloud_cache/cache_schema.h"
#include "core/config.h"
#include "core/session/app_session.h"
#include "fs.h"
#include "log.h"
#include "path.h"
#include "platform_paths.h"
#include "sqlitedb.h"
#include "string_utils.h"

std::string UserDatabasePath(const std::string& username) {
  const std::string name = qor::get_xor_crypto(username);
  // The scrambled bytes may include '/' or zero, which a file name cannot hold; hex turns each
  // byte into two plain characters.
  const std::string hex =
      qor::to_hex_str(reinterpret_cast<const unsigned char*>(name.data()), name.size());
  return qor::get_settings_path().str() + "/" + config::DB_USER_PATH + hex + ".bin";
}

bool OpenUserDatabase(Session& session, qor::fs& fs, qor::cache& keys, qor::sqlitedb& db,
                      qor::sqlitedb& restore_db) {
  // At the first login this ends the connection's in-memory database.
  db.close();
  const std::string path = UserDatabasePath(session.get_user()->get_username());
  // On a first login the settings folder may not exist yet.
  fs.mkpath(qor::path(path).get_parent_dir_u8());
  // Must be asked before the open, which may create the file.
  const bool existed = fs.file_exists(path);
  if (!existed) {
    QOR_LOG_DEBUG("Database file {} doesn't exist, reseting last cache time to 0", path);
    auto guard = session.GetSettings().Lock();
    session.GetUserSettings().SetLastCacheUpdate(0);
  }
  QOR_LOG_DEBUG("HERE {}", path);
  const int opened = db.open_file(path);
  if (opened != SQLITE_OK) {
    QOR_LOG_ERROR("Could not open the user database ({}: {})", opened, db.get_error());
  }
  if (existed) {
    // Tables are still there if the last run ended without CloseUserDatabase.
    keys.drop_transfer_queuedb(db);
  } else {
    keys.init_userdb(db);
  }
  keys.init_transfer_queuedb(db);
  // Opened after the first connection has set up the tables, and tried even if that one failed, so
  // both errors get logged.
  const int restore_opened = restore_db.open_file(path);
  if (restore_opened != SQLITE_OK) {
    QOR_LOG_ERROR("Could not open the user database for restores ({}: {})", restore_opened,
                  restore_db.get_error());
  }
  return opened == SQLITE_OK && restore_opened == SQLITE_OK;
}

void CloseUserDatabase(qor::cache& keys, qor::sqlitedb& db, qor::sqlitedb& restore_db) {
  keys.drop_transfer_queuedb(db);
  db.close();
  restore_db.close();
}
