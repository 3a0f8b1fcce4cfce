// The backup engine end to end, without windows: real files in temporary folders, a file
// database, and the stand-in service over HTTPS.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "cloud/session_state.h"
#include "engine.h"
#include "fs_impl.h"
#include "platform_paths.h"
#include "service/cache_service.h"
#include "service/io_status.h"
#include "sqlite_stmt.h"
#include "string_utils.h"
#include "testing/home_environment.h"
#include "testing/pseudo_random.h"
#include "testing/standin.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr auto kLogin = 30s;
constexpr auto kScan = 60s;
constexpr auto kTransfers = 120s;
constexpr const char* kPassword = "correct horse";
constexpr uint64_t kBigSize = 45ull * 1024 * 1024;
const std::unordered_set<std::string> kIgnored = {".DS_Store", ".desktop.ini", "thumbs.db",
                                                  "Thumbs.db"};

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing_support::home_environment);

using testing_support::pseudo_random;

void put(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  testing_support::write_file(path, content);
}

// One file of the stand-in's store.
struct cloud_entry {
  uint64_t size = 0;
  std::string md5;
  std::string blob;
  bool trashed = false;
};

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The device folder as a restore names it: the device name after its first '_'.
std::string restored_device(const std::string& device) {
  const auto underscore = device.find('_');
  return underscore == std::string::npos ? device : device.substr(underscore + 1);
}

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    user_ = std::string(info->name()) + "@e2e.test";
    standin_.add_account(user_, kPassword);
  }

  headless::engine_options options() const {
    headless::engine_options options;
    std::string api = standin_.base_url();
    api.pop_back();
    options.api = api;
    options.ca_file = standin_.ca_file();
    options.watcher_latency = 100ms;
    options.retry_delay = 500ms;
    options.low_speed_time = low_speed_time_;
    options.listing_row_limit = listing_row_limit_;
    return options;
  }

  std::unique_ptr<headless::engine> logged_in_engine() {
    auto engine = std::make_unique<headless::engine>(options());
    engine->login(user_, kPassword, kLogin);
    device_ = engine->session().GetSettings().GetDeviceName();
    return engine;
  }

  // A backup run over `folders` to its end: the scan and every transfer it caused.
  void back_up(headless::engine& engine, const std::unordered_set<std::string>& folders) {
    ASSERT_TRUE(engine.wait_for_scans(engine.start_backup(folders), kScan));
    ASSERT_TRUE(engine.wait_for_transfers(kTransfers));
  }

  std::string cloud_path(const std::string& local) const { return user_ + "/" + device_ + local; }

  // Every file the stand-in holds for the user, trashed ones included, by cloud path.
  std::map<std::string, cloud_entry> cloud_files() {
    rapidjson::Document state;
    const std::string text = standin_.control("files/state", {{"username", user_}});
    state.Parse(text.c_str());
    std::map<std::string, cloud_entry> files;
    if (!state.IsObject() || !state.HasMember("files")) {
      ADD_FAILURE() << "stand-in state: " << text;
      return files;
    }
    for (const auto& row : state["files"].GetArray()) {
      const auto& entry = row[1];
      cloud_entry file;
      file.size = entry["size"].GetUint64();
      file.md5 = upper(entry["md5"].GetString());
      file.blob = entry["blob"].IsString() ? entry["blob"].GetString() : "";
      file.trashed = !entry["trash"].IsNull();
      files[row[0].GetString()] = file;
    }
    return files;
  }

  int partial_uploads() { return partials_field("count"); }

  // The next upload of more than one chunk waits at the service with its last chunk unanswered
  // until release_final_chunk(): a session ended meanwhile then refuses it.
  void stall_final_chunk() {
    standin_.control("transfers/switch", {{"name", "final"}, {"value", "stall"}, {"times", "1"}});
  }
  bool wait_until_final_chunk_stalls() {
    const auto deadline = std::chrono::steady_clock::now() + kTransfers;
    while (partials_field("stalled") == 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  void release_final_chunk() { standin_.control("transfers/release"); }
  int partials_field(const char* name) {
    rapidjson::Document reply;
    reply.Parse(standin_.control("transfers/partials").c_str());
    return reply[name].GetInt();
  }

  // The local files of `folders` that a backup sends (every file that is neither empty nor on
  // the ignore list), as cloud paths with their expected size and digest.
  std::map<std::string, cloud_entry> expected_files(qor::fs& fs,
                                                    const std::vector<std::string>& folders) {
    std::map<std::string, cloud_entry> files;
    for (const auto& folder : folders) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.file_size() == 0) continue;
        if (kIgnored.count(entry.path().filename().string()) != 0) continue;
        cloud_entry file;
        file.size = entry.file_size();
        file.md5 = upper(fs.get_md5(entry.path().string()));
        files[cloud_path(entry.path().string())] = file;
      }
    }
    return files;
  }

  // Expects the live cloud files to be exactly `expected`, by size and plaintext digest.
  void expect_live_files(const std::map<std::string, cloud_entry>& expected) {
    std::map<std::string, cloud_entry> live;
    for (const auto& [path, file] : cloud_files()) {
      if (!file.trashed) live[path] = file;
    }
    for (const auto& [path, file] : expected) {
      auto it = live.find(path);
      if (it == live.end()) {
        ADD_FAILURE() << "missing in the cloud: " << path;
        continue;
      }
      EXPECT_EQ(it->second.size, file.size) << path;
      EXPECT_EQ(it->second.md5, file.md5) << path;
      live.erase(it);
    }
    for (const auto& [path, file] : live) ADD_FAILURE() << "unexpected in the cloud: " << path;
  }

  // Queues `files` for upload as a scan would, with `folder` as the user's backup folder, but
  // leaves the upload worker asleep until upload_queued().
  void queue_uploads(headless::engine& engine, const std::string& folder,
                     const std::vector<std::string>& files) {
    {
      auto guard = engine.session().GetSettings().Lock();
      engine.session().GetUserSettings().SetFoldersToBackup({folder});
    }
    for (const std::string& file : files) engine.queue().add_to_upload_queue(qor::path(file), 0);
  }
  void upload_queued(headless::engine& engine) {
    engine.io().NotifyUploadQueue();
    ASSERT_TRUE(engine.wait_for_transfers(kTransfers));
  }
  // Chunk requests the stand-in received.
  size_t upload_requests() {
    rapidjson::Document reply;
    reply.Parse(standin_.control("transfers/requests").c_str());
    return reply["uploads"].GetArray().Size();
  }
  // Requests the stand-in holds unanswered under its freeze switch.
  int frozen_requests() {
    rapidjson::Document reply;
    reply.Parse(standin_.control("freeze").c_str());
    return reply["held"].GetInt();
  }
  bool wait_until_frozen(int count) {
    const auto deadline = std::chrono::steady_clock::now() + kTransfers;
    while (frozen_requests() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  testing_support::standin_service standin_;
  testing_support::temp_dir local_;
  std::string user_;
  std::string device_;
  std::chrono::seconds low_speed_time_{60};
  uint64_t listing_row_limit_ = CacheService::kMaxListedRows;
};

// Two folders whose names differ in one letter that a LIKE pattern would take for a wildcard,
// nested sub-folders, names that are not ASCII, a file of three upload chunks and empty files.
struct two_folders {
  explicit two_folders(const testing_support::temp_dir& dir)
      : docs(dir.file("my_docs")), look_alike(dir.file("myXdocs")) {
    put(docs + "/readme.txt", "top level\n");
    put(docs + "/a/b/c/d/deep.txt", "five levels down\n");
    put(docs + "/Käyttäjät/Åsa/päiväkirja.txt", "Hyvää huomenta\n");
    put(docs + "/日本語/ファイル.txt", pseudo_random(70000, 1));
    put(docs + "/a/big.bin", pseudo_random(kBigSize, 2));
    put(docs + "/a/empty.txt", "");
    put(docs + "/empty", "");
    put(look_alike + "/readme.txt", "the look-alike folder\n");
    put(look_alike + "/a/b/other.dat", pseudo_random(5000, 3));
    put(look_alike + "/a/empty.txt", "");
  }

  std::unordered_set<std::string> both() const { return {docs, look_alike}; }

  std::string docs;
  std::string look_alike;
};

TEST_F(EndToEndTest, BackupStoresEveryFileAndRestoreGivesThemBackByteForByte) {
  two_folders folders(local_);
  auto engine = logged_in_engine();
  back_up(*engine, folders.both());
  const auto expected = expected_files(engine->fs(), {folders.docs, folders.look_alike});
  ASSERT_EQ(expected.size(), 7u);
  expect_live_files(expected);
  EXPECT_EQ(partial_uploads(), 0);

  testing_support::temp_dir restored;
  ASSERT_TRUE(engine->restore_all(restored.path(), kScan));
  ASSERT_TRUE(engine->wait_for_transfers(kTransfers));
  size_t compared = 0;
  for (const auto& folder : {folders.docs, folders.look_alike}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file() || entry.file_size() == 0) continue;
      const std::string local = entry.path().string();
      const std::string copy = restored.path() + "/" + restored_device(device_) + local;
      ASSERT_TRUE(std::filesystem::is_regular_file(copy)) << copy;
      EXPECT_TRUE(testing_support::read_file(copy) == testing_support::read_file(local)) << copy;
      ++compared;
    }
  }
  EXPECT_EQ(compared, expected.size());
  for (uint64_t i = 0; i < engine->history().get_download_count(); ++i) {
    std::string name, error;
    uint64_t size = 0;
    engine->history().get_download(i, name, size, error);
    EXPECT_EQ(error, "") << name;
  }
  EXPECT_EQ(engine->history().get_download_count(), expected.size());

  // A second restore into the same folder finds every file already there: no "name (1)"
  // copies, no file changed.
  ASSERT_TRUE(engine->restore_all(restored.path(), kScan));
  ASSERT_TRUE(engine->wait_for_transfers(kTransfers));
  size_t restored_files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(restored.path())) {
    restored_files += entry.is_regular_file() ? 1 : 0;
  }
  EXPECT_EQ(restored_files, expected.size());
  EXPECT_EQ(engine->history().get_download_count(), 2 * expected.size());
}

