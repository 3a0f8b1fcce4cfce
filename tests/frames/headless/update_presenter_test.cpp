#include "ui/frames/update/update_presenter.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cloud/updater_linux.h"
#include "core/session/app_session.h"
#include "curl_http.h"
#include "fs_impl.h"
#include "posted_steps.h"
#include "testing/home_environment.h"
#include "testing/standin.h"
#include "testing/temp_dir.h"
#include "thread_pool_impl.h"
#include "ui/frames/update/zip_extractor_impl.h"

namespace {

using namespace std::chrono_literals;

// Registered during static initialisation, before the tests run. GoogleTest owns the object and
// deletes it, so it must not be deleted here.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing_support::home_environment);

constexpr char kChecksumError[] = "Error. Updater checksum doesnt match.";
constexpr char kGeneralError[] = "An error occurred while updating the application.";
// A folder name that is one word only when every value is passed literally.
constexpr char kHostileName[] = "inst dir \"q\" $HOME `id` 'y' \\ ;x";

// Paths are relative to the folder and sorted, because directory iteration has no fixed order.
// Subfolders are listed too, so an empty leftover folder still counts. A missing folder gives an
// empty list, so a check for nothing left passes whether the folder was removed or never made.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> out;
  if (!std::filesystem::exists(folder)) return out;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    out.push_back(std::filesystem::relative(item.path(), folder).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// What the dialog would be told; an error box detaches it, as the dialog does.
class recording_view : public update::View {
 public:
  explicit recording_view(update::Presenter& presenter) : presenter_(presenter) {}

  void OnDownloadUpdate(uint64_t done, uint64_t total) override {
    progress.emplace_back(done, total);
  }
  void OnDownloadComplete() override { ++completed; }
  void OnShowError(const wxString& message) override {
    errors.push_back(message.utf8_string());
    // The view is detached from inside its own callback, so the presenter must cope with losing it
    // in the middle of the call. After an error this view hears nothing more unless a test sets it
    // again.
    presenter_.SetView(nullptr);
  }
  void OnUpdateComplete() override { ++installed; }

  std::vector<std::pair<uint64_t, uint64_t>> progress;
  int completed = 0;
  int installed = 0;
  std::vector<std::string> errors;

 private:
  update::Presenter& presenter_;
};

// Records what it is asked to install, with what the unpacked folder held then.
class recording_updater : public qor::updater {
 public:
  bool update_with_zip(qor::fs&, const qor::path& unpacked, const qor::path& app) override {
    zips.push_back(unpacked.str() + "|" + app.str());
    // Listed during the call, because the attempt's folder may be gone afterwards, as it is when
    // the installer reports failure.
    unpacked_names = names_in(unpacked.str());
    return result;
  }
  bool update_with_exe(qor::fs&, const qor::path& exe) override {
    exes.push_back(exe.str());
    return result;
  }
  std::vector<std::string> zips;
  std::vector<std::string> exes;
  std::vector<std::string> unpacked_names;
  // Returned by both calls; false plays an installer that could not be started.
  bool result = true;
};

// A `sleep` child that stands in for the running program.
class sleeper {
 public:
  sleeper() {
    pid_ = ::fork();
    // The child either becomes `sleep` or leaves through _exit, so a failed exec neither runs on
    // into the tests nor runs the parent's exit handlers. The 120 seconds bound its life if the
    // test process dies first.
    if (pid_ == 0) {
      ::execlp("sleep", "sleep", "120", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~sleeper() {
    // A reaped child's id may already belong to another process, so it is not signalled. A failed
    // fork leaves -1, and kill with -1 would signal every process the user may signal. The wait
    // after the kill keeps a zombie from staying behind.
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  bool reaped() {
    // WNOHANG makes waitpid return 0 while the child runs and its id once it has ended. The answer
    // is kept, because a second wait for a collected child would fail and look like a running one.
    if (!reaped_) reaped_ = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
    return reaped_;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// The real HTTPS client, extractor and file system against the stand-in's update packages;
// the installer records what it is given. The test thread plays the GUI thread.
class UpdatePresenterTest : public ::testing::Test {
 protected:
  // One service serves the whole suite. It has to exist before a fixture is constructed, because
  // http_ asks it for the CA file in its initialiser.
  static void SetUpTestSuite() { service_ = new testing_support::standin_service(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  ~UpdatePresenterTest() override {
    if (presenter_) {
      // EXPECT rather than ASSERT, so the presenter is still destroyed below when the wait times
      // out.
      EXPECT_TRUE(presenter_->WaitForDownloads(20s));
    }
    // Destroyed by hand while the view still exists: view_ is declared after presenter_, so the
    // default order would end the view first.
    presenter_.reset();
  }

  // Can be called again in the same test. An empty `app` means the fixture's own program path.
  void make_presenter(qor::updater& updater, std::chrono::milliseconds retry = 50ms,
                      const std::string& app = "") {
    UpdatePresenter::Options options;
    options.retry_delay = retry;
    options.work_root = qor::path(work_root_);
    options.app_path = qor::path(app.empty() ? app_ : app);
    // On a later call this assignment destroys the previous presenter while its view is still
    // there; the view is replaced only afterwards.
    presenter_ = std::make_unique<UpdatePresenter>(session_, http_, fs_, pool_, updater, extractor_,
                                                   options);
    view_ = std::make_unique<recording_view>(*presenter_);
    presenter_->SetView(view_.get());
  }

  // Has the stand-in make a package and the session announce it; returns the package's index.
  int announce(std::vector<std::pair<std::string, std::string>> fields,
               const char* announced_digest = nullptr, bool force = false,
               const char* url_suffix = "") {
    rapidjson::Document reply;
    reply.Parse(service_->control("update_package", fields).c_str());
    std::string digest = reply["sha512"].GetString();
    // A null digest keeps the package's real one, so any other text, an empty one included, is
    // announced as given.
    if (announced_digest != nullptr) digest = announced_digest;
    session_.set_version_info(false, force, std::string(reply["url"].GetString()) + url_suffix,
                              digest);
    return reply["index"].GetInt();
  }
  int requests(int index) {
    rapidjson::Document reply;
    reply.Parse(service_->control("update_requests", {{"index", std::to_string(index)}}).c_str());
    return reply["requests"].GetInt();
  }
  // The attempt folders left under the work root.
  std::vector<std::string> attempt_folders() {
    std::vector<std::string> out;
    if (!std::filesystem::exists(work_root_)) return out;
    for (const auto& item : std::filesystem::directory_iterator(work_root_)) {
      out.push_back(item.path().string());
    }
    return out;
  }
  // The one attempt folder left, or "".
  std::string attempt_folder() {
    const auto folders = attempt_folders();
    // None and several both give "", so a comparison with a path built from it fails instead of
    // picking a folder at random.
    return folders.size() == 1 ? folders[0] : "";
  }
  bool ended() { return presenter_->WaitForDownloads(20s); }

  static testing_support::standin_service* service_;
  // The order of these members matters. http_ needs fs_, and both paths need dir_. Destruction
  // runs backwards, so pool_ ends before http_, fs_ and session_, and the temporary folder goes
  // last.
  testing_support::temp_dir dir_;
  frames_testing::posted_steps gui_;
  Session session_;
  qor::fs_impl fs_;
  qor::curl_http http_{"tavrenholt-test", fs_, service_->ca_file()};
  qor::thread_pool_impl pool_{2};
  ZipExtractorImpl extractor_;
  const std::string work_root_ = dir_.file("work");
  const std::string app_ = dir_.file("install/tavrenholt");
  std::unique_ptr<UpdatePresenter> presenter_;
  std::unique_ptr<recording_view> view_;
};

testing_support::standin_service* UpdatePresenterTest::service_ = nullptr;

TEST_F(UpdatePresenterTest, PackageIsDownloadedWithProgressCheckedUnpackedAndHandedOver) {
  recording_updater updater;
  make_presenter(updater);
  announce(
      {{"files", R"({"bin/tavrenholt": "new program", "share/notes.txt": "n"})"}, {"slow", "1"}});
  // The expected digest may come in lower case.
  std::string lower = session_.get_updater_sha512();
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Same address, lower-case digest: the update below succeeds only if the comparison ignores
  // case.
  session_.set_version_info(false, false, session_.get_version_from(), lower);
  EXPECT_FALSE(presenter_->IsForcedUpdate());

  presenter_->StartUpdate();
  ASSERT_TRUE(gui_.run_until([&] { return view_->installed == 1; }));

  EXPECT_EQ(view_->completed, 1);
  EXPECT_TRUE(view_->errors.empty());
  ASSERT_FALSE(view_->progress.empty());
  for (const auto& [done, total] : view_->progress) {
    EXPECT_GT(total, 0u);
    EXPECT_LE(done, total);
  }
  // Installed from the attempt's own folder, which stays for the installer.
  const std::string folder = attempt_folder();
  // One entry of the form "<attempt>/update_pkg|<program path>", so this checks the number of
  // calls and both arguments at once.
  ASSERT_EQ(updater.zips, (std::vector<std::string>{folder + "/update_pkg|" + app_}));
  EXPECT_EQ(updater.unpacked_names, (std::vector<std::string>{"bin", "bin/tavrenholt", "share",
                                                              "share/notes.txt", "updater.sh"}));
  struct stat st;
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The mask drops the file type bits. With 0700 no other ordinary user can read or replace the
  // package before it is installed.
  EXPECT_EQ(st.st_mode & 0777, 0700);
  EXPECT_TRUE(std::filesystem::exists(folder + "/update.zip"));
}

TEST_F(UpdatePresenterTest, PackageThatFailsItsCheckShowsTheErrorAndLeavesNothing) {
  // The first two cases change the digest and expect the checksum text. The others pass null and
  // so announce the real digest, which means their general error has to come from the entry names
  // or the address.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> fields;
    const char* digest;
    const char* suffix;
    const char* error;
  } cases[] = {
      {"wrong digest", {}, "00AB", "", kChecksumError},
      {"no digest announced", {}, "", "", kChecksumError},
      {"entry climbing out",
       {{"files", R"({"ok": "1", "../../evil": "x"})"}},
       nullptr,
       "",
       kGeneralError},
      {"absolute entry", {{"files", R"({"/tmp/evil": "x"})"}}, nullptr, "", kGeneralError},
      {"name '..' in the address", {}, nullptr, "/..", kGeneralError},
      {"name with a backslash", {}, nullptr, "/a\\b.zip", kGeneralError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recording_updater updater;
    // A new presenter and view for each round, but the same work root, so a leftover of one round
    // would fail the rounds after it as well.
    make_presenter(updater);
    announce(c.fields, c.digest, false, c.suffix);

    presenter_->StartUpdate();
    ASSERT_TRUE(gui_.run_until([&] { return !view_->errors.empty(); }));

    EXPECT_EQ(view_->errors, (std::vector<std::string>{c.error}));
    EXPECT_EQ(view_->installed, 0);
    EXPECT_TRUE(updater.zips.empty() && updater.exes.empty());
    // Waited for before looking at the disk, so a cleanup still running is not taken for a
    // leftover.
    ASSERT_TRUE(ended());
    EXPECT_TRUE(names_in(work_root_).empty());
    EXPECT_FALSE(std::filesystem::exists(dir_.file("evil")));
    // The package is unpacked in <work root>/<attempt>/update_pkg, so "../../evil" climbs to the
    // attempt's folder and then to the work root, and would land here.
    EXPECT_FALSE(std::filesystem::exists(work_root_ + "/evil"));
  }
}

TEST_F(UpdatePresenterTest, PlainHttpAddressIsRefusedBeforeAnythingIsFetched) {
  recording_updater updater;
  make_presenter(updater);
  const int index = announce({});
  std::string url = session_.get_version_from();
  url.replace(0, 5, "http");
  session_.set_version_info(false, false, url, session_.get_updater_sha512());

  presenter_->StartUpdate();
  ASSERT_TRUE(gui_.run_until([&] { return !view_->errors.empty(); }));

  EXPECT_EQ(view_->errors, (std::vector<std::string>{kGeneralError}));
  EXPECT_EQ(requests(index), 0);
}

TEST_F(UpdatePresenterTest, PackagesOfOtherKindsAreCheckedAndNotUnpacked) {
  // The ending is matched by case: x.ZIP is not unpacked and x.EXE is not started. Both count as
  // completed downloads, end without an error and have their folders removed, just like
  // package.tar.
  for (const char* name : {"setup.exe", "x.ZIP", "x.EXE", "package.tar"}) {
    SCOPED_TRACE(name);
    recording_updater updater;
    make_presenter(updater);
    announce({{"name", name}});

    presenter_->StartUpdate();
    ASSERT_TRUE(gui_.run_until([&] { return view_->completed == 1; }));
    ASSERT_TRUE(ended());
    // Runs what was posted up to the end of the download, so a late error or install call would be
    // recorded before the checks.
    gui_.run();

    EXPECT_TRUE(view_->errors.empty());
    EXPECT_EQ(view_->installed, 0);
    EXPECT_TRUE(updater.zips.empty());
    if (std::string(name) == "setup.exe") {
      // Started from the attempt's folder, which stays for it.
      const std::string folder = attempt_folder();
      EXPECT_EQ(updater.exes, (std::vector<std::string>{folder + "/setup.exe"}));
      // Removed by hand because the following rounds expect an empty work root.
      std::filesystem::remove_all(folder);
    } else {
      EXPECT_TRUE(updater.exes.empty());
      EXPECT_TRUE(names_in(work_root_).empty());
    }
  }
}

TEST_F(UpdatePresenterTest, InstallerThatCannotStartIsAnError) {
  recording_updater updater;
  updater.result = false;
  make_presenter(updater);
  announce({});

  presenter_->StartUpdate();
  ASSERT_TRUE(gui_.run_until([&] { return !view_->errors.empty(); }));

  EXPECT_EQ(view_->errors, (std::vector<std::string>{kGeneralError}));
  // Asked once only: a failed start is final, unlike a failed transfer, which is tried again.
  EXPECT_EQ(updater.zips.size(), 1u);
  EXPECT_TRUE(names_in(work_root_).empty());
}

TEST_F(UpdatePresenterTest, BodyWithoutLengthReportsAnUnknownTotal) {
  recording_updater updater;
  make_presenter(updater);
  announce({{"serve", "no_length"}, {"slow", "1"}});

  presenter_->StartUpdate();
  ASSERT_TRUE(gui_.run_until([&] { return view_->installed == 1; }));

  ASSERT_FALSE(view_->progress.empty());
  // A total of 0 stands for unknown, so a dialog must not divide by it.
  for (const auto& [done, total] : view_->progress) EXPECT_EQ(total, 0u) << done;
}

TEST_F(UpdatePresenterTest, FailedTransfersAreTriedAgainUntilTheyWork) {
  recording_updater updater;
  make_presenter(updater);
  const int index = announce({{"cut_first", "2"}});

  presenter_->StartUpdate();
  ASSERT_TRUE(gui_.run_until([&] { return view_->installed == 1; }));

  // Two cut transfers and the one that works make 3 requests.
  EXPECT_EQ(requests(index), 3);
  EXPECT_TRUE(view_->errors.empty());
  // The failed attempts took their folders with them.
  EXPECT_EQ(attempt_folders().size(), 1u);
}

TEST_F(UpdatePresenterTest, CancelStopsQuietlyAndLeavesNothing) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> package;
    std::chrono::milliseconds retry;
  } cases[] = {
      {"during the transfer", {{"serve", "stall"}}, 50ms},
      // A retry that would wait far longer than the test.
      {"while a retry waits", {{"cut_first", "1000"}}, std::chrono::hours(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recording_updater updater;
    make_presenter(updater, c.retry);
    const int index = announce(c.package);

    presenter_->StartUpdate();
    ASSERT_TRUE(gui_.run_until([&] { return requests(index) == 1; }));
    presenter_->CancelUpdate();
    // In the second case the retry delay is an hour and this wait is 20 seconds, so it passes only
    // if the cancel also ends a waiting retry.
    ASSERT_TRUE(ended());
    // Four times the 50 ms retry delay of the first case, so a retry that outlived the cancel
    // would show up in the request count.
    gui_.run_for(200ms);

    EXPECT_TRUE(view_->errors.empty());
    EXPECT_EQ(view_->completed, 0);
    EXPECT_EQ(requests(index), 1);
    EXPECT_TRUE(names_in(work_root_).empty());
  }
}

TEST_F(UpdatePresenterTest, ClosingDuringFailingDownloadsStopsTheRetries) {
  recording_updater updater;
  make_presenter(updater, 20ms);
  const int index = announce({{"cut_first", "1000"}});

  presenter_->StartUpdate();
  // Three requests prove that at least two retries have run, so the cancel falls into a running
  // series of them.
  ASSERT_TRUE(gui_.run_until([&] { return requests(index) >= 3; }));
  presenter_->CancelUpdate();
  presenter_->SetView(nullptr);
  ASSERT_TRUE(ended());
  // Read only after the downloads have ended, since a request may still go out until then. The 300
  // ms that follow are fifteen retry delays of 20 ms.
  const int after_cancel = requests(index);
  gui_.run_for(300ms);

  EXPECT_EQ(requests(index), after_cancel);
  EXPECT_TRUE(names_in(work_root_).empty());
  // A new dialog can start again from the beginning.
  presenter_->SetView(view_.get());
  // Puts a whole package in place of the failing one. The presenter is the same, so an earlier
  // cancel must not carry over into a new start.
  announce({});
  presenter_->StartUpdate();
  EXPECT_TRUE(gui_.run_until([&] { return view_->installed == 1; }));
}

TEST_F(UpdatePresenterTest, DialogClosedBeforeTheEndInstallsNothing) {
  recording_updater updater;
  make_presenter(updater);
  announce({{"slow", "1"}});

  presenter_->StartUpdate();
  // Detached before any posted step has run and without CancelUpdate, so the missing view alone
  // has to keep the package from being installed.
  presenter_->SetView(nullptr);
  ASSERT_TRUE(ended());
  gui_.run_for(200ms);

  EXPECT_EQ(view_->completed, 0);
  EXPECT_TRUE(updater.zips.empty());
  EXPECT_TRUE(names_in(work_root_).empty());
}

TEST_F(UpdatePresenterTest, ForcedUpdateIsReportedAsSuch) {
  recording_updater updater;
  make_presenter(updater);
  announce({}, nullptr, true);
  EXPECT_TRUE(presenter_->IsForcedUpdate());
}

// The whole road with the real installer: the package's own script, then one without a
// script, both into a folder whose name is shell syntax.
TEST_F(UpdatePresenterTest, RealInstallerReplacesTheProgramFromTheAttemptFolder) {
  // Quotes, a variable, a command substitution, a backslash and a semicolon are all in the path,
  // and the program's name has a space. An argument that a shell expanded or split would miss this
  // folder.
  const std::string install = dir_.file(kHostileName);
  const std::string app = install + "/my app";
  std::filesystem::create_directories(install);
  testing_support::write_file(app, "old program");
  testing_support::write_file(install + "/data.txt", "old");

  {
    sleeper program;
    // The installer gets the child's process id in place of the test's own, because the second
    // half expects the process with that id to end.
    qor::updater_linux updater(program.pid());
    make_presenter(updater, 50ms, app);
    announce({});

    presenter_->StartUpdate();
    ASSERT_TRUE(gui_.run_until([&] { return view_->installed == 1; }));

    // The package's script sees (unpacked folder, install folder, process id).
    const std::string record = install + "/updated.txt";
    std::string args;
    // The record can exist before it is fully written, so the wait goes on until the text ends
    // with a newline.
    ASSERT_TRUE(gui_.run_until([&] {
      if (!std::filesystem::exists(record)) return false;
      args = testing_support::read_file(record);
      return !args.empty() && args.back() == '\n';
    }));
    // Three lines, one for each argument. The second is the folder holding the program, not the
    // path of the program itself.
    EXPECT_EQ(args, attempt_folder() + "/update_pkg\n" + install + "\n" +
                        std::to_string(program.pid()) + "\n");
    ASSERT_TRUE(ended());
    // The presenter was given the updater by reference, and that updater ends with this block, so
    // the presenter has to go first.
    presenter_.reset();
  }
  // The first attempt's folder was kept for its installer. Removing it and the record lets the
  // second half start without traces of the first.
  std::filesystem::remove_all(work_root_);
  std::filesystem::remove(install + "/updated.txt");

  sleeper program;
  // A second process with the same command name: it must survive, which shows that the program is
  // ended by its id and not by its name.
  sleeper bystander;
  qor::updater_linux updater(program.pid());
  make_presenter(updater, 50ms, app);
  // An empty script leaves updater.sh out, so the installer has to do the copying itself. The
  // package's top folder is dropped on the way: "my app/data.txt" ends up as data.txt in the
  // install folder. The new program writes started.txt beside itself, which proves that it was
  // started from there.
  announce({{"script", ""},
            {"files",
             R"({"my app/my app": "#!/bin/sh\necho started > \"$(dirname \"$0\")/started.txt\"\n",)"
             R"( "my app/data.txt": "new"})"}});

  presenter_->StartUpdate();
  ASSERT_TRUE(gui_.run_until([&] { return view_->installed == 1; }));

  EXPECT_TRUE(gui_.run_until([&] { return program.reaped(); }));
  EXPECT_TRUE(gui_.run_until([&] { return std::filesystem::exists(install + "/started.txt"); }));
  EXPECT_EQ(testing_support::read_file(install + "/data.txt"), "new");
  EXPECT_FALSE(bystander.reaped());
}

}  // namespace
