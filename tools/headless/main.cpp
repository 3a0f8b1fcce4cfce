// tavrenholt-headless: runs the backup engine without windows. Logs in, backs up the folders it
// is given (or a sample folder it creates), prints the progress and the transfer history, and
// stops once the queues are worked off. With --restore it then restores everything.

#include <fmt/format.h>
#include <wx/init.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine.h"
#include "fs_impl.h"
#include "platform_paths.h"
#include "service/io_status.h"
#include "string_utils.h"

namespace {

// The timeout applies to each waiting step of run by itself, not to the whole program. An upload
// limit of 0 leaves the limit from the settings in force.
struct arguments {
  headless::engine_options engine;
  std::string user;
  std::string password;
  std::vector<std::string> folders;
  std::string restore;
  long timeout_seconds = 600;
  uint64_t upload_limit = 0;
};

void usage() {
  std::fputs(
      "usage: tavrenholt-headless --user NAME --password TEXT [--api https://host:port]\n"
      "         [--ca-file PEM] [--folder DIR]... [--restore DIR] [--timeout SECONDS]\n"
      "         [--upload-limit BYTES_PER_SECOND]\n"
      "The password may also come from the environment variable TAVRENHOLT_PASSWORD.\n"
      "Without --folder a sample folder is created and backed up.\n",
      stderr);
}

// Each option takes a value, so arguments are consumed in pairs. An unknown name or a last name
// without a value gives false, and main then prints the usage.
bool parse(int argc, char** argv, arguments& args) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (name == "--api") {
      args.engine.api = value;
    } else if (name == "--ca-file") {
      args.engine.ca_file = value;
    } else if (name == "--user") {
      args.user = value;
    } else if (name == "--password") {
      args.password = value;
    } else if (name == "--folder") {
      // Repeated folders add up, while for the other options the last value given wins.
      args.folders.push_back(value);
    } else if (name == "--restore") {
      args.restore = value;
    } else if (name == "--timeout") {
      // Text without leading digits becomes 0, which the final check refuses because the timeout
      // must be positive.
      args.timeout_seconds = std::strtol(value.c_str(), nullptr, 10);
    } else if (name == "--upload-limit") {
      args.upload_limit = std::strtoull(value.c_str(), nullptr, 10);
    } else {
      return false;
    }
  }
  // The environment is consulted only when the command line gave no password, so the option takes
  // precedence.
  if (args.password.empty()) {
    if (const char* env = std::getenv("TAVRENHOLT_PASSWORD")) args.password = env;
  }
  while (!args.engine.api.empty() && args.engine.api.back() == '/') args.engine.api.pop_back();
  return !args.user.empty() && !args.password.empty() && args.timeout_seconds > 0;
}

// A few files in nested folders, some with names that are not ASCII; made once and kept.
std::string make_sample_folder(qor::fs& fs) {
  const std::string root = qor::get_temp_path().str() + "/tavrenholt-sample";
  // An existing folder is returned as it stands, without a look at its contents. Files a user
  // changed or removed there are not restored.
  if (fs.dir_exists(root)) return root;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"readme.txt", "A sample folder backed up by tavrenholt-headless.\n"},
      {"notes/päiväkirja.txt", "Tänään varmuuskopioin kansion.\n"},
      {"notes/deep/er/list.csv", "a,b,c\n1,2,3\n"},
      {"photos/kuva 1.jpg", std::string(300000, '\x5a')},
  };
  for (const auto& [name, content] : files) {
    const qor::path file(root + "/" + name);
    // Three of the sample files lie in subfolders, so the parent must exist before the file is
    // opened.
    fs.mkpath(file.get_parent_dir_u8());
    auto out = fs.open_wb(file);
    // A file that cannot be opened is left out, and the backup goes ahead with the rest.
    if (!out->is_valid()) continue;
    out->fwrite(content.data(), 1, content.size());
  }
  return root;
}

// Outside text (file names, service replies) printed on one line.
std::string printable(const std::wstring& text) {
  // The conversion may throw on text it cannot represent. Callers are transfer callbacks in the
  // middle of printing, so a placeholder is returned instead of letting the exception out.
  try {
    return qor::escape_for_log(qor::to_utf8_str(text));
  } catch (const std::exception&) {
    return "?";
  }
}

