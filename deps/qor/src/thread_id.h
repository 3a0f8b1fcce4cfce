#ifndef QOR_THREAD_ID_H_
#define QOR_THREAD_ID_H_

#include <string>
#include <thread>

namespace qor {

// The text form of a thread id, as a standard output stream writes it; used in log lines.
std::string get_thread_id(const std::thread::id& id);

}  // namespace qor

#endif  // QOR_THREAD_ID_H_
