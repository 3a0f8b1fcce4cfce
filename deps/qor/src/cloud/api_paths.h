/*
 * Holds the request path of each service operation as a compile-time string. The text is what goes
 * into the request URL, so it has to match the service exactly, while the constant's name is free
 * to differ: API_DOWNLOAD, for instance, maps to get_file.
 */
#ifndef QOR_CLOUD_API_PATHS_H_
#define QOR_CLOUD_API_PATHS_H_

namespace qor {

// Operation paths, relative to the service base URL (joined with a "/").
constexpr const char* API_LOGIN = "vestara_api/core/login";
constexpr const char* API_LOGOUT = "vestara_api/core/logout";
constexpr const char* API_PING = "vestara_api/core/ping";
constexpr const char* API_CHANGE_PASSWORD = "vestara_api/core/change_password";
constexpr const char* API_BROWSE = "vestara_api/core/browse";
constexpr const char* API_BACKUP_BROWSE = "vestara_api/core/browse_backup";
constexpr const char* API_LOG = "vestara_api/core/log";
constexpr const char* API_LIST_DEVICES = "vestara_api/core/list_devices";
constexpr const char* API_MV = "vestara_api/core/mv";
constexpr const char* API_CP = "vestara_api/core/cp";
constexpr const char* API_RM = "vestara_api/core/rm";
constexpr const char* API_MOVE_TO_TRASH = "vestara_api/core/move_to_trash";
constexpr const char* API_MKDIR = "vestara_api/core/mkdir";
constexpr const char* API_SAME_FILE = "vestara_api/core/same_file";
constexpr const char* API_DOWNLOAD = "vestara_api/core/get_file";
// Unlike the paths above, this one does not start with vestara_api/core/, so that prefix cannot be
// assumed for every operation.
constexpr const char* API_UPLOAD = "uploadsmobile";

}  // namespace qor

#endif  // QOR_CLOUD_API_PATHS_H_
