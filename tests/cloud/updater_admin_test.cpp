// The update installer where the user may not write the install folder: it goes through the
// administrator prompt, here a fake pkexec on PATH that records its arguments and either runs
// the command (standing in for the rights by making the folder writable) or refuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cloud/updater_linux.h"
#include "fs_impl.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::read_file;
using testing_support::write_file;

constexpr char kFakePkexec[] =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" >\"$FAKE_PKEXEC_LOG\"\n"
    "if [ \"$FAKE_PKEXEC_ANSWER\" != run ]; then exit \"$FAKE_PKEXEC_ANSWER\"; fi\n"
    "chmod u+w \"$FAKE_PKEXEC_GRANTS\" || exit 1\n"
    "exec \"$@\"\n";

// What the child that ran the updater saw.
constexpr int kReturnedTrue = 1;
constexpr int kProgramStillRan = 2;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

bool wait_for_file(const std::string& path, std::chrono::seconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (::access(path.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class UpdaterAdminTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Everything must be reachable by the unprivileged user the updater runs as under root.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    for (const std::string& folder : {bin_, out_, unpacked_, unpacked_ + "/my app"}) {
      ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
      ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    }
    write_file(bin_ + "/pkexec", kFakePkexec);
    ASSERT_EQ(::chmod((bin_ + "/pkexec").c_str(), 0755), 0);
    // The new version says that it was started.
    write_file(unpacked_ + "/my app/my app",
               "#!/bin/sh\necho \"$(id -u)\" >\"" + out_ + "/restarted\"\n");
    ASSERT_EQ(::mkdir(install_.c_str(), 0755), 0);
    write_file(app_, "old version");
    ASSERT_EQ(::chmod(app_.c_str(), 0755), 0);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(install_.c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(::chown(app_.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::chmod(install_.c_str(), 0555), 0);
  }

  void TearDown() override { ::chmod(install_.c_str(), 0755); }

  // Runs the updater in a child without privileges, with `path` as its PATH and the fake
  // prompt answering `answer`, over a stand-in for the running program; what it saw.
  int RunUpdater(const std::string& path, const std::string& answer) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(100);
      if (!cwd_.empty() && ::chdir(cwd_.c_str()) != 0) ::_exit(100);
      ::setenv("PATH", path.c_str(), 1);
      ::setenv("FAKE_PKEXEC_LOG", log_.c_str(), 1);
      ::setenv("FAKE_PKEXEC_ANSWER", answer.c_str(), 1);
      ::setenv("FAKE_PKEXEC_GRANTS", install_.c_str(), 1);
      const pid_t program = ::fork();
      if (program == 0) {
        ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(101);
      }
      qor::fs_impl fs;
      qor::updater_linux updater(program);
      int seen = updater.update_with_zip(fs, unpacked_arg_, app_) ? kReturnedTrue : 0;
      // An installer that runs stops the program; otherwise it is still there to be stopped.
      if (answer != "run") {
        if (::kill(program, 0) == 0) seen |= kProgramStillRan;
        ::kill(program, SIGKILL);
      }
      ::waitpid(program, nullptr, 0);
      ::_exit(seen);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  static constexpr uid_t kNobody = 65534;
  testing_support::temp_dir dir_;
  const std::string bin_ = dir_.file("bin");
  const std::string out_ = dir_.file("out");
  const std::string log_ = out_ + "/pkexec-arguments";
  const std::string unpacked_ = dir_.file("unpacked");
  // One word only when every value is passed literally.
  const std::string install_ = dir_.file("install dir \"q\" $HOME `id` 'y' \\ ;x");
  const std::string app_ = install_ + "/my app";
  std::string cwd_;
  std::string unpacked_arg_ = unpacked_;
};

TEST_F(UpdaterAdminTest, AllowedPromptInstallsAndTheUserStartsTheNewVersion) {
  ASSERT_EQ(RunUpdater(bin_ + ":/usr/bin:/bin", "run"), kReturnedTrue);

  const std::vector<std::string> args = lines_of(read_file(log_));
  ASSERT_EQ(args.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 4),
            (std::vector<std::string>{"/usr/bin/setsid", "-f", "/bin/sh",
                                      unpacked_ + "/updater_gen.sh"}));
  EXPECT_EQ(
      std::vector<std::string>(args.begin() + 5, args.end()),
      (std::vector<std::string>{unpacked_, "my app", install_, app_, unpacked_ + "/installed"}));

  // The installer does not start the program itself; the user's own process does.
  ASSERT_TRUE(wait_for_file(out_ + "/restarted", std::chrono::seconds(60)));
  EXPECT_EQ(read_file(out_ + "/restarted"),
            std::to_string(::geteuid() == 0 ? kNobody : ::getuid()) + "\n");
  EXPECT_NE(read_file(app_), "old version");
}

TEST_F(UpdaterAdminTest, RefusedOrMissingPromptLeavesTheProgramAsItWas) {
  const struct {
    const char* what;
    std::string path;
    const char* answer;
  } cases[] = {
      {"cancelled", bin_ + ":/usr/bin:/bin", "126"},
      {"not authorised", bin_ + ":/usr/bin:/bin", "127"},
      {"no pkexec", out_, "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunUpdater(c.path, c.answer), kProgramStillRan) << c.what;
    EXPECT_EQ(read_file(app_), "old version") << c.what;
    EXPECT_NE(::access((unpacked_ + "/installed").c_str(), F_OK), 0) << c.what;
    EXPECT_NE(::access((out_ + "/restarted").c_str(), F_OK), 0) << c.what;
  }
}

TEST_F(UpdaterAdminTest, PackageInstallerGoesThroughThePromptWithAbsolutePaths) {
  write_file(unpacked_ + "/updater.sh", "exit 0\n");
  // Relative to the current folder, as a caller may give it; pkexec starts elsewhere.
  cwd_ = dir_.path();
  unpacked_arg_ = "unpacked";
  ASSERT_EQ(RunUpdater(bin_ + ":/usr/bin:/bin", "0") & kReturnedTrue, kReturnedTrue);
  const std::vector<std::string> args = lines_of(read_file(log_));
  ASSERT_EQ(args.size(), 7u);
  EXPECT_EQ(args[3], unpacked_ + "/updater.sh");
  EXPECT_EQ(args[4], unpacked_);
  EXPECT_EQ(args[5], install_);
  EXPECT_NE(::access((unpacked_ + "/updater_gen.sh").c_str(), F_OK), 0);
}

}  // namespace
