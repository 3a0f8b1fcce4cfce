/*
 * Restores queued cloud files one after another on a worker thread. The thread asks `HasWork` and
 * then calls `RunPass`, whose pass pops an id, looks up the cached file, settles a local path and
 * downloads to it. Each file's result goes to the history and the status stream, except that a
 * cancelled download leaves no record. Known transfer errors are dealt with per file and the pass
 * goes on; whatever else escapes ends the pass and makes the thread back off. Other threads step
 * in only through notifying, interrupting and stopping.
 */
#include "service/download_worker.h"

#include <sys/stat.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "cloud/api_paths.h"
#include "cloud/cloud_file.h"
#include "cloud/downloader.h"
#include "cloud_cache/entry_mapper.h"
#include "cloud_cache/history_mapper.h"
#include "cloud_cache/queue_mapper.h"
#include "core/config.h"
#include "core/session/app_session.h"
#include "crypto_error.h"
#include "file_error.h"
#include "fs.h"
#include "http_error.h"
#include "log.h"
#include "path.h"
#include "sql_transaction.h"
#include "string_utils.h"

namespace {

constexpr int kCancelled = WorkerCancel::kCancelled;
constexpr char kSeparator = '/';

// `lstat` examines the link itself, so a dangling link is found too. A path that does not exist,
// or cannot be examined, counts as no symlink.
bool IsSymlink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string LastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

DownloadWorker::DownloadWorker(Session& session, qor::http& http, qor::fs& fs, qor::sqlitedb& db,
                               qor::downloader& encrypted, qor::downloader& plain,
                               qor::io_history_mapper& history, qor::entry_mapper& entries,
                               qor::queue_mapper& queue, rx::subjects::subject<IOStatus>& status,
                               qor::transfer_progress& progress,
                               std::chrono::milliseconds retry_delay)
    : session_(session),
      http_(http),
      fs_(fs),
      db_(db),
      encrypted_(encrypted),
      plain_(plain),
      history_(history),
      entries_(entries),
      queue_(queue),
      status_(status),
      progress_(progress),
      cancel_(http, thread_),
      thread_([this] { return RunPass(); }, [this] { return HasWork(); }, retry_delay,
              "Terminating download IO service",
              [this] { status_.get_subscriber().on_completed(); }) {
  // Started last, because the new thread may call `HasWork` and `RunPass` at once and they use the
  // other members.
  thread_.Start();
}

DownloadWorker::~DownloadWorker() {
  // The thread's own destructor joins it.
  Stop();
}

void DownloadWorker::Notify() {
  thread_.Notify([this] { Emit(QueueSizeChanged, queue_.get_download_queue_count()); });
}

// Clearing the queue runs between two cancels: the second reaches a download whose row was popped
// before the queue was emptied.
void DownloadWorker::Interrupt() {
  cancel_.Interrupt([this] {
    qor::sql_transaction transaction(db_);
    queue_.clear_download_queue();
    transaction.commit();
  });
}

// The loop is told to end before the cancel. The other way round, the thread could return from the
// cancelled download, find itself still live and pop the next file.
void DownloadWorker::Stop() {
  thread_.Stop();
  cancel_.Cancel();
}

// With the folder "/home/u/Downloads/", "bob/x1_laptop/docs//a.txt" becomes
// "x1_laptop/docs//a.txt", then "laptop/docs//a.txt", and ends as
// "/home/u/Downloads/laptop/docs/a.txt".
std::optional<std::string> DownloadWorker::TargetPath(const std::string& download_folder,
                                                      const std::string& cloud_path) {
  std::string folder = download_folder;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  // A download folder of "" or "/" would put restored files anywhere in the tree.
  if (folder.empty()) return std::nullopt;

  std::string rest = qor::after_first(cloud_path, '/');
  const size_t underscore = rest.find('_');
  // Only an underscore in the first component ends a prefix: "laptop/my_file" stays whole. Without
  // any slash the second search gives `npos`, the largest value, so "x1_file" is still cut to
  // "file".
  if (underscore != std::string::npos && underscore < rest.find('/')) {
    rest = rest.substr(underscore + 1);
  }
  // System calls end a path at the first NUL, so the file opened would not be the one checked
  // here.
  if (rest.find('\0') != std::string::npos) return std::nullopt;

  std::string target = folder;
  bool named = false;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    const std::string part = rest.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // Refused outright instead of resolved. Whole components are compared, so a name such as
    // "a..b" passes.
    if (part == "..") return std::nullopt;
    target += kSeparator;
    target += part;
    named = true;
  }
  // Without a name the target would be the download folder itself.
  if (!named) return std::nullopt;
  return target;
}

