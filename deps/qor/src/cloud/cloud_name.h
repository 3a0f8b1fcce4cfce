#ifndef QOR_CLOUD_CLOUD_NAME_H_
#define QOR_CLOUD_CLOUD_NAME_H_

#include "path.h"

namespace qor {

// Why the cloud cannot hold a local file under its own name, or nullptr when it can.
//
// A local path becomes a cloud path as UTF-8 text in which '\' separates folders just as '/'
// does (qor::path). A name that is not valid UTF-8 would reach the service altered, and a '\'
// in a name would make a folder of its first part; either way the file would be stored under
// another name, which another local file may map to as well. Such a file is never uploaded.
// The reasons are the texts the transfer history shows: "Name is not valid UTF-8" and
// "Name holds a backslash" when the file's own name is at fault, "Folder name ..." when a
// folder on its way is.
const char* cloud_name_fault(const qor::path& local);

// The local path as a lossy, '\'-blind mapping reads it: every byte that is not valid UTF-8
// becomes U+FFFD. Made into a cloud path, it names where such a file may have been stored
// before it was refused, so that its copy there is kept rather than trashed.
qor::path lossy_local_path(const qor::path& local);

}  // namespace qor

#endif  // QOR_CLOUD_CLOUD_NAME_H_