TEST_F(EndToEndTest, CloudFollowsLocalChangesWhileSyncRuns) {
  const std::string folder = local_.file("sync");
  put(folder + "/edit.txt", "first version\n");
  put(folder + "/rename me.txt", "moving\n");
  put(folder + "/sub/gone.txt", "deleted soon\n");
  put(folder + "/sub/keep.txt", "never touched\n");
  put(folder + "/Thumbs.db", "ignored\n");
  auto engine = logged_in_engine();
  back_up(*engine, {folder});
  // A second run finds every file cached and queues nothing; sync then knows the cloud copy.
  const uint64_t uploads = engine->history().get_upload_count();
  back_up(*engine, {folder});
  EXPECT_EQ(engine->history().get_upload_count(), uploads);
  ASSERT_TRUE(engine->pump_until([&] { return engine->sync().WatcherCount() == 1; }, kScan));
  const auto before = cloud_files();

  put(folder + "/edit.txt", "second, longer version\n");
  put(folder + "/sub/new/added.txt", "added while watched\n");
  std::filesystem::rename(folder + "/rename me.txt", folder + "/renamed.txt");
  std::filesystem::remove(folder + "/sub/gone.txt");

  const std::string edited = cloud_path(folder + "/edit.txt");
  const std::string new_md5 = upper(engine->fs().get_md5(folder + "/edit.txt"));
  const auto settled = [&] {
    auto files = cloud_files();
    return files.count(cloud_path(folder + "/sub/new/added.txt")) == 1 &&
           files.count(cloud_path(folder + "/renamed.txt")) == 1 && files[edited].md5 == new_md5 &&
           files[cloud_path(folder + "/rename me.txt")].trashed &&
           files[cloud_path(folder + "/sub/gone.txt")].trashed;
  };
  ASSERT_TRUE(engine->pump_until(settled, kTransfers));
  ASSERT_TRUE(engine->wait_for_transfers(kTransfers));

  expect_live_files(expected_files(engine->fs(), {folder}));
  auto after = cloud_files();
  const std::string kept = cloud_path(folder + "/sub/keep.txt");
  EXPECT_EQ(after[kept].blob, before.at(kept).blob) << "an unchanged file was sent again";
  size_t trashed = 0;
  for (const auto& [path, file] : after) trashed += file.trashed ? 1 : 0;
  EXPECT_EQ(trashed, 2u);
}