const char* status_name(int32_t status) {
  switch (status) {
    case FileUploadStarted:
      return "upload";
    case UploadPassStarted:
      return "upload pass";
    case TransfersIdle:
      return "idle";
    case TransferError:
      return "error";
    case FileDownloadStarted:
      return "download";
    case DownloadsComplete:
      return "downloads complete";
    case UploadsComplete:
      return "uploads complete";
    case QuotaExceeded:
      return "quota exceeded";
    case QueueSizeChanged:
      return "queue size";
  }
  // Reached for values without a case above, so a caller always has a string to print.
  return "status";
}

// Prints statuses and every tenth of each transfer's progress.
class progress_printer {
 public:
  void status(const char* side, const IOStatus& status) {
    // Counted ahead of the filter and the lock; the counter is atomic because the two directions
    // may report from different threads. A non-zero count makes the exit code 1.
    if (status.status == TransferError || status.status == QuotaExceeded) ++failures_;
    if (status.status == TransfersIdle || status.status == UploadPassStarted) return;
    // One mutex serves both directions, which keeps their lines whole and also guards the transfer
    // records that progress changes.
    std::lock_guard<std::mutex> lock(mutex_);
    if (status.status == FileUploadStarted || status.status == FileDownloadStarted) {
      std::printf("%s: %s \"%s\" (%llu queued)\n", side, status_name(status.status),
                  printable(status.text).c_str(), static_cast<unsigned long long>(status.value));
    } else if (status.status == TransferError) {
      std::printf("%s: error: %s\n", side, printable(status.text).c_str());
    } else {
      std::printf("%s: %s (%llu)\n", side, status_name(status.status),
                  static_cast<unsigned long long>(status.value));
    }
    std::fflush(stdout);
  }
  struct transfer {
    // Starts below 0 so that the first report, even at 0%, counts as a new tenth and is printed.
    int tenth = -1;
    int64_t done = 0;
  };

  // Prints only when a new tenth is reached. With a total of 1000, a count of 349 gives tenth 3
  // and prints 30%, 380 is still 3 and stays silent, and 400 prints 40%. If the next count is 0,
  // it lies below 400, so the tenth is reset and 0% is printed for the new file.
  void progress(const char* side, transfer& last, std::pair<int64_t, int64_t> done) {
    // Without a positive total there is no percentage, and a zero would be a division by zero.
    if (done.second <= 0) return;
    // Uploads count the tag beyond the file's size.
    const int tenth = static_cast<int>(std::min<int64_t>(done.first * 10 / done.second, 10));
    std::lock_guard<std::mutex> lock(mutex_);
    // A count that goes back is the next file (or a restart).
    if (done.first < last.done) last.tenth = -1;
    // Stored before the early return, so a step back is measured against the latest count and not
    // against the last one printed.
    last.done = done.first;
    if (tenth <= last.tenth) return;
    last.tenth = tenth;
    std::printf("%s: %d%% of %lld bytes\n", side, tenth * 10, static_cast<long long>(done.second));
    std::fflush(stdout);
  }
  int failures() const { return failures_; }

  transfer upload;
  transfer download;

 private:
  std::mutex mutex_;
  std::atomic<int> failures_{0};
};

// Prints both histories; the number of rows that record a failure.
int print_history(qor::io_history_mapper& history) {
  int failed = 0;
  // An empty error text marks a row as a success; any other text is printed in place of "ok" and
  // counted.
  const auto print_row = [&failed](const std::string& name, uint64_t size,
                                   const std::string& error) {
    if (!error.empty()) ++failed;
    std::printf("  %s  %llu bytes  %s\n", qor::escape_for_log(name).c_str(),
                static_cast<unsigned long long>(size),
                error.empty() ? "ok" : qor::escape_for_log(error).c_str());
  };
  std::printf("Upload history:\n");
  // The row count is read once, before the loop, so rows added meanwhile are not printed.
  for (uint64_t i = 0, n = history.get_upload_count(); i < n; ++i) {
    std::string name, error;
    uint64_t size = 0;
    history.get_upload(i, name, size, error);
    print_row(name, size, error);
  }
  std::printf("Download history:\n");
  for (uint64_t i = 0, n = history.get_download_count(); i < n; ++i) {
    std::string name, error;
    uint64_t size = 0;
    history.get_download(i, name, size, error);
    print_row(name, size, error);
  }
  std::fflush(stdout);
  return failed;
}

