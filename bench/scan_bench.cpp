// Speed of the backup scan on a tree of small files against the physical limit of that work: a
// plain recursive walk that lstats and digests (MD5) every file. The scan runs twice through the
// real cache and backup services on a file database, with an in-process cloud that lists
// nothing: first against an empty cache (every file is queued), then with every file cached as
// it is (every file is compared by digest, nothing is queued).
//
//   build/bench/scan_bench [files]    (default 100000, in folders four levels deep)

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/init.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "closure_queue.h"
#include "cloud/cloud_file.h"
#include "cloud/cloud_fs_api.h"
#include "cloud_cache/cache_schema.h"
#include "cloud_cache/entry_mapper.h"
#include "cloud_cache/queue_mapper.h"
#include "core/session/app_session.h"
#include "core/settings/settings_io.h"
#include "fs_impl.h"
#include "http.h"
#include "service/backup_service.h"
#include "service/cache_service.h"
#include "service/cache_state.h"
#include "service/sync_service.h"
#include "sql_transaction.h"
#include "sqlitedb.h"
#include "thread_pool_impl.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int kFanOut = 10;
constexpr int kLevels = 4;
constexpr const char* kUser = "bench@example.com";

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A cloud that holds nothing and has nothing new; every call returns at once.
class empty_cloud : public qor::cloud_fs_api {
 public:
  void rm(qor::cloud_file_map&) override {}
  void move_to_trash(qor::cloud_file_map&) override {}
  void move_to_trash(std::vector<std::string>&) override {}
  void mkdir(std::vector<std::string>&) override {}
  void mkdir(std::unordered_set<std::string>&) override {}
  void mv(const std::string&, const std::string&) override {}
  void cp(const std::string&, const std::string&) override {}
  void browse(const std::string&, qor::cloud_files&, int64_t) override {}
  void browse(qor::cloud_files&, int64_t) override {}
  void browse(const std::string&, qor::on_file&&, int64_t) override {}
  void browse(qor::on_file&&, int64_t) override {}
  qor::listing_page browse(qor::on_file&&, int64_t, uint64_t, uint64_t) override { return {}; }
  void browse_backup(qor::cloud_files&, const std::string&, const std::string&) override {}
  void browse_backup(qor::on_file&&, const std::string&, const std::string&) override {}
  void browse_backup(qor::on_file&&, const std::string&, const std::string&, uint64_t,
                     uint64_t) override {}
  void browse_backup(qor::cloud_files&, qor::cloud_files&, qor::cloud_files&, qor::cloud_files&,
                     const std::string&, const std::string&) override {}
  void no_browse() override {}
  void log(int64_t, int64_t, bool& browse_required, qor::log_records&) override {
    browse_required = false;
  }
  void log(int64_t, int64_t, qor::dated_log_records&) override {}
  void list_devices(std::vector<qor::device>&, const std::string&) override {}
  void hard_link(std::vector<std::pair<std::string, std::string>>&) override {}
};

// The services only register their cancel flags; no request is ever made.
class no_network : public qor::http {
 public:
  std::unique_ptr<qor::http_response> post(const std::string&, const qor::http_fields&,
                                           const qor::http_fields&, const qor::http_progress&,
                                           const qor::http_write_callback&, bool, bool) override {
    return nullptr;
  }
  std::unique_ptr<qor::http_response> post_data_with_params(
      const std::string&, qor::bytes&, const qor::http_fields&, const qor::http_fields&,
      const qor::http_progress&, const qor::http_write_callback&, bool) override {
    return nullptr;
  }
  std::unique_ptr<qor::http_response> post_data(const std::string&, qor::bytes&,
                                                const qor::http_fields&, const qor::http_progress&,
                                                const qor::http_write_callback&, bool) override {
    return nullptr;
  }
  std::unique_ptr<qor::http_response> get(const std::string&, const qor::http_fields&,
                                          const qor::http_fields&, const qor::http_progress&,
                                          const qor::http_write_callback&, bool) override {
    return nullptr;
  }
  std::string mkurl(const std::string& url, const qor::http_fields&) override { return url; }
  void set_interceptor(const qor::http_interceptor&) override {}
  void set_injected_headers(const qor::http_fields&) override {}
  void set_max_recv_speed(std::uint64_t) override {}
  void set_max_send_speed(std::uint64_t) override {}
  void register_flag_for_current_thread(std::atomic<bool>&) override {}
  void unregister_flag(std::atomic<bool>&) override {}
};