TEST_F(EndToEndTest, FolderRenamedAwayKeepsItsCloudCopy) {
  two_folders folders(local_);
  std::filesystem::remove(folders.docs + "/a/big.bin");
  auto engine = logged_in_engine();
  back_up(*engine, folders.both());
  back_up(*engine, folders.both());
  const auto before = cloud_files();
  ASSERT_FALSE(before.empty());

  // As an unmounted drive looks: the folder is simply not there any more.
  std::filesystem::rename(folders.docs, local_.file("elsewhere"));
  back_up(*engine, folders.both());
  // Whatever the watchers saw of the move has been handled as well.
  ASSERT_TRUE(engine->sync().WaitForPendingWork(kScan));
  ASSERT_TRUE(engine->wait_for_transfers(kTransfers));

  const auto after = cloud_files();
  EXPECT_EQ(after.size(), before.size());
  for (const auto& [path, file] : after) {
    EXPECT_FALSE(file.trashed) << path;
    ASSERT_EQ(before.count(path), 1u) << path;
    EXPECT_EQ(file.blob, before.at(path).blob) << path;
  }
}

TEST_F(EndToEndTest, QuotaSmallerThanTheDataStopsWithStatusSevenAndNothingHalfDone) {
  const std::string folder = local_.file("over");
  put(folder + "/one.bin", pseudo_random(5000, 4));
  put(folder + "/two.bin", pseudo_random(6000, 5));
  put(folder + "/sub/three.bin", pseudo_random(7000, 6));
  standin_.control("files/quota", {{"username", user_}, {"total", "4000"}, {"used", "0"}});
  auto engine = logged_in_engine();
  std::atomic<int> over_quota{0};
  auto statuses = engine->io().upload_status.get_observable().subscribe([&](const IOStatus& s) {
    if (s.status == QuotaExceeded) ++over_quota;
  });
  back_up(*engine, {folder});
  statuses.unsubscribe();

  EXPECT_GE(over_quota.load(), 1);
  EXPECT_TRUE(cloud_files().empty());
  EXPECT_EQ(partial_uploads(), 0);
  EXPECT_EQ(engine->queue().get_upload_queue_count(), 0u);
  EXPECT_EQ(engine->queue().get_delete_queue_count(), 0u);
  for (uint64_t i = 0; i < engine->history().get_upload_count(); ++i) {
    std::string name, error;
    uint64_t size = 0;
    engine->history().get_upload(i, name, size, error);
    EXPECT_NE(error, "") << name << " recorded as uploaded";
  }
}

// A folder with a file of three chunks between two small ones.
void make_folder_with_a_big_file(const std::string& folder) {
  put(folder + "/first.txt", "sent before the big one, or after\n");
  put(folder + "/big.bin", pseudo_random(kBigSize, 9));
  put(folder + "/later/last.txt", "one more\n");
}

TEST_F(EndToEndTest, SessionExpiringDuringAnUploadIsRenewedAndTheUploadCompletes) {
  const std::string folder = local_.file("expiring");
  make_folder_with_a_big_file(folder);
  auto engine = logged_in_engine();
  stall_final_chunk();
  engine->start_backup({folder});
  ASSERT_TRUE(wait_until_final_chunk_stalls());
  standin_.expire_sessions();
  release_final_chunk();
  ASSERT_TRUE(engine->wait_for_transfers(kTransfers));
  EXPECT_FALSE(engine->logged_out());
  expect_live_files(expected_files(engine->fs(), {folder}));
}

TEST_F(EndToEndTest, RefusedReloginDuringAnUploadStopsWithNothingRecordedThatTheCloudLacks) {
  const std::string folder = local_.file("refused");
  make_folder_with_a_big_file(folder);
  auto engine = logged_in_engine();
  stall_final_chunk();
  engine->start_backup({folder});
  ASSERT_TRUE(wait_until_final_chunk_stalls());
  standin_.set_switch("refuse_relogin", "1");
  standin_.expire_sessions();
  release_final_chunk();
  ASSERT_TRUE(engine->pump_until([&] { return engine->logged_out(); }, kTransfers));
  // Whatever the workers still do without a user must not reach the cloud.
  ASSERT_TRUE(engine->io().WaitIdle(kTransfers));

  const auto files = cloud_files();
  EXPECT_EQ(files.count(cloud_path(folder + "/big.bin")), 0u);
  const auto expected = expected_files(engine->fs(), {folder});
  for (const auto& [path, file] : files) {
    ASSERT_EQ(expected.count(path), 1u) << path;
    EXPECT_EQ(file.md5, expected.at(path).md5) << path;
  }
  for (uint64_t i = 0; i < engine->history().get_upload_count(); ++i) {
    std::string name, error;
    uint64_t size = 0;
    engine->history().get_upload(i, name, size, error);
    if (!error.empty()) continue;
    bool stored = false;
    for (const auto& [path, file] : files) stored = stored || qor::path(path).get_name_u8() == name;
    EXPECT_TRUE(stored) << name << " recorded as uploaded";
  }
}