int run(const arguments& args) {
  headless::engine engine(args.engine);
  // Must follow the engine's construction, which sets the limit from the settings and would
  // otherwise overwrite this one.
  if (args.upload_limit > 0) engine.http().set_max_send_speed(args.upload_limit);
  progress_printer printer;
  auto subscriptions = std::vector<rx::composite_subscription>{
      engine.io().upload_status.get_observable().subscribe(
          [&printer](const IOStatus& s) { printer.status("up", s); }),
      engine.io().download_status.get_observable().subscribe(
          [&printer](const IOStatus& s) { printer.status("down", s); }),
      engine.io().upload_progress.get_observable().subscribe(
          [&printer](std::pair<int64_t, int64_t> p) { printer.progress("up", printer.upload, p); }),
      engine.io().download_progress.get_observable().subscribe(
          [&printer](std::pair<int64_t, int64_t> p) {
            printer.progress("down", printer.download, p);
          }),
  };
  const auto timeout = std::chrono::seconds(args.timeout_seconds);

  std::printf("Logging in as %s\n", args.user.c_str());
  std::fflush(stdout);
  // A refused or late login throws from here; main reports it and returns 1.
  engine.login(args.user, args.password, timeout);

  // The set drops duplicates, so a folder given twice is backed up once.
  std::unordered_set<std::string> folders(args.folders.begin(), args.folders.end());
  if (folders.empty()) folders.insert(make_sample_folder(engine.fs()));
  for (const auto& folder : folders) {
    std::printf("Backing up %s\n", qor::escape_for_log(folder).c_str());
  }
  std::fflush(stdout);

  const char* failure = nullptr;
  // Each step runs only if the one before it succeeded. The scan has to end before the transfers
  // are waited for, because queues that are still unfilled would already look worked off.
  if (!engine.wait_for_scans(engine.start_backup(folders), timeout)) {
    failure = engine.refresh_failed() ? "The cache refresh failed"
                                      : "The backup scan did not finish in time";
  } else if (!engine.wait_for_transfers(timeout)) {
    failure = "The transfers did not finish in time";
  } else if (!args.restore.empty()) {
    std::printf("Restoring everything into %s\n", args.restore.c_str());
    std::fflush(stdout);
    engine.fs().mkpath(args.restore);
    if (!engine.restore_all(args.restore, timeout)) {
      failure = engine.refresh_failed() ? "The cache refresh failed"
                                        : "The cache refresh did not finish in time";
    } else if (!engine.wait_for_transfers(timeout)) {
      failure = "The transfers did not finish in time";
    }
  }
  if (failure != nullptr) {
    std::printf("%s\n", failure);
    // Whatever still runs holds the database, which the history is read from.
    engine.cancel_work();
  }
  const bool ok = failure == nullptr;
  // A file the history records as not sent is no success either.
  const int failed_rows = print_history(engine.history());
  // The observers refer to printer, which is destroyed before engine, so they are detached before
  // the engine's shutdown can report anything more.
  for (auto& subscription : subscriptions) subscription.unsubscribe();
  // One failed file may be counted by both the printer and the history. That does no harm, as only
  // a sum of zero matters.
  const int failures = printer.failures() + failed_rows;
  std::printf("%s\n", ok && failures == 0 ? "Done" : "Done with failures");
  std::fflush(stdout);
  return ok && failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  arguments args;
  if (!parse(argc, argv, args)) {
    usage();
    return 2;
  }
  // The toolkit's base layer answers the system version for the user agent.
  wxInitializer wx;
  // Failures while the engine is built or run end here as exit code 1, apart from the 2 for wrong
  // usage. The toolkit initialiser stands outside the block, so it outlives the engine.
  try {
    return run(args);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tavrenholt-headless: %s\n", error.what());
    return 1;
  }
}