// Settings stay in memory: a benchmark must not touch the user's settings file.
class memory_settings_io : public SettingsIO {
 public:
  bool Load(qor::fs&, Settings&) override { return false; }
  bool Write(qor::fs&, Settings&) override { return true; }
};

// folder/d0/d1/d2/d3/fN: `files` small files of distinct content.
void make_tree(const std::string& root, int files) {
  const int folders = 10000;  // kFanOut ^ kLevels
  int made = 0;
  for (int f = 0; f < folders && made < files; ++f) {
    std::string dir = root;
    for (int level = kLevels - 1, rest = f; level >= 0; --level) {
      int divisor = 1;
      for (int i = 0; i < level; ++i) divisor *= kFanOut;
      dir += "/d" + std::to_string(rest / divisor);
      rest %= divisor;
    }
    std::filesystem::create_directories(dir);
    const int here = (files - made + folders - f - 1) / (folders - f);
    for (int i = 0; i < here; ++i, ++made) {
      const std::string path = dir + "/file " + std::to_string(made) + ".txt";
      std::string content = "file " + std::to_string(made) + "\n";
      content.append(64 + made % 900, static_cast<char>('a' + made % 26));
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || ::write(fd, content.data(), content.size()) < 0) std::abort();
      ::close(fd);
    }
  }
}

struct walked_file {
  std::string path;
  uint64_t size;
  std::string md5;
};

std::string md5_file(const std::string& path, std::vector<unsigned char>& buffer) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  ssize_t n;
  while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
    EVP_DigestUpdate(ctx, buffer.data(), n);
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, digest, &length);
  EVP_MD_CTX_free(ctx);
  static const char* hex = "0123456789ABCDEF";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 15];
  }
  return text;
}

// The limit: readdir, lstat and digest of every regular file, nothing else.
void plain_walk(const std::string& dir, std::vector<walked_file>& out,
                std::vector<unsigned char>& buffer) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      plain_walk(path, out, buffer);
    } else if (S_ISREG(st.st_mode)) {
      out.push_back({path, static_cast<uint64_t>(st.st_size), md5_file(path, buffer)});
    }
  }
  ::closedir(d);
}

double time_plain_walk(const std::string& root, std::vector<walked_file>& files) {
  std::vector<unsigned char> buffer(64 * 1024);
  files.clear();
  const auto start = clock_type::now();
  plain_walk(root, files, buffer);
  return seconds_since(start);
}

// The services as the application composes them for a scan, on a file database.
class scan_rig {
 public:
  explicit scan_rig(const std::string& db_path)
      : pool_(10),
        db_(db_path),
        entries_(db_, keys_),
        queue_(db_, keys_),
        sync_(session_, fs_, db_, queue_, hooks()),
        backup_(session_, fs_, db_, std::function<void()>(), sync_, cache_, http_, settings_io_,
                entries_, queue_),
        cache_(session_, settings_io_, fs_, http_, pool_, db_, entries_, cloud_) {
    keys_.init_userdb(db_);
    keys_.init_transfer_queuedb(db_);
    session_.GetSettings().SetDeviceName("0a:1b:2c:3d:4e:5f_benchhost");
    session_.create_user(kUser, kUser, "secret", qor::bytes("AAAAAAAAAAAAAAAAAAAAAA=="));
    subscription_ = cache_.state.get_observable().subscribe([this](int state) {
      if (state != BackupScanDone) return;
      std::lock_guard<std::mutex> lock(mutex_);
      ++scans_;
      done_.notify_all();
    });
  }
  // The watchers the scans asked for were never created: nothing runs the GUI queue.
  ~scan_rig() { subscription_.unsubscribe(); }

  // One backup run from the request to the end of its scan, in seconds.
  double scan(const std::string& folder) {
    std::unique_lock<std::mutex> lock(mutex_);
    const int target = scans_ + 1;
    const auto start = clock_type::now();
    backup_.StartBackup({folder});
    done_.wait(lock, [&] { return scans_ >= target; });
    return seconds_since(start);
  }