// The headless driver as a child process; its output goes to a file.
class driver_process {
 public:
  driver_process(const std::vector<std::string>& args, const std::string& log) {
    std::vector<char*> argv;
    std::string program = TAVRENHOLT_HEADLESS_PATH;
    argv.push_back(program.data());
    args_ = args;
    for (auto& arg : args_) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    env_text.push_back(std::string("TAVRENHOLT_PASSWORD=") + kPassword);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const int result =
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) pid_ = -1;
  }
  ~driver_process() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0; }
  void kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The exit status, or -1 when it did not exit normally within `timeout`.
  int wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }

 private:
  std::vector<std::string> args_;
  pid_t pid_ = -1;
};

TEST_F(EndToEndTest, DriverKilledDuringAnUploadResumesWithNothingLostOrDuplicated) {
  const std::string folder = local_.file("killed");
  put(folder + "/a.txt", "small one\n");
  put(folder + "/b/c.txt", "small two\n");
  put(folder + "/big.bin", pseudo_random(kBigSize, 7));
  put(folder + "/d/e/f.bin", pseudo_random(100000, 8));
  std::string api = standin_.base_url();
  api.pop_back();
  const std::vector<std::string> common = {"--api",     api,   "--ca-file", standin_.ca_file(),
                                           "--user",    user_, "--folder",  folder,
                                           "--timeout", "150"};
  const std::string log = local_.file("driver.log");
  // The driver's device name: it has no stored one either.
  device_ = qor::get_device_name().str();

  {
    // The kill lands while the big file's last chunk waits at the service; the killed
    // driver's session then ends, so that chunk is never taken.
    stall_final_chunk();
    driver_process first(common, log);
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(wait_until_final_chunk_stalls()) << testing_support::read_file(log);
    ASSERT_GT(partial_uploads(), 0);
    first.kill();
  }
  const auto at_kill = cloud_files();
  EXPECT_EQ(at_kill.count(cloud_path(folder + "/big.bin")), 0u);
  standin_.expire_sessions();
  release_final_chunk();

  driver_process second(common, log);
  ASSERT_TRUE(second.started());
  ASSERT_EQ(second.wait(180s), 0) << testing_support::read_file(log);

  qor::fs_impl fs;
  expect_live_files(expected_files(fs, {folder}));
  const auto after = cloud_files();
  for (const auto& [path, file] : at_kill) {
    ASSERT_EQ(after.count(path), 1u) << path;
    EXPECT_EQ(after.at(path).blob, file.blob) << path << " was sent again";
  }
}

// --- Names the cloud cannot hold ----------------------------------------------------------

// Every upload history row as (name, size, error).
std::vector<std::tuple<std::string, uint64_t, std::string>> upload_rows(headless::engine& engine) {
  std::vector<std::tuple<std::string, uint64_t, std::string>> rows;
  for (uint64_t i = 0; i < engine.history().get_upload_count(); ++i) {
    std::string name, error;
    uint64_t size = 0;
    engine.history().get_upload(i, name, size, error);
    rows.emplace_back(name, size, error);
  }
  return rows;
}

// A folder with names that are not valid UTF-8 or hold a '\', beside names the cloud holds as
// they are, and the cloud copies an earlier, lossy mapping made of two of them.
struct odd_names {
  odd_names(const testing_support::temp_dir& dir,
            const std::function<std::string(std::string)>& cloud)
      : root(dir.file("odd")) {
    put(root + "/c\xff.txt", std::string(17, 'a'));
    put(root + "/c\xfe.txt", std::string(25, 'b'));
    put(root + "/new\nline\\back.txt", "the backslash one\n");
    put(root + "/new\nline/back.txt", "the one in a real folder\n");
    put(root + "/d\xff/inside.txt", "below a folder the cloud cannot name\n");
    put(root + "/d\xff/sub/deeper.txt", "further below\n");
    put(root + "/old\\name.txt", "stored as old/name.txt before\n");
    put(root + "/fine.txt", "an ordinary name\n");
    put(root + "/line\nbreak.txt", "valid UTF-8, stored as it is\n");
    lossy = cloud(root + "/c\xef\xbf\xbd.txt");
    split = cloud(root + "/old/name.txt");
  }
  // Names the cloud holds as they are.
  std::vector<std::string> faithful() const {
    return {root + "/new\nline/back.txt", root + "/fine.txt", root + "/line\nbreak.txt"};
  }

  std::string root;
  std::string lossy;
  std::string split;
};

TEST_F(EndToEndTest, NamesTheCloudCannotHoldAreRefusedReportedAndTrashNothing) {
  auto engine = logged_in_engine();
  odd_names odd(local_, [this](const std::string& local) { return cloud_path(local); });
  for (const std::string& path : {odd.lossy, odd.split}) {
    standin_.control("files/put",
                     {{"username", user_}, {"path", path}, {"content", "c2VlbiBiZWZvcmU="}});
  }
  ASSERT_TRUE(engine->refresh_cache(kScan));

  back_up(*engine, {odd.root});
  const auto first = cloud_files();
  std::map<std::string, cloud_entry> expected;
  for (const std::string& local : odd.faithful()) {
    cloud_entry file;
    file.size = std::filesystem::file_size(local);
    file.md5 = upper(engine->fs().get_md5(local));
    expected[cloud_path(local)] = file;
  }
  expected[odd.lossy] = first.at(odd.lossy);
  expected[odd.split] = first.at(odd.split);
  expect_live_files(expected);
  for (const auto& [path, file] : first) EXPECT_FALSE(file.trashed) << path;

  using row = std::tuple<std::string, uint64_t, std::string>;
  const std::vector<row> refused = {
      {"c\xef\xbf\xbd.txt", 17, "Name is not valid UTF-8"},
      {"c\xef\xbf\xbd.txt", 25, "Name is not valid UTF-8"},
      {"new\nline\\back.txt", 18, "Name holds a backslash"},
      {"inside.txt", 37, "Folder name is not valid UTF-8"},
      {"deeper.txt", 14, "Folder name is not valid UTF-8"},
      {"old\\name.txt", 30, "Name holds a backslash"},
  };
  std::vector<row> failed;
  for (const row& r : upload_rows(*engine)) {
    if (!std::get<2>(r).empty()) failed.push_back(r);
  }
  std::sort(failed.begin(), failed.end());
  std::vector<row> sorted = refused;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(failed, sorted);

  // A second run sends nothing again and trashes nothing: not the refused files, not the
  // copies stored under their altered names.
  const uint64_t rows_before = engine->history().get_upload_count();
  back_up(*engine, {odd.root});
  const auto second = cloud_files();
  EXPECT_EQ(second.size(), first.size());
  for (const auto& [path, file] : second) {
    EXPECT_FALSE(file.trashed) << path;
    ASSERT_EQ(first.count(path), 1u) << path;
    EXPECT_EQ(file.blob, first.at(path).blob) << path << " was sent again";
  }
  // Reported again, uploaded never.
  const auto all_rows = upload_rows(*engine);
  EXPECT_EQ(all_rows.size(), rows_before + refused.size());
  for (size_t i = rows_before; i < all_rows.size(); ++i) EXPECT_NE(std::get<2>(all_rows[i]), "");
}

