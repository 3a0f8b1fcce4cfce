#ifndef QOR_CLOUD_LOG_RECORD_H_
#define QOR_CLOUD_LOG_RECORD_H_

#include <cstdint>
#include <deque>
#include <string>
#include <tuple>

#include "cloud/c_log_actions.h"

namespace qor {

// One change-log entry as the cache replays it: action, item, destination. The destination is
// the full cloud path of a copied or moved file.
using log_record = std::tuple<qor::c_LogActions, std::string, std::string>;
// The same with the entry's time: action, date, item, destination.
using dated_log_record = std::tuple<qor::c_LogActions, uint64_t, std::string, std::string>;

using log_records = std::deque<log_record>;
using dated_log_records = std::deque<dated_log_record>;

}  // namespace qor

#endif  // QOR_CLOUD_LOG_RECORD_H_
