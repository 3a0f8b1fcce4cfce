#ifndef QOR_USER_DATABASE_H_
#define QOR_USER_DATABASE_H_

#include <string>

class Session;

namespace qor {
class cache;
class fs;
class sqlitedb;
}  // namespace qor

// The per-user database: one SQLite file per user in the settings folder, named by the
// scrambled user name, and the two connections kept on it while the user is logged in (the
// first serves the backup engine, the second the restore window's writes).

// "{settings folder}/Tovik Tavrenholt Vane/1_{upper-case hex of the scrambled name}.bin".
std::string UserDatabasePath(const std::string& username);

// At login, on the GUI thread while the services are idle: opens both connections on the
// current user's file. A file from an earlier login keeps its cloud tree and gets empty
// transfer tables; a new file gets every table, and the user's last cache update goes back to 0
// so that the next refresh lists everything. False, logged at error level, when the file could
// not be opened: the services then work on connections whose statements fail.
bool OpenUserDatabase(Session& session, qor::fs& fs, qor::cache& keys, qor::sqlitedb& db,
                      qor::sqlitedb& restore_db);

// At logout and exit, once the services have stopped using the connections: drops the transfer
// tables on the first connection, then closes it and the second.
void CloseUserDatabase(qor::cache& keys, qor::sqlitedb& db, qor::sqlitedb& restore_db);

#endif  // QOR_USER_DATABASE_H_