// The number goes before the last dot of the name, and dots in folder names do not count: for n =
// 2, "/d.x/a.tar.gz" gives "/d.x/a.tar (2).gz" and "/d.x/README" gives "/d.x/README (2)".
std::string DownloadWorker::CollisionCandidate(const std::string& target, unsigned int n) {
  const size_t slash = target.rfind('/');
  const std::string parent = slash == std::string::npos ? "" : target.substr(0, slash);
  const std::string name = LastComponent(target);
  const std::string number = " (" + std::to_string(n) + ")";
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return parent + kSeparator + name + number;
  return parent + kSeparator + name.substr(0, dot) + number + "." + name.substr(dot + 1);
}

// The login test matches the one in `Pass`; without it, rows queued while logged out could keep
// waking a pass that fetches nothing.
bool DownloadWorker::HasWork() {
  return session_.is_logged_in() && queue_.get_download_queue_count() > 0;
}

// Catches everything, so no exception leaves the thread's work function. A cancellation sleeps
// without an error report; other failures are reported and retried after the delay.
WorkerThread::Rest DownloadWorker::RunPass() {
  try {
    return Pass();
  } catch (const qor::http_error& e) {
    if (e.get_code() == kCancelled) return WorkerThread::Rest::kSleep;
    QOR_LOG_ERROR("Download pass failed, http error: {}", e.what());
    Emit(TransferError, 0, qor::to_utf16_str_lossy(e.what()));
  } catch (const std::exception& e) {
    QOR_LOG_ERROR("Download pass failed: {}", e.what());
    Emit(TransferError, 0, qor::to_utf16_str_lossy(e.what()));
  } catch (...) {
    QOR_LOG_ERROR("Download pass failed with an unknown error");
    Emit(TransferError, 0, L"Unknown error");
  }
  return WorkerThread::Rest::kBackoff;
}

WorkerThread::Rest DownloadWorker::Pass() {
  // Nothing is fetched while nobody is logged in: the guest has no key of its own.
  if (session_.is_logged_in()) {
    // The mapper re-reads its count when a pop finds nothing, so a stale count ends here.
    while (thread_.live() && PopAndRestore() && queue_.get_download_queue_count() > 0) {
    }
  }
  // Sent after each pass that ends without an exception, including one that fetched nothing or was
  // stopped between files.
  Emit(DownloadsComplete);
  Emit(TransfersIdle);
  return WorkerThread::Rest::kSleep;
}

// The result says only whether a row was there: a rejected, missing or failed file also returns
// true, so the loop moves on to the next.
bool DownloadWorker::PopAndRestore() {
  uint64_t id = 0;
  std::unique_ptr<qor::cloud_file> file;
  {
    // The pop is committed before the transfer starts, so the transaction is not held open during
    // network traffic, and a file that fails later is not put back in the queue.
    qor::sql_transaction transaction(db_);
    if (!queue_.pop_download_queue(id)) {
      transaction.commit();
      return false;
    }
    file = entries_.get_file(id);
    transaction.commit();
  }
  if (!file) {
    QOR_LOG_ERROR("Queued download {} is no longer cached", id);
    Fail("", 0, "File not found", "File not found");
    return true;
  }

  const std::string cloud_path = file->cloud_path.str();
  const std::string folder = session_.CopyUserSettings().GetDownloadPath();
  const std::optional<std::string> target = TargetPath(folder, cloud_path);
  const std::string shown = target ? LastComponent(*target) : LastComponent(cloud_path);
  // Sent before the file is placed, so skipped and rejected files are announced as well.
  Emit(FileDownloadStarted, queue_.get_download_queue_count(), qor::to_utf16_str_lossy(shown));

  const Placement placement = target ? Place(*file, folder, *target) : Placement::kRejected;
  if (placement == Placement::kRejected) {
    QOR_LOG_ERROR("Download Error, unsafe target for \"{}\"", cloud_path);
    Fail(shown, file->size, "Failed to open for writing",
         "Refused to restore outside the download folder: " + cloud_path);
  } else if (placement == Placement::kPresent) {
    QOR_LOG_INFO("Already exists, Skipped");
    // The empty text is the same as for a finished download, so the history shows a skipped file
    // as a success.
    history_.insert_download(file->local_path.get_name_u8(), file->size, "");
  } else {
    Download(*file);
  }
  return true;
}

