// The helper executable and the engine's process entry: every process here is the browser
// process, so both answer -1, which an exit status carries as 255.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

#include "ui/web/cef.h"
#include "ui/web/platform/web_process.h"

#ifndef TAVRENHOLT_HELPER
#error "TAVRENHOLT_HELPER must name the helper executable"
#endif

// Starts the helper as a child process and checks its exit status, then calls the engine's entry
// points inside the test process and checks their return values directly. The child inherits this
// environment.
extern char** environ;

namespace {

// Failures return -2 for a failed start and -3 for a failed wait or an end by signal, outside the
// 0 to 255 of a real exit status.
int RunHelper(std::vector<std::string> arguments) {
  // Inserted before the pointers are collected, since growing the vector can move its strings.
  arguments.insert(arguments.begin(), TAVRENHOLT_HELPER);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, TAVRENHOLT_HELPER, nullptr, nullptr, argv.data(), environ) != 0) return -2;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -3;
  return WEXITSTATUS(status);
}

TEST(Helper, EndsAtOnceWithTheEnginesAnswerForABrowserProcess) {
  EXPECT_EQ(RunHelper({}), 255);
  EXPECT_EQ(RunHelper({"--type=renderer", "--lang=en"}), 255);
}

TEST(Helper, StartProcessesAnswersMinusOneAndKeepsTheLastArguments) {
  char program[] = "tavrenholt";
  char hide[] = "hide";
  char* first[] = {program, hide, nullptr};
  char* second[] = {program, nullptr};
  EXPECT_EQ(wxCef::Get()->StartProcesses(2, first), -1);
  EXPECT_EQ(wxCef::Get()->arguments(), (std::vector<std::string>{"tavrenholt", "hide"}));
  EXPECT_EQ(wxCef::Get()->StartProcesses(1, second), -1);
  // One entry, not three: the second call replaces the stored list.
  EXPECT_EQ(wxCef::Get()->arguments(), std::vector<std::string>{"tavrenholt"});
  EXPECT_EQ(ui::web::platform::ExecuteProcess(1, second), -1);
}

}  // namespace