// --- Listings that never end --------------------------------------------------------------

class HostileListingTest : public EndToEndTest {
 protected:
  // A user whose cloud holds a few files, whose next refresh is a full listing.
  std::unique_ptr<headless::engine> engine_with_files() {
    for (int i = 0; i < 3; ++i) {
      standin_.control("files/put", {{"username", user_},
                                     {"path", user_ + "/dev/f" + std::to_string(i) + ".txt"},
                                     {"content", "eA=="}});
    }
    auto engine = logged_in_engine();
    EXPECT_TRUE(engine->refresh_cache(kScan));
    // The refresh stores its time just after `CacheReady`; the next one must list everything.
    EXPECT_TRUE(engine->pump_until(
        [&] { return engine->session().CopyUserSettings().GetLastCacheUpdate() != 0; }, kScan));
    forget_last_update(*engine);
    standin_.control("files/requests", {{"clear", "1"}});
    return engine;
  }
  void forget_last_update(headless::engine& engine) {
    Settings::Guard lock = engine.session().GetSettings().Lock();
    engine.session().GetUserSettings().SetLastCacheUpdate(0);
  }
  int browse_requests() {
    rapidjson::Document reply;
    reply.Parse(standin_.control("files/requests").c_str());
    int count = 0;
    for (const auto& request : reply["requests"].GetArray()) {
      count += std::string(request["operation"].GetString()) == "browse" ? 1 : 0;
    }
    return count;
  }
  // A listing in `paging` mode against an account of 1 GB fails the refresh after `pages`
  // pages, with the cache and its time as they were.
  void expect_endless_listing_to_fail(const std::string& paging, int pages) {
    auto engine = engine_with_files();
    const auto before = cached_paths(*engine);
    standin_.control("files/quota", {{"username", user_}, {"total", "1000000000"}, {"used", "0"}});
    standin_.control("files/switch", {{"name", "paging"}, {"value", paging}});

    EXPECT_FALSE(engine->refresh_cache(kScan));
    EXPECT_TRUE(engine->refresh_failed());
    EXPECT_EQ(browse_requests(), pages);
    EXPECT_EQ(cached_paths(*engine), before);
    EXPECT_EQ(engine->session().CopyUserSettings().GetLastCacheUpdate(), 0);
  }
  std::vector<std::string> cached_paths(headless::engine& engine) {
    std::vector<std::string> paths;
    auto stmt = engine.db().prepare("SELECT path FROM DirEntry ORDER BY path");
    while (stmt && stmt->step() == SQLITE_ROW) paths.push_back(stmt->get_text(0));
    return paths;
  }
};

TEST_F(HostileListingTest, ListingThatIgnoresTheOffsetFailsAtTheSecondPage) {
  auto engine = engine_with_files();
  const auto before = cached_paths(*engine);
  ASSERT_EQ(before.size(), 3u);
  standin_.control("files/switch", {{"name", "paging"}, {"value", "repeat"}});

  EXPECT_FALSE(engine->refresh_cache(kScan));
  EXPECT_TRUE(engine->refresh_failed());
  EXPECT_EQ(browse_requests(), 2);
  EXPECT_EQ(cached_paths(*engine), before);
  EXPECT_EQ(engine->session().CopyUserSettings().GetLastCacheUpdate(), 0);
}

TEST_F(HostileListingTest, EndlessListingStopsAtWhatTheAccountHolds) {
  // 10 000 rows of 1 MiB a page against 1 GB: the first page is already too much.
  expect_endless_listing_to_fail("endless", 1);
}