  // Stores every walked file in the cache as the cloud would list it after a backup.
  void cache_as_uploaded(const std::vector<walked_file>& files) {
    qor::sql_transaction transaction(db_);
    const std::string device = session_.GetSettings().GetDeviceName();
    for (const auto& walked : files) {
      qor::cloud_file file;
      file.local_path = walked.path;
      file.make_cloud_path(session_, device);
      file.size = walked.size;
      file.md5 = walked.md5;
      entries_.insert_file(file);
    }
    transaction.commit();
    queue_.clear_upload_queue();
  }

  uint64_t queued() { return queue_.get_upload_queue_count(); }
  uint64_t to_delete() { return queue_.get_delete_queue_count(); }

 private:
  SyncService::Hooks hooks() {
    SyncService::Hooks hooks;
    hooks.poster = gui_.poster();
    const auto gui = std::this_thread::get_id();
    hooks.on_gui_thread = [gui] { return std::this_thread::get_id() == gui; };
    hooks.notify_upload = [] {};
    return hooks;
  }

  qor::closure_queue gui_;
  qor::fs_impl fs_;
  Session session_;
  memory_settings_io settings_io_;
  no_network http_;
  empty_cloud cloud_;
  qor::thread_pool_impl pool_;
  qor::sqlitedb db_;
  qor::cache keys_;
  qor::entry_mapper entries_;
  qor::queue_mapper queue_;
  SyncService sync_;
  BackupService backup_;
  CacheService cache_;

  std::mutex mutex_;
  std::condition_variable done_;
  int scans_ = 0;
  rx::composite_subscription subscription_;
};

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
  if (files <= 0 || files > 10000000) {
    std::fprintf(stderr, "usage: scan_bench [files]\n");
    return 2;
  }
  char work_template[] = "/tmp/scan-bench-XXXXXX";
  const char* made = ::mkdtemp(work_template);
  if (made == nullptr) return 1;
  const std::string work = made;
  // The log file goes to the settings folder; keep it out of the user's.
  ::setenv("XDG_DATA_HOME", (work + "/data").c_str(), 1);
  const std::string tree = work + "/tree";
  // The settings model asks the toolkit's base layer for the user's folders.
  wxInitializer wx;

  std::printf("Making %d files in folders %d levels deep...\n", files, kLevels);
  std::fflush(stdout);
  make_tree(tree, files);

  std::vector<walked_file> walked;
  // Warms the page cache, so that every timed pass reads from memory alike.
  time_plain_walk(tree, walked);
  const double walk = time_plain_walk(tree, walked);
  const long walk_rss = peak_rss_kib();

  double first = 0, second = 0;
  uint64_t first_queued = 0, second_queued = 0, second_deletes = 0;
  {
    scan_rig rig(work + "/cache.bin");
    first = rig.scan(tree);
    first_queued = rig.queued();
    rig.cache_as_uploaded(walked);
    second = rig.scan(tree);
    second_queued = rig.queued();
    second_deletes = rig.to_delete();
  }
  const long peak = peak_rss_kib();
  std::filesystem::remove_all(work);

  const double n = static_cast<double>(walked.size());
  std::printf("plain walk + lstat + MD5:  %8.3f s  %10.0f files/s\n", walk, n / walk);
  std::printf("first scan (empty cache):  %8.3f s  %10.0f files/s  %.2fx the walk  (%llu queued)\n",
              first, n / first, first / walk, static_cast<unsigned long long>(first_queued));
  std::printf(
      "second scan (unchanged):   %8.3f s  %10.0f files/s  %.2fx the walk  (%llu queued, "
      "%llu to delete)\n",
      second, n / second, second / walk, static_cast<unsigned long long>(second_queued),
      static_cast<unsigned long long>(second_deletes));
  std::printf("targets: second within 2x, first within 3x of the walk\n");
  std::printf("peak memory: %.1f MiB (%.1f MiB after the walk); target under 200 MiB\n",
              peak / 1024.0, walk_rss / 1024.0);
  return first_queued == walked.size() && second_queued == 0 ? 0 : 1;
}
