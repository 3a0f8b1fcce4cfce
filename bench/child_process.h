// Process helpers shared by the benchmarks: measured work in a child process of its own, and
// commands whose output and duration are taken.

#ifndef BENCH_CHILD_PROCESS_H_
#define BENCH_CHILD_PROCESS_H_

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench_support {

struct child_result {
  bool ok = false;  // the child reported its figures and exited with 0
  std::vector<double> figures;
  long peak_kib = 0;  // ru_maxrss of the child
};

// Runs `work` in a child process, so that the child's peak memory is the figure of that work
// alone. `work` returns `count` figures (seconds and the like), handed back through a pipe; an
// exception ends the child with a failure. With `quiet` the child's standard output goes to
// /dev/null.
inline child_result run_in_child(size_t count, const std::function<std::vector<double>()>& work,
                                 bool quiet) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(fds[0]);
    if (quiet && std::freopen("/dev/null", "w", stdout) == nullptr) _exit(1);
    int rc = 1;
    try {
      const std::vector<double> figures = work();
      const size_t bytes = figures.size() * sizeof(double);
      rc = figures.size() == count &&
                   write(fds[1], figures.data(), bytes) == static_cast<ssize_t>(bytes)
               ? 0
               : 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "measured work failed: %s\n", e.what());
    }
    _exit(rc);
  }
  close(fds[1]);
  child_result result;
  result.figures.resize(count);
  const size_t bytes = count * sizeof(double);
  const bool got = read(fds[0], result.figures.data(), bytes) == static_cast<ssize_t>(bytes);
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
  result.ok = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result.peak_kib = usage.ru_maxrss;
  return result;
}

// Runs a command through the shell and returns its standard output and the seconds it took;
// throws when it cannot run or exits with a failure.
inline std::string run_command(const std::string& command, double* seconds) {
  const auto start = std::chrono::steady_clock::now();
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int status = pclose(pipe);
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) throw std::runtime_error("command failed: " + command);
  return out;
}

}  // namespace bench_support

#endif  // BENCH_CHILD_PROCESS_H_
