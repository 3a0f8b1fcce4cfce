/*
 * Receives one download through the write_ callback, which cuts the input at the expected length
 * and passes it to a consumer, a writer thread or the file itself. fetch drives the requests and
 * resumes cut transfers from the shared byte count, while file write errors are only remembered
 * until finish reports them. A caller with a file therefore runs fetch, then finish, and only then
 * renames the partial file with publish_restored_file. The free functions choose, check and
 * publish the paths involved.
 */
#include "cloud/download_sink.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

#include "cloud/threaded_writer.h"
#include "file_error.h"
#include "fs.h"
#include "http_error.h"
#include "log.h"
#include "uuid.h"

namespace qor {
namespace {

bool is_no_space(int error) { return error == ENOSPC || error == EDQUOT; }

// The umask without changing it (umask(2) can only be read by setting it, which races with
// other threads creating files); Linux reports it in /proc/self/status.
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

constexpr int kCancelled = 42;
constexpr int kPartialFile = 18;
constexpr int kFailed = 7;

}  // namespace

download_sink::download_sink(const path& p, fs& fs, transfer_progress& progress, uint64_t expected)
    : download_sink(http_write_callback(), progress, expected) {
  out_ = fs.create_private_wb(p);
  if (out_->is_valid() && expected > threaded_writer::kSlotSize) {
    writer_ = std::make_unique<threaded_writer>(*out_);
  }
}

// Defined here because the header only forward-declares threaded_writer, which unique_ptr must see
// as a complete type to delete.
download_sink::~download_sink() = default;

download_sink::download_sink(http_write_callback consume, transfer_progress& progress,
                             uint64_t expected)
    : expected_(expected), consume_(std::move(consume)) {
  write_ = [this](void* data, size_t size) {
    uint64_t take = size;
    // With 100 bytes expected and 90 held, a block of 30 gives take = 10 and sets overflowed_;
    // later blocks give 0.
    if (bytes_written_ + take > expected_) {
      overflowed_ = true;
      take = bytes_written_ < expected_ ? expected_ - bytes_written_ : 0;
    }
    if (take > 0 && consume_) {
      consume_(data, static_cast<size_t>(take));
    } else if (take > 0 && writer_) {
      writer_->write(data, static_cast<size_t>(take));
    } else if (take > 0) {
      // Cleared so that a short write which sets no errno is recorded as EIO, not as some older
      // error.
      errno = 0;
      if (out_->fwrite(data, 1, take) != take && write_error_ == 0) {
        write_error_ = errno != 0 ? errno : EIO;
      }
    }
    // Counted even when the write failed: this count drives the Range and length checks, and
    // finish reports the failure.
    bytes_written_ += take;
  };
  auto publisher = progress.get_subscriber();
  on_progress_ = [this, publisher](long long total, long long done, long long, long long) {
    // A resumed request counts from zero: with 60 of 100 bytes held, done 10 and total 40 are
    // published as 70 of 100.
    const int64_t base = static_cast<int64_t>(resume_offset_);
    publisher.on_next({base + done, base + total});
  };
}

void download_sink::fetch(const std::function<std::unique_ptr<http_response>()>& request,
                          bool first_may_be_partial) {
  for (;;) {
    const uint64_t before = bytes_written_;
    begin_request();
    std::unique_ptr<http_response> reply;
    try {
      reply = request();
    } catch (const http_error& error) {
      const int code = error.get_code();
      QOR_LOG_WARN("Download request failed with code ({}, {}). Bytes written to this point: {}",
                   code, curl_easy_strerror(static_cast<CURLcode>(code)), bytes_written_);
      if (code == kCancelled) throw;
      // A cut that brought nothing new would be retried for ever.
      if (code != kPartialFile || bytes_written_ == before || overflowed_) {
        throw http_error(fmt::format("Failed to download file: {}", code), kFailed);
      }
      QOR_LOG_INFO("Retry with Range: {}-{}", bytes_written_, expected_ - 1);
      continue;
    }
    const long status = reply->code;
    const bool resumed = before > 0;
    // A 200 to a resumed request would carry the file from its start again, which does not fit
    // behind the bytes already held.
    const bool status_ok =
        resumed ? status == 206 : (status == 200 || (first_may_be_partial && status == 206));
    if (!status_ok) {
      throw http_error(fmt::format("Failed to download file: {}", status), kFailed);
    }
    if (overflowed_ || bytes_written_ != expected_) {
      throw http_error(
          fmt::format("Failed to download file: {} of {} bytes", bytes_written_, expected_),
          kFailed);
    }
    return;
  }
}

void download_sink::finish(const path& target) {
  int error = write_error_;
  // The writer thread works on out_, so it is finished before the close. The earliest error is the
  // one kept.
  if (writer_) {
    const int late = writer_->finish();
    if (error == 0) error = late;
  }
  errno = 0;
  if (out_ && out_->close() != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (is_no_space(error)) {
    throw disk_full_error(fmt::format("{}: Failed because of no space", target.str()));
  }
  if (error != 0) {
    throw file_error(fmt::format("{}: Failed while writing {}", target.str(), error));
  }
}

bool create_private_file(const path& p) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool is_plain_target_path(const path& p) {
  const std::string& text = p.str();
  if (text.empty() || text.find('\0') != std::string::npos) return false;
  size_t start = (text[0] == '/') ? 1 : 0;
  for (;;) {
    // A backslash separates too, so "a\..\b" is refused like "a/../b". A trailing separator or a
    // bare "/" leaves an empty part and is refused as well.
    const size_t end = text.find_first_of("/\\", start);
    const std::string part = text.substr(start, end == std::string::npos ? end : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

bool publish_restored_file(const path& from, const path& target) {
  if (std::rename(from.c_str(), target.c_str()) != 0) return false;
  ::chmod(target.c_str(), 0666 & ~current_umask());
  return true;
}

path partial_path_for(const path& target) {
  std::string parent = target.get_parent_dir_u8();
  if (!parent.empty() && parent.back() != '/') parent += '/';
  // For "/data/a.txt" this gives "/data/.a.txt.{uuid}.part"; staying in the target's folder lets
  // rename replace the target without crossing file systems.
  return path(fmt::format("{}.{}.{}.part", parent, target.get_name_u8(), gen_uuid()));
}

}  // namespace qor