TEST_F(HostileListingTest, ResetEndsAnEndlessListingWithinOneRequest) {
  auto engine = engine_with_files();
  const auto before = cached_paths(*engine);
  standin_.control("files/quota", {{"username", user_}, {"total", "4611686018427387904"}});
  standin_.control("files/switch", {{"name", "paging"}, {"value", "endless"}});
  engine->cache().UpdateCache();
  const auto deadline = std::chrono::steady_clock::now() + kScan;
  while (browse_requests() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GE(browse_requests(), 3);

  engine->cache().Reset();
  const int at_reset = browse_requests();
  // The refresh holds the connection until it has rolled back; then the history can be read.
  auto read = std::async(std::launch::async, [&] { return engine->history().get_upload_count(); });
  ASSERT_EQ(read.wait_for(kScan), std::future_status::ready);
  EXPECT_LE(browse_requests(), at_reset + 1);
  EXPECT_EQ(cached_paths(*engine), before);
  EXPECT_FALSE(engine->refresh_failed()) << "a cancel is not a failure of the service";
}

// A logout (here: the service refuses the relogin after the session expired) ends the listing
// as promptly as a reset.
TEST_F(HostileListingTest, LogoutEndsAnEndlessListingWithinOneRequest) {
  auto engine = engine_with_files();
  const auto before = cached_paths(*engine);
  standin_.control("files/quota", {{"username", user_}, {"total", "4611686018427387904"}});
  standin_.control("files/switch", {{"name", "paging"}, {"value", "endless"}});
  engine->cache().UpdateCache();
  ASSERT_TRUE(engine->pump_until([&] { return browse_requests() >= 3; }, kScan));

  standin_.set_switch("refuse_relogin", "1");
  standin_.expire_sessions();
  ASSERT_TRUE(engine->pump_until([&] { return engine->logged_out(); }, kScan));
  const int at_logout = browse_requests();
  auto read = std::async(std::launch::async, [&] { return engine->history().get_upload_count(); });
  ASSERT_EQ(read.wait_for(kScan), std::future_status::ready);
  EXPECT_LE(browse_requests(), at_logout + 1);
  EXPECT_EQ(cached_paths(*engine), before);
}

// Rows of empty files add up to no bytes: the row bound ends such a listing.
TEST_F(HostileListingTest, EndlessEmptyRowsFailTheRefreshAtTheRowBound) {
  listing_row_limit_ = 25000;
  // Pages of 10 000 rows: the third passes the bound.
  expect_endless_listing_to_fail("endless_empty", 3);
}

// --- Files that change under the engine -------------------------------------------------------

// Every TransferError text the upload worker emits while it lives.
class error_texts {
 public:
  explicit error_texts(headless::engine& engine)
      : subscription_(
            engine.io().upload_status.get_observable().subscribe([this](const IOStatus& s) {
              if (s.status != TransferError) return;
              std::lock_guard<std::mutex> lock(mutex_);
              texts_.push_back(qor::to_utf8_str(s.text));
            })) {}
  ~error_texts() { subscription_.unsubscribe(); }
  bool any_containing(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(texts_.begin(), texts_.end(),
                       [&](const std::string& t) { return t.find(part) != std::string::npos; });
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
  rx::composite_subscription subscription_;
};

void replace_with_link(const std::string& path, const std::string& target) {
  std::filesystem::remove_all(path);
  std::filesystem::create_symlink(target, path);
}

// A queued file, or a folder on its way, swapped for a link before the upload is sent: the link
// is not followed, and nothing of its target reaches the cloud.
TEST_F(EndToEndTest, LinkSwappedInAfterQueueingIsRefusedAndNothingIsSent) {
  auto engine = logged_in_engine();
  const std::string outside = local_.file("outside");
  put(outside + "/v2.txt", "a secret outside every backup folder\n");
  struct scenario {
    const char* name;
    // The file lies outside every backup folder, as a dropped one may.
    bool dropped;
    // Swaps what lies below `base` for a link.
    std::function<void(const std::string& base)> swap;
  };
  const scenario scenarios[] = {
      {"file", false,
       [&](const std::string& base) {
         replace_with_link(base + "/sub/v2.txt", outside + "/v2.txt");
       }},
      {"folder", false,
       [&](const std::string& base) { replace_with_link(base + "/sub", outside); }},
      {"dropped", true,
       [&](const std::string& base) { replace_with_link(base + "/sub", outside); }},
  };
  for (const scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    const std::string backup = local_.file(std::string("backup_") + s.name);
    const std::string base = s.dropped ? local_.file(std::string("drop_") + s.name) : backup;
    put(backup + "/ok.txt", "sent as usual\n");
    put(base + "/sub/v2.txt", "queued before the swap\n");
    queue_uploads(*engine, backup, {backup + "/ok.txt", base + "/sub/v2.txt"});
    s.swap(base);
    const size_t requests_before = upload_requests();
    const uint64_t rows_before = engine->history().get_upload_count();
    error_texts errors(*engine);
    upload_queued(*engine);

    const auto files = cloud_files();
    EXPECT_EQ(files.count(cloud_path(base + "/sub/v2.txt")), 0u);
    EXPECT_EQ(files.count(cloud_path(backup + "/ok.txt")), 1u);
    // One request, the one file that is still what was queued.
    EXPECT_EQ(upload_requests(), requests_before + 1);
    const auto rows = upload_rows(*engine);
    ASSERT_EQ(rows.size(), rows_before + 2);
    std::map<std::string, std::pair<uint64_t, std::string>> by_name;
    for (size_t i = rows_before; i < rows.size(); ++i) {
      by_name[std::get<0>(rows[i])] = {std::get<1>(rows[i]), std::get<2>(rows[i])};
    }
    EXPECT_EQ(by_name["ok.txt"].second, "");
    // Not even the size of the link's target is recorded.
    EXPECT_EQ(by_name["v2.txt"], (std::pair<uint64_t, std::string>{0, "Failed to read file."}));
    EXPECT_TRUE(errors.any_containing("reached through a symbolic link"));
  }
  EXPECT_EQ(partial_uploads(), 0);
}

// Rewritten in place (same size) or grown while a chunk of its upload waits at the service: the
// final chunk is never sent, the file is queued again and stored whole in its new form.
TEST_F(EndToEndTest, FileChangedDuringItsUploadIsQueuedAgainAndStoredWhole) {
  auto engine = logged_in_engine();
  struct scenario {
    const char* name;
    int chunk;  // the chunk whose request waits while the file changes, from 1
    bool append;
  };
  const scenario scenarios[] = {
      {"rewrite_first", 1, false},
      {"rewrite_middle", 2, false},
      {"append_first", 1, true},
      {"append_middle", 2, true},
  };
  std::vector<std::string> changed;
  uint64_t seed = 30;
  for (const scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    const std::string folder = local_.file(s.name);
    const std::string big = folder + "/big.bin";
    put(big, pseudo_random(kBigSize, ++seed));
    queue_uploads(*engine, folder, {big});
    if (s.chunk > 1) {
      standin_.control(
          "transfers/switch",
          {{"name", "upload"}, {"value", "normal"}, {"times", std::to_string(s.chunk - 1)}});
    }
    standin_.control("transfers/switch",
                     {{"name", "upload"}, {"value", "stall"}, {"times", "1"}, {"then", "1"}});
    error_texts errors(*engine);
    engine->io().NotifyUploadQueue();
    ASSERT_TRUE(wait_until_final_chunk_stalls());
    if (s.append) {
      std::ofstream(big, std::ios::binary | std::ios::app) << "one more line\n";
    } else {
      // The same file, opened and written over, as an editor that saves in place does.
      std::ofstream(big, std::ios::binary | std::ios::in | std::ios::out)
          << pseudo_random(kBigSize, ++seed);
    }
    release_final_chunk();
    ASSERT_TRUE(engine->wait_for_transfers(kTransfers));

    EXPECT_TRUE(errors.any_containing("File changed while uploading"));
    const auto files = cloud_files();
    ASSERT_EQ(files.count(cloud_path(big)), 1u);
    EXPECT_EQ(files.at(cloud_path(big)).size, std::filesystem::file_size(big));
    EXPECT_EQ(files.at(cloud_path(big)).md5, upper(engine->fs().get_md5(big)));
    changed.push_back(big);
  }
  // Nothing recorded as failed: the changed file went again and arrived.
  for (const auto& [name, size, error] : upload_rows(*engine)) EXPECT_EQ(error, "") << name;

  testing_support::temp_dir restored;
  ASSERT_TRUE(engine->restore_all(restored.path(), kScan));
  ASSERT_TRUE(engine->wait_for_transfers(kTransfers));
  for (const std::string& local : changed) {
    const std::string copy = restored.path() + "/" + restored_device(device_) + local;
    ASSERT_TRUE(std::filesystem::is_regular_file(copy)) << copy;
    EXPECT_TRUE(testing_support::read_file(copy) == testing_support::read_file(local)) << copy;
  }
}

// --- A service that stops answering ---------------------------------------------------------

// When each connection_lost of the session manager came.
class lost_connections {
 public:
  explicit lost_connections(headless::engine& engine)
      : subscription_(engine.session_manager().on_state_change().get_observable().subscribe(
            [this](qor::session_state state) {
              if (state != qor::session_state::connection_lost) return;
              std::lock_guard<std::mutex> lock(mutex_);
              times_.push_back(std::chrono::steady_clock::now());
            })) {}
  ~lost_connections() { subscription_.unsubscribe(); }
  std::optional<std::chrono::steady_clock::time_point> first() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (times_.empty()) return std::nullopt;
    return times_.front();
  }

 private:
  std::mutex mutex_;
  std::vector<std::chrono::steady_clock::time_point> times_;
  rx::composite_subscription subscription_;
};

// The service takes the request and never answers, or stops as a whole, while a transfer
// waits: the transfer ends as a network error once nothing has moved for the low-speed time
// (here 2 s, the product's 60 s), and goes on as after any network error.
class StalledServiceTest : public EndToEndTest {
 protected:
  // Well below the 60 s of the product, well above the 2 s of these tests.
  static constexpr auto kWithinTheLimit = 20s;

  void SetUp() override {
    EndToEndTest::SetUp();
    low_speed_time_ = 2s;
  }
  // A file of one chunk in a backup folder of its own, queued and the upload worker woken.
  std::string upload_one_file(headless::engine& engine, const std::string& name, uint64_t seed) {
    const std::string folder = local_.file(name);
    const std::string file = folder + "/one.bin";
    put(file, pseudo_random(300000, seed));
    queue_uploads(engine, folder, {file});
    engine.io().NotifyUploadQueue();
    return file;
  }
  void expect_stored(headless::engine& engine, const std::string& file) {
    ASSERT_TRUE(engine.wait_for_transfers(kTransfers));
    const auto files = cloud_files();
    ASSERT_EQ(files.count(cloud_path(file)), 1u);
    EXPECT_EQ(files.at(cloud_path(file)).md5, upper(engine.fs().get_md5(file)));
    for (const auto& [name, size, error] : upload_rows(engine)) EXPECT_EQ(error, "") << name;
  }
};

TEST_F(StalledServiceTest, TransfersThatGetNoAnswerEndWithinTheLimitAndGoOn) {
  auto engine = logged_in_engine();
  // An upload is intercepted: the connection counts as lost, and the chunk goes again.
  lost_connections lost(*engine);
  standin_.control("freeze", {{"value", "1"}, {"times", "1"}, {"path", "/uploadsmobile"}});
  const std::string file = upload_one_file(*engine, "stalled", 40);
  ASSERT_TRUE(wait_until_frozen(1));
  const auto held = std::chrono::steady_clock::now();
  ASSERT_TRUE(engine->pump_until([&] { return lost.first().has_value(); }, kTransfers));
  EXPECT_LT(*lost.first() - held, kWithinTheLimit);
  expect_stored(*engine, file);

  // A download is not intercepted: it ends as a network error; the next restore brings it.
  testing_support::temp_dir restored;
  const std::string copy = restored.path() + "/" + restored_device(device_) + file;
  standin_.control("freeze",
                   {{"value", "1"}, {"times", "1"}, {"path", "/vestara_api/core/get_file"}});
  ASSERT_TRUE(engine->restore_all(restored.path(), kScan));
  ASSERT_TRUE(wait_until_frozen(2));
  const auto download_held = std::chrono::steady_clock::now();
  ASSERT_TRUE(engine->wait_for_transfers(kTransfers));
  EXPECT_LT(std::chrono::steady_clock::now() - download_held, kWithinTheLimit);
  ASSERT_EQ(engine->history().get_download_count(), 1u);
  std::string name, error;
  uint64_t size = 0;
  engine->history().get_download(0, name, size, error);
  EXPECT_EQ(error, "Network error");
  EXPECT_FALSE(std::filesystem::exists(copy));

  ASSERT_TRUE(engine->restore_all(restored.path(), kScan));
  ASSERT_TRUE(engine->wait_for_transfers(kTransfers));
  ASSERT_TRUE(std::filesystem::is_regular_file(copy));
  EXPECT_TRUE(testing_support::read_file(copy) == testing_support::read_file(file));
  standin_.control("freeze", {{"value", "0"}});
}

TEST_F(StalledServiceTest, UploadWaitingOnAStoppedServiceEndsWithinTheLimitAndGoesOnAfterIt) {
  auto engine = logged_in_engine();
  lost_connections lost(*engine);
  standin_.control("transfers/switch", {{"name", "upload"}, {"value", "stall"}, {"times", "1"}});
  const std::string file = upload_one_file(*engine, "stopped", 41);
  ASSERT_TRUE(wait_until_final_chunk_stalls());
  {
    ASSERT_EQ(::kill(standin_.pid(), SIGSTOP), 0);
    const auto stopped = std::chrono::steady_clock::now();
    const bool ended = engine->pump_until([&] { return lost.first().has_value(); }, kTransfers);
    EXPECT_EQ(::kill(standin_.pid(), SIGCONT), 0);
    ASSERT_TRUE(ended);
    EXPECT_LT(*lost.first() - stopped, kWithinTheLimit);
  }
  release_final_chunk();
  expect_stored(*engine, file);
}

// --- The driver -----------------------------------------------------------------------------

class DriverTest : public EndToEndTest {
 protected:
  std::vector<std::string> arguments(const std::string& folder, const std::string& timeout) {
    std::string api = standin_.base_url();
    api.pop_back();
    device_ = qor::get_device_name().str();
    return {"--api", api,        "--ca-file", standin_.ca_file(), "--user",
            user_,   "--folder", folder,      "--timeout",        timeout};
  }
  std::vector<std::string> lines_of(const std::string& file) {
    std::vector<std::string> lines;
    std::istringstream in(testing_support::read_file(file));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Backs up a folder of one file with the stand-in's listings in `paging` mode; the driver's
  // output, once it has ended with a failure.
  std::vector<std::string> run_with_paging(const std::string& folder, const std::string& paging,
                                           const std::string& timeout) {
    standin_.control("files/switch", {{"name", "paging"}, {"value", paging}});
    put(folder + "/one.txt", "one\n");
    const std::string log = local_.file("driver.log");
    driver_process driver(arguments(folder, timeout), log);
    EXPECT_TRUE(driver.started());
    EXPECT_EQ(driver.wait(120s), 1) << testing_support::read_file(log);
    return lines_of(log);
  }
  static size_t count_containing(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(text) != std::string::npos;
    }));
  }
};

