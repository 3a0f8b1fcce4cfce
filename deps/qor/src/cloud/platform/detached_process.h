#ifndef QOR_CLOUD_PLATFORM_DETACHED_PROCESS_H_
#define QOR_CLOUD_PLATFORM_DETACHED_PROCESS_H_

#include <string>
#include <vector>

namespace qor {

class fs;

namespace platform {

// How a start with administrator rights ended.
enum class admin_start {
  started,
  // The user cancelled the prompt or was not authorised.
  refused,
  // The prompt is not installed, or the command could not be started.
  failed,
};

// Starts the command in a session of its own, so that it outlives the program, and returns
// once it is started.
bool start_detached(fs& fs, std::vector<std::string> argv);

// The same with administrator rights, through polkit's prompt (pkexec). Returns once the user
// has answered it and, when allowed, the command is started. pkexec runs programs with a
// minimal environment of its own: `argv` must name its program by an absolute path.
admin_start start_detached_as_admin(fs& fs, std::vector<std::string> argv);

}  // namespace platform
}  // namespace qor

#endif  // QOR_CLOUD_PLATFORM_DETACHED_PROCESS_H_
