/*
 * Posts the encrypted stream chunk by chunk and keeps offset_, the stream position of the next
 * chunk, in step with what the service says it holds. send repeats one chunk until read_reply
 * gives a verdict: 201 names the held range, 200 is judged by its body, and other statuses are
 * tried again. When the range disagrees with what was sent, reposition moves both offset_ and the
 * stream, so the caller must fetch its next chunk only after send returns.
 */
#include "cloud/chunk_sender.h"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "cloud/chunked_uploader.h"
#include "cloud/cloud_file.h"
#include "cloud/crypto_attributes.h"
#include "cloud/held_range.h"
#include "cloud/json_error.h"
#include "cloud/json_util.h"
#include "http_error.h"
#include "log.h"
#include "string_utils.h"
#include "uuid.h"

namespace qor {
namespace {

constexpr int kCancelled = 42;
constexpr int kNetworkFailure = 7;

}  // namespace

// The id and URL are built once, so every chunk and retry of this sender carries the same
// Session-ID. http and progress are kept by reference and must outlive the sender.
chunk_sender::chunk_sender(http& http, const std::string& url, const cloud_file& file,
                           uint64_t total, int32_t retry_delay_ms, transfer_progress& progress,
                           std::function<void(uint64_t)> seek)
    : http_(http),
      local_path_(file.local_path.str()),
      upload_id_(gen_uuid()),
      request_url_(http.mkurl(url, {{"iv", file.attributes->get_iv().base_64()},
                                    {"adata", file.attributes->get_adata()},
                                    {"filename", file.cloud_path.get_name_u8()},
                                    {"dir", file.cloud_path.get_parent_dir_u8()},
                                    {"flags", "0"},
                                    {"overwrite", "1"}})),
      encoded_name_(url_encode(file.cloud_path.get_name_u8())),
      total_(total),
      size_for_progress_(static_cast<int64_t>(file.size)),
      retry_delay_ms_(retry_delay_ms),
      progress_(progress),
      seek_(std::move(seek)) {
  QOR_LOG_DEBUG("Upload: {} ", file.cloud_path.get_name_u8());
  QOR_LOG_DEBUG("URLENC: {}", encoded_name_);
}

http_fields chunk_sender::headers_for(uint64_t end) const {
  // The last byte of the range is inclusive: the first 100 bytes of a 116-byte stream give length
  // 100 and "bytes 0-99/116".
  return {{"Content-Length", std::to_string(end - offset_)},
          {"Content-Range", fmt::format("bytes {}-{}/{}", offset_, end - 1, total_)},
          {"Session-ID", upload_id_},
          {"Expect", ""},
          {"Content-Disposition",
           fmt::format("form-data; name=\"files[]\"; filename=\"{}\"", encoded_name_)}};
}

bool chunk_sender::send(bytes& chunk) {
  const uint64_t end = offset_ + chunk.size();
  const http_fields headers = headers_for(end);
  auto publisher = progress_.get_subscriber();
  const uint64_t chunk_start = offset_;
  const int64_t size_for_progress = size_for_progress_;
  // The reported position counts from the start of the stream, so a retry begins again at
  // chunk_start.
  http_progress on_progress = [&publisher, chunk_start, size_for_progress](
                                  long long, long long, long long, long long uploaded) {
    publisher.on_next({static_cast<int64_t>(chunk_start) + uploaded, size_for_progress});
  };

  // attempts is local, so each chunk gets a fresh set of three tries.
  for (int attempts = 0;;) {
    std::unique_ptr<http_response> reply;
    try {
      reply = http_.post_data(request_url_, chunk, headers, on_progress);
    } catch (const http_error& error) {
      // A cancel must leave at once; any other http_error counts as a failed attempt.
      if (error.get_code() == kCancelled) throw;
      QOR_LOG_WARN("Chunk request failed: {}", error.what());
    }
    if (reply) {
      switch (read_reply(*reply, end)) {
        case reply_outcome::done:
          QOR_LOG_DEBUG("Finished upload, last code was: {}", last_status_);
          return true;
        case reply_outcome::next:
          return false;
        case reply_outcome::retry:
          break;
      }
    }
    ++attempts;
    // Widened to 64 bits before multiplying. With a retry delay of 500 ms the first wait is 500 ms
    // and the second 1000 ms.
    const int64_t delay = int64_t{attempts} * retry_delay_ms_;
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (attempts >= MAX_REQUEST_RETRY_LIMIT) {
      throw http_error(fmt::format("{}: ", local_path_), kNetworkFailure);
    }
  }
}

chunk_sender::reply_outcome chunk_sender::read_reply(const http_response& reply, uint64_t end) {
  last_status_ = reply.code;
  QOR_LOG_DEBUG("Chunk: \"{}\"", reply.code);
  if (reply.code == 201) {
    const held_range held = parse_held_range(reply.body);
    const std::string held_text =
        held.ok ? fmt::format("{}-{}", held.first, held.next - 1) : std::string("?");
    // Set before any reposition, whose log line reports offset_ as the bytes sent.
    offset_ = end;
    if (!held.ok) {
      QOR_LOG_WARN("Failed to parse response {}", "not a byte range");
      reposition(0, held_text);
    } else if (held.first != 0 || held.next > end) {
      // A range that does not start at 0, or claims bytes never sent, cannot be resumed.
      reposition(0, held_text);
    } else if (held.next != end) {
      // For example, end 40 with a held range of 0-24 resumes at byte 25.
      reposition(held.next, held_text);
    }
    return reply_outcome::next;
  }
  if (reply.code != 200) return reply_outcome::retry;

  std::optional<int> code;
  try {
    code = json_code(*json_parse(reply.body));
  } catch (const json_error&) {
    // The service's answer to this chunk is unknown; the next chunk's reply names the range it
    // holds. Only a JSON confirmation counts for the last chunk.
    if (end == total_) {
      throw std::logic_error(fmt::format("Upload failed {}", "final reply is not JSON"));
    }
    offset_ = end;
    return reply_outcome::next;
  }
  // A JSON body without code 200 is a refusal even under HTTP 200; the throw passes through send
  // without a retry.
  if (!code || *code != 200) throw std::logic_error(fmt::format("Upload failed {}", reply.body));
  offset_ = end;
  return offset_ == total_ ? reply_outcome::done : reply_outcome::next;
}

void chunk_sender::reposition(uint64_t position, const std::string& held) {
  QOR_LOG_WARN("Server is missing chunks, it has \"{}\" and I've uploaded \"{}\" bytes", held,
               fmt::format("0-{}/{}", offset_ - 1, total_));
  // The count runs over the sender's whole life and accepted chunks do not reset it: three
  // repositions pass, the fourth throws.
  if (++repositions_ > kMaxRepositions) {
    throw std::logic_error(
        fmt::format("Upload failed, the service lost the upload {} times in a row", repositions_));
  }
  // Both must move together, or Content-Range would describe other bytes than the next chunk
  // holds.
  offset_ = position;
  seek_(position);
}

}  // namespace qor
