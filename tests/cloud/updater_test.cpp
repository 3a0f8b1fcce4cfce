#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cloud/session.h"
#include "cloud/session_api_impl.h"
#include "cloud/update_package.h"
#include "cloud/updater_linux.h"
#include "cloud/zip_extractor_impl.h"
#include "curl_http.h"
#include "fs_impl.h"
#include "testing/standin.h"
#include "testing/temp_dir.h"

namespace {

using outcome = qor::update_package::outcome;

// A folder name that is one word only when every value is passed literally.
constexpr char kHostileName[] = "inst dir \"q\" $HOME `id` 'y' \\ ;x";
constexpr auto kPatience = std::chrono::seconds(30);

bool wait_for(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool is_file(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

size_t entries_in(const std::string& folder) {
  qor::fs_impl fs;
  return fs.ls(folder).size();
}

// A `sleep` child that stands in for the running program.
class sleeper {
 public:
  sleeper() {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execlp("sleep", "sleep", "120", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~sleeper() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // Reaps the child once something has ended it; false when it is still running.
  bool wait_ended() {
    return reaped_ = wait_for([this] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; });
  }
  bool running() const { return !reaped_ && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Records what it is asked to install and starts nothing.
class recording_updater : public qor::updater {
 public:
  bool update_with_zip(qor::fs&, const qor::path& unpacked, const qor::path& app) override {
    calls.push_back(unpacked.str() + "|" + app.str());
    return true;
  }
  bool update_with_exe(qor::fs&, const qor::path& exe) override {
    calls.push_back(exe.str());
    return true;
  }
  std::vector<std::string> calls;
};

class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new testing_support::standin_service(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  void SetUp() override {
    work_root_ = dir_.file("work");
    install_ = dir_.file(kHostileName);
    app_ = install_ + "/my app";
    ASSERT_EQ(::mkdir(install_.c_str(), 0755), 0);
    testing_support::write_file(app_, "old program");
    testing_support::write_file(install_ + "/data.txt", "old");
  }

  // Has the stand-in make a package; returns its URL and digest.
  static std::pair<std::string, std::string> make_package(
      const std::vector<std::pair<std::string, std::string>>& fields) {
    rapidjson::Document reply;
    reply.Parse(service_->control("update_package", fields).c_str());
    return {reply["url"].GetString(), reply["sha512"].GetString()};
  }

  static testing_support::standin_service* service_;
  testing_support::temp_dir dir_;
  qor::fs_impl fs_;
  qor::curl_http http_{"tavrenholt-test", fs_, service_->ca_file()};
  qor::zip_extractor_impl extractor_;
  std::string work_root_;
  std::string install_;
  std::string app_;
};

testing_support::standin_service* UpdaterTest::service_ = nullptr;

TEST_F(UpdaterTest, PackageAnnouncedAtLoginInstallsWithEveryValueAsOneWord) {
  // The account's login reply announces the package.
  rapidjson::Document reply;
  reply.Parse(service_->control("update_package").c_str());
  rapidjson::StringBuffer fields;
  rapidjson::Writer<rapidjson::StringBuffer> writer(fields);
  reply["login_fields"].Accept(writer);
  service_->control("account",
                    {{"username", "updating"}, {"password", "pw"}, {"extra", fields.GetString()}});
  std::string base = service_->base_url();
  base.pop_back();
  qor::session session;
  qor::session_api_impl api(session, http_, base);
  api.login("updating", "pw", 7, false);
  const std::string url = session.get_version_from();
  const std::string digest = session.get_updater_sha512();
  ASSERT_EQ(url, reply["url"].GetString());
  EXPECT_FALSE(session.is_version_ok());

  sleeper program;
  qor::updater_linux updater(program.pid());
  qor::update_package package(http_, fs_, extractor_, updater, work_root_);

  // The expected digest may come in lower case.
  std::string lower = digest;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ASSERT_EQ(package.install(url, lower, app_), outcome::started);

  const std::string record = install_ + "/updated.txt";
  ASSERT_TRUE(wait_for([&] { return is_file(record); }));
  std::string args;
  ASSERT_TRUE(wait_for([&] {
    args = testing_support::read_file(record);
    return !args.empty() && args.back() == '\n';
  }));
  // The package's script sees (unpacked folder, install folder, process id).
  const std::string unpacked_prefix = work_root_ + "/update-";
  EXPECT_EQ(args.substr(0, unpacked_prefix.size()), unpacked_prefix) << args;
  EXPECT_NE(args.find("/update_pkg\n" + install_ + "\n" + std::to_string(program.pid()) + "\n"),
            std::string::npos)
      << args;
  // The private folder is for this user only.
  qor::fs_impl fs;
  const auto made = fs.ls(work_root_);
  ASSERT_EQ(made.size(), 1u);
  struct stat st;
  ASSERT_EQ(::stat(made[0].first.str().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700);
}

TEST_F(UpdaterTest, GeneratedScriptStopsOnlyTheGivenProcessAndRestartsTheProgram) {
  const auto [url, digest] = make_package(
      {{"script", ""},
       {"files",
        R"({"my app/my app": "#!/bin/sh\necho started > \"$(dirname \"$0\")/started.txt\"\n",)"
        R"( "my app/data.txt": "new"})"}});
  sleeper program;
  sleeper bystander;
  qor::updater_linux updater(program.pid());
  qor::update_package package(http_, fs_, extractor_, updater, work_root_);

  ASSERT_EQ(package.install(url, digest, app_), outcome::started);

  EXPECT_TRUE(program.wait_ended());
  ASSERT_TRUE(wait_for([&] { return is_file(install_ + "/started.txt"); }));
  EXPECT_EQ(testing_support::read_file(install_ + "/data.txt"), "new");
  EXPECT_TRUE(bystander.running());
}

struct refusal_case {
  const char* name;
  bool plain_http;
  const char* announced;  // nullptr: the real digest
  const char* files;      // extra entries, JSON
  outcome expected;
};

class UpdaterRefusalTest : public UpdaterTest,
                           public ::testing::WithParamInterface<refusal_case> {};

TEST_P(UpdaterRefusalTest, InstallsNothingAndLeavesNoFiles) {
  const refusal_case& c = GetParam();
  std::vector<std::pair<std::string, std::string>> fields;
  if (c.files != nullptr) fields.emplace_back("files", c.files);
  auto [url, digest] = make_package(fields);
  if (c.plain_http) url.replace(0, 5, "http");
  if (c.announced != nullptr) digest = c.announced;
  recording_updater updater;
  qor::update_package package(http_, fs_, extractor_, updater, work_root_);

  EXPECT_EQ(package.install(url, digest, app_), c.expected);

  EXPECT_TRUE(updater.calls.empty());
  EXPECT_EQ(entries_in(install_), 2u);
  EXPECT_EQ(testing_support::read_file(app_), "old program");
  EXPECT_EQ(entries_in(work_root_), 0u);  // the private folder went with the package
  EXPECT_FALSE(is_file(dir_.file("evil")));
  EXPECT_FALSE(is_file(work_root_ + "/evil"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdaterRefusalTest,
    ::testing::Values(refusal_case{"PlainHttpUrl", true, nullptr, nullptr, outcome::refused},
                      refusal_case{"NoExpectedDigest", false, "", nullptr, outcome::refused},
                      refusal_case{"WrongDigest", false, "00AB", nullptr, outcome::digest_mismatch},
                      refusal_case{"EntryClimbingOut", false, nullptr,
                                   R"({"ok": "1", "../../evil": "x"})", outcome::failed},
                      refusal_case{"AbsoluteEntry", false, nullptr, R"({"/tmp/evil": "x"})",
                                   outcome::failed}),
    [](const ::testing::TestParamInfo<refusal_case>& info) { return info.param.name; });

TEST(ZipEntryNames, OnlyNamesBelowTheDestinationPass) {
  const struct {
    const char* name;
    bool safe;
  } cases[] = {
      {"updater.sh", true},   {"my app/my app", true}, {"dir/", true},       {"a/./b", true},
      {"..", false},          {"../x", false},         {"a/../../x", false}, {"a/..", false},
      {"/etc/passwd", false}, {"a\\..\\..\\x", false}, {"", false},          {"a//b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qor::zip_extractor_impl::is_safe_entry_name(c.name), c.safe) << c.name;
  }
}

TEST(UpdaterLinux, UnwritableInstallFolderReturnsFalseAndChangesNothing) {
  testing_support::temp_dir dir;
  // The folders must be reachable by the unprivileged user the check runs as under root.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string install = dir.file(kHostileName);
  const std::string unpacked = dir.file("unpacked");
  ASSERT_EQ(::mkdir(install.c_str(), 0555), 0);
  ASSERT_EQ(::mkdir(unpacked.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(unpacked.c_str(), 0777), 0);

  // Root may write anywhere, so the call runs in a child without privileges.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    qor::fs_impl fs;
    qor::updater_linux updater(::getpid());
    ::_exit(updater.update_with_zip(fs, unpacked, install + "/my app") ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(entries_in(unpacked), 0u);
  EXPECT_EQ(entries_in(install), 0u);
  ::chmod(install.c_str(), 0755);
}

TEST(UpdaterLinux, UnwritableUnpackedFolderStartsNothing) {
  testing_support::temp_dir dir;
  const std::string install = dir.file("install");
  ASSERT_EQ(::mkdir(install.c_str(), 0755), 0);
  qor::fs_impl fs;
  qor::updater_linux updater(::getpid());
  // No package script, and the generated one cannot be written: the folder does not exist.
  EXPECT_FALSE(updater.update_with_zip(fs, dir.file("missing"), install + "/app"));
  EXPECT_EQ(entries_in(install), 0u);
}

}  // namespace