TEST_F(DriverTest, RefusedNamesAreReportedAndEveryLogLineStaysOneLine) {
  const std::string folder = local_.file("driven");
  put(folder + "/c\xff.txt", std::string(17, 'a'));
  const std::string forged = "x\n<01/01/24 00:00:00,000 | Thread 1 [error] | forged.txt";
  put(folder + "/" + forged, "a name with a line break\n");
  put(folder + "/fine.txt", "fine\n");
  const std::string log = local_.file("driver.log");
  driver_process driver(arguments(folder, "150"), log);
  ASSERT_TRUE(driver.started());
  // The refused file makes the run one with failures.
  EXPECT_EQ(driver.wait(180s), 1) << testing_support::read_file(log);

  const auto lines = lines_of(log);
  for (const std::string& line : lines) EXPECT_NE(line.rfind("<01/01/24", 0), 0u) << line;
  EXPECT_EQ(count_containing(lines, "Not uploaded, Name is not valid UTF-8"), 1u);
  EXPECT_EQ(count_containing(
                lines, "Not uploaded, Name is not valid UTF-8: \"" + folder + "/c\\xFF.txt\""),
            1u)
      << testing_support::read_file(log);
  EXPECT_GE(count_containing(lines, "x\\n<01/01/24 00:00:00,000 | Thread 1 [error] | forged.txt"),
            1u);
  EXPECT_EQ(count_containing(lines, "  c\xef\xbf\xbd.txt  17 bytes  Name is not valid UTF-8"), 1u);
  EXPECT_EQ(count_containing(lines, "Done with failures"), 1u);

  qor::fs_impl fs;
  std::map<std::string, cloud_entry> expected;
  for (const std::string& name : {forged, std::string("fine.txt")}) {
    const std::string local = folder + "/" + name;
    cloud_entry file;
    file.size = std::filesystem::file_size(local);
    file.md5 = upper(fs.get_md5(local));
    expected[cloud_path(local)] = file;
  }
  expect_live_files(expected);
}