DownloadWorker::Placement DownloadWorker::Place(qor::cloud_file& file, std::string folder,
                                                const std::string& target) {
  // Folders on the way that are symlinks could lead anywhere; the download folder itself is
  // the user's choice and may be one.
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  // For the folder "/d" and the target "/d/a/b/c.txt" this checks "/d/a" and "/d/a/b". The folder
  // is passed over, and the last component is left to the loop below. The trailing slashes had to
  // go first, so that the search starts at the separator.
  size_t slash = target.find('/', folder.size());
  while (slash != std::string::npos && slash < target.size()) {
    const size_t next = target.find('/', slash + 1);
    if (next == std::string::npos) break;
    if (IsSymlink(target.substr(0, next))) return Placement::kRejected;
    slash = next;
  }

  std::string candidate = target;
  for (unsigned int n = 1;; ++n) {
    // A symlink counts as taken: the download never goes through it.
    if (!IsSymlink(candidate)) {
      if (!fs_.exists(candidate)) {
        file.local_path = candidate;
        return Placement::kDownload;
      }
      // An empty digest (none cached, or the file cannot be read) never matches.
      const std::string md5 = fs_.get_md5(candidate);
      if (!md5.empty() && !file.md5.empty() && qor::is_equal_ignore_case(md5, file.md5)) {
        file.local_path = candidate;
        return Placement::kPresent;
      }
    }
    // Built from the original target each time, giving "a (2).txt" and not "a (1) (2).txt". An
    // identical copy under an earlier numbered name is found on the way, so repeated restores do
    // not pile up copies.
    candidate = CollisionCandidate(target, n);
  }
}

// Http, file and crypto errors are settled here and the pass continues. Other exceptions reach
// `RunPass`, which backs off.
void DownloadWorker::Download(qor::cloud_file& file) {
  const std::string name = file.local_path.get_name_u8();
  QOR_LOG_INFO("Download file \"{}\" \"{}\" {} bytes", file.cloud_path.str(), file.local_path.str(),
               file.size);
  try {
    {
      WorkerCancel::Attached attached(cancel_);
      // Checked after attaching, to catch a logout whose interrupt came too early to cancel this
      // request. The cancel code makes the handler below return without a history row.
      if (!session_.is_logged_in()) throw qor::http_error("Logged out", kCancelled);
      qor::downloader* downloader = &encrypted_;
      if (file.flags & qor::cloud_file::kUnencrypted) {
        QOR_LOG_INFO("File is unencrypted");
        downloader = &plain_;
      } else {
        QOR_LOG_INFO("File is encrypted");
      }
      downloader->download(session_, http_, config::get_api_url(qor::API_DOWNLOAD), fs_, file,
                           progress_);
    }
    history_.insert_download(name, file.size, "");
  } catch (const qor::http_error& e) {
    // A cancelled download leaves no target behind and is not recorded.
    if (e.get_code() == kCancelled) return;
    QOR_LOG_ERROR("Download Error, http error: {}", e.what());
    Fail(name, file.size, "Network error", e.what());
  } catch (const qor::file_error& e) {
    QOR_LOG_ERROR("Download Error, file error: {}", e.what());
    Fail(name, file.size, "Failed to open for writing", e.what());
  } catch (const qor::crypto_error& e) {
    QOR_LOG_ERROR("Download Error, crypto error: {}", e.what());
    Fail(name, file.size, "Failed to decrypt", e.what());
  }
}

// The history gets the short fixed text and subscribers the detailed message. The row is written
// first, so a subscriber that reads the history on this event can find it.
void DownloadWorker::Fail(const std::string& name, uint64_t size, const char* history_text,
                          const std::string& message) {
  history_.insert_download(name, size, history_text);
  Emit(TransferError, 0, qor::to_utf16_str_lossy(message));
}

void DownloadWorker::Emit(int32_t code, uint64_t value, std::wstring text) {
  status_.get_subscriber().on_next(IOStatus{code, value, std::move(text)});
}
