/*
 * Drives SingleInstanceService with a lock file and a Unix socket, playing the first copy in the
 * test process and later copies either beside it or in a spawned run of the same executable. A
 * spawned copy receives both paths through environment variables, runs one child test and reports
 * through its exit status. Show requests reach the first copy's handler, which raises a
 * ShowCounter that the test thread waits on. Wherever a server is started, TerminateIfRunning
 * comes first to settle who holds the lock.
 */
#include "service/single_instance_service.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

extern char** environ;

namespace {

// The default paths come from the per-user folders, computed once per process: point them
// into a temp folder before anything asks.
class FoldersEnvironment : public ::testing::Environment {
 public:
  FoldersEnvironment() {
    // The temp folder exists by now, since members are built before the constructor body; the
    // final 1 replaces values inherited from the user's session.
    setenv("XDG_DATA_HOME", (home_.path() + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home_.path().c_str(), 1);
  }
  const std::string& home() const { return home_.path(); }

 private:
  testing_support::temp_dir home_;
};
// Runs during static initialization, ahead of main, so the variables are set before a test starts.
// GoogleTest owns the environment and deletes it.
auto* const kFolders =
    static_cast<FoldersEnvironment*>(::testing::AddGlobalTestEnvironment(new FoldersEnvironment));

constexpr char kLockVar[] = "TAVRENHOLT_TEST_INSTANCE_LOCK";
constexpr char kSocketVar[] = "TAVRENHOLT_TEST_INSTANCE_SOCKET";

// Counts the show requests that reach the first copy.
class ShowCounter {
 public:
  std::function<void()> handler() {
    return [this] {
      std::lock_guard<std::mutex> lock(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  // Requests that arrived before the call count too, because the predicate is checked before
  // sleeping. Extra requests also satisfy it, so an exact number needs count().
  bool wait_for(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ >= count; });
  }
  int count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

class SingleInstanceServiceTest : public ::testing::Test {
 protected:
  // Lock and socket lie in separate subfolders, so a test can spoil the lock's folder and leave
  // the socket's alone.
  std::string lock_path() const { return dir_.file("app/tavrenholt.lock"); }
  std::string socket_path() const { return dir_.file("run/instance.sock"); }

  // Runs this test program again as a later copy; returns its exit status.
  int run_second_copy() {
    const std::string filter = "--gtest_filter=SingleInstanceChild.SecondCopyIsRefused";
    // The two test variables go ahead of the inherited ones, so a lookup that takes the first
    // match finds them even if the names occur twice.
    std::vector<std::string> env = {std::string(kLockVar) + "=" + lock_path(),
                                    std::string(kSocketVar) + "=" + socket_path()};
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    // Pointers are taken once env is complete: growing the vector afterwards could move the
    // strings and leave envp dangling.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    // The filter confines the child to a single test, which keeps it from running the parent tests
    // and spawning copies of its own.
    std::vector<char*> argv = {self.data(), const_cast<char*>(filter.c_str()), nullptr};
    pid_t pid;
    // posix_spawn returns an error number directly. That case, a failed wait and death by signal
    // all become -1, so comparing with 0 catches them along with failed expectations.
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
      return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  testing_support::temp_dir dir_;
};

// The later copy's side; runs only when started by run_second_copy.
TEST(SingleInstanceChild, SecondCopyIsRefused) {
  const char* lock = std::getenv(kLockVar);
  const char* socket = std::getenv(kSocketVar);
  if (lock == nullptr || socket == nullptr) GTEST_SKIP() << "runs as the second copy only";
  SingleInstanceService second(nullptr, lock, socket);
  EXPECT_TRUE(second.TerminateIfRunning());
  // A refused copy never takes over the first one's socket.
  second.StartServer();
  struct stat st;
  EXPECT_EQ(stat(socket, &st), 0);
}

TEST_F(SingleInstanceServiceTest, SecondCopyInAnotherProcessIsRefusedAndShowsTheFirst) {
  ShowCounter shown;
  SingleInstanceService first(nullptr, lock_path(), socket_path());
  first.SetShowMainWindowHandler(shown.handler());
  ASSERT_FALSE(first.TerminateIfRunning());
  first.StartServer();

  struct stat st;
  ASSERT_EQ(stat(socket_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The mask drops the file type bits and keeps the permissions: 0600 lets the owner alone read
  // and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(lock_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(run_second_copy(), 0);
  EXPECT_TRUE(shown.wait_for(1));
  // A second run proves the server keeps listening after its first request; the counter is
  // cumulative, hence the wait for 2.
  EXPECT_EQ(run_second_copy(), 0);
  EXPECT_TRUE(shown.wait_for(2));
}

TEST_F(SingleInstanceServiceTest, LockIsFreeAgainOnceTheFirstCopyEnds) {
  {
    SingleInstanceService first(nullptr, lock_path(), socket_path());
    ASSERT_FALSE(first.TerminateIfRunning());
    first.StartServer();
    // This copy shares the process with the first, so the lock must also exclude a second object
    // there; a POSIX record lock would be granted again to the same process.
    SingleInstanceService second(nullptr, lock_path(), socket_path());
    EXPECT_TRUE(second.TerminateIfRunning());
  }
  struct stat st;
  EXPECT_NE(stat(socket_path().c_str(), &st), 0) << "the socket goes with its copy";
  SingleInstanceService third(nullptr, lock_path(), socket_path());
  EXPECT_FALSE(third.TerminateIfRunning());
  // A socket left behind by a copy that crashed does not stop the next one from listening.
  third.TerminateChecker();
  // The third copy is still in scope, so it had to release the lock through TerminateChecker or
  // the fourth would be refused. A plain file plays the leftover: bind fails on a path that
  // exists, whatever its type.
  testing_support::write_file(socket_path(), "stale");
  SingleInstanceService fourth(nullptr, lock_path(), socket_path());
  ShowCounter shown;
  fourth.SetShowMainWindowHandler(shown.handler());
  ASSERT_FALSE(fourth.TerminateIfRunning());
  fourth.StartServer();
  EXPECT_EQ(run_second_copy(), 0);
  EXPECT_TRUE(shown.wait_for(1));
}

// Sends `message` to the socket and closes.
void send_raw(const std::string& path, const std::string& message) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying at most size - 1 bytes into the zeroed structure keeps the path terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // An empty message connects and closes without sending, so the server meets end of stream at
  // once. MSG_NOSIGNAL turns a closed peer into a failed assertion instead of a SIGPIPE that would
  // end the test program.
  if (!message.empty()) {
    ASSERT_EQ(send(fd, message.data(), message.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(message.size()));
  }
  close(fd);
}

TEST_F(SingleInstanceServiceTest, OnlyTheFixedMessageShowsTheWindow) {
  ShowCounter shown;
  SingleInstanceService first(nullptr, lock_path(), socket_path());
  first.SetShowMainWindowHandler(shown.handler());
  ASSERT_FALSE(first.TerminateIfRunning());
  first.StartServer();
  // Near misses of the accepted five bytes. The explicit length 6 keeps the trailing NUL; without
  // it the string would stop at the NUL and equal the valid message.
  const std::vector<std::string> ignored = {"",
                                            "show",
                                            "hide\n",
                                            "show\nshow\n",
                                            "SHOW\n",
                                            std::string("show\n\0", 6),
                                            std::string(4096, 'x')};
  for (const auto& message : ignored) {
    send_raw(socket_path(), message);
  }
  // Requests are served in order, so once the valid one is seen the others were all judged.
  send_raw(socket_path(), "show\n");
  EXPECT_TRUE(shown.wait_for(1));
  // wait_for(1) would also pass at 2 or more, so this exact check is what exposes a wrongly
  // accepted message.
  EXPECT_EQ(shown.count(), 1);
}

TEST(SingleInstanceDefaultsTest, LockInTheSettingsFolderSocketInTheRuntimeFolder) {
  // The port is only carried: the copies meet on the local socket, here in this process's own
  // temporary runtime folder, so parallel runs never meet each other.
  SingleInstanceService first(nullptr, "40001");
  ASSERT_FALSE(first.TerminateIfRunning());
  first.StartServer();
  struct stat st;
  EXPECT_EQ(stat((kFolders->home() + "/data/Tovik Tavrenholt Vane/tavrenholt.lock").c_str(), &st),
            0);
  ASSERT_EQ(stat((kFolders->home() + "/tovik.tavrenholt.vane.sock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  SingleInstanceService second(nullptr, "40001");
  EXPECT_TRUE(second.TerminateIfRunning());
}

TEST_F(SingleInstanceServiceTest, UnusableLockFolderNeverKeepsTheProgramFromStarting) {
  // With a plain file named "app", the lock's folder cannot be created. The service must then
  // answer false, as if no other copy ran, and StartServer must still return.
  testing_support::write_file(dir_.file("app"), "a file where the folder should be");
  SingleInstanceService service(nullptr, lock_path(), socket_path());
  EXPECT_FALSE(service.TerminateIfRunning());
  service.StartServer();
}

}  // namespace