TEST_F(DriverTest, ListingThatIgnoresPagingEndsTheRunWithAFailure) {
  standin_.control("files/put",
                   {{"username", user_}, {"path", user_ + "/dev/a.txt"}, {"content", "eA=="}});
  const std::string folder = local_.file("plain");
  const auto lines = run_with_paging(folder, "repeat", "150");
  EXPECT_EQ(count_containing(lines, "The cache refresh failed"), 1u);
  EXPECT_EQ(count_containing(lines, "repeats an earlier page"), 1u);
  EXPECT_EQ(cloud_files().count(cloud_path(folder + "/one.txt")), 0u);
}

// A listing that never ends, and never exceeds the account, runs until the driver's own timeout,
// which then ends it: the history is printed and the driver exits.
TEST_F(DriverTest, TimeoutEndsAListingThatNeverEnds) {
  standin_.control("files/quota", {{"username", user_}, {"total", "4611686018427387904"}});
  const auto lines = run_with_paging(local_.file("plain"), "endless", "8");
  EXPECT_EQ(count_containing(lines, "The backup scan did not finish in time"), 1u);
  EXPECT_EQ(count_containing(lines, "Upload history:"), 1u);
  EXPECT_EQ(count_containing(lines, "Done with failures"), 1u);
}

}  // namespace
