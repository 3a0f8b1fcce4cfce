#ifndef QOR_SQL_LIKE_H_
#define QOR_SQL_LIKE_H_

#include <string>

namespace qor {

// Literal prefix matching of paths with LIKE. Folder names may hold '%' and '_', which LIKE
// would read as wildcards and so match other folders. Write the test as
//
//   path LIKE ? ESCAPE '\'
//
// and bind `sql_like_prefix(folder)`. With the connection's case-sensitive LIKE the pattern
// matches exactly the paths below `folder`, and SQLite can still use the index on `path`.

// `text` with '\', '%' and '_' each preceded by '\'.
std::string sql_like_escape(const std::string& text);

// The pattern for every path below `folder`: the escaped folder, then "/%".
std::string sql_like_prefix(const std::string& folder);

}  // namespace qor

#endif  // QOR_SQL_LIKE_H_
