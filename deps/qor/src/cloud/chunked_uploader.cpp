#include "cloud/chunked_uploader.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "bytes.h"
#include "ccm.h"
#include "ccm_engine.h"
#include "cloud/cloud_file.h"
#include "cloud/crypto_attributes.h"
#include "cloud/json_util.h"
#include "cloud/session.h"
#include "cloud/user.h"
#include "file.h"
#include "file_error.h"
#include "fs.h"
#include "http.h"
#include "http_error.h"
#include "log.h"
#include "string_utils.h"
#include "uuid.h"

namespace qor {
namespace {

constexpr int kCancelled = 42;
constexpr uint64_t kTagLen = CCM_FILE_TAG_LEN;

// The range "a-b/total" of a 201 reply; `ok` is false when a number does not parse.
struct held_range {
  bool ok = false;
  uint64_t first = 0;
  uint64_t next = 0;  // b + 1
};

bool parse_decimal(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

held_range parse_held_range(const std::string& body) {
  held_range range;
  const std::string span = body.substr(0, body.find('/'));
  const size_t dash = span.find('-');
  uint64_t a = 0;
  uint64_t b = 0;
  if (dash == std::string::npos || !parse_decimal(span.substr(0, dash), &a) ||
      !parse_decimal(span.substr(dash + 1), &b) || b == UINT64_MAX) {
    return range;
  }
  range.ok = true;
  range.first = a;
  range.next = b + 1;
  return range;
}

// The encrypted stream of one file, produced chunk by chunk from any position. The engine
// borrows key, IV and associated data, so this object keeps its own copies.
class encrypted_stream {
 public:
  encrypted_stream(const bytes& key, const bytes& iv, const std::string& adata, uint64_t size,
                   file& in, const path& local_path)
      : key_(key),
        iv_(iv),
        adata_(adata),
        size_(size),
        in_(in),
        local_path_(local_path),
        engine_(key_, iv_, adata_, size_, CCM_FILE_TAG_LEN),
        buffer_(new uint8_t[CCM_FILE_PIECE]()) {}

  uint64_t total() const { return size_ + kTagLen; }

  // Makes the next chunk start at `position` of the stream. The engine's counter and CBC-MAC
  // cover everything before, so a fresh engine encrypts the plaintext again up to the block
  // that holds the position.
  void seek(uint64_t position) {
    engine_.reset(key_, iv_, adata_, size_, CCM_FILE_TAG_LEN);
    uint64_t aligned = position / CCM_BLOCK_SIZE * CCM_BLOCK_SIZE;
    // The last plaintext block is encrypted by the step that appends the tag.
    if (size_ > 0 && aligned >= size_) aligned = (size_ - 1) / CCM_BLOCK_SIZE * CCM_BLOCK_SIZE;
    if (size_ == 0) aligned = 0;
    ccm_ctx* ctx = engine_.get();
    while (ctx->offset < aligned) {
      const uint64_t n = std::min<uint64_t>(CCM_FILE_PIECE, aligned - ctx->offset);
      if (in_.fseek(ctx->offset, SEEK_SET) != 0 || read_up_to(in_, buffer_.get(), n) != n) {
        throw_changed();
      }
      encrypt_chunked_block_into(ctx, buffer_.get(), n, ctx->chunk_buffer);
      ctx->offset += n;
    }
    skip_ = position - aligned;
    tag_sent_ = false;
  }

  // The next chunk, viewed in the engine's buffer; empty once the stream is complete.
  bytes next_chunk() {
    bytes chunk;
    ccm_ctx* ctx = engine_.get();
    uint8_t* data = nullptr;
    uint64_t count = 0;
    if (size_ == 0) {
      if (tag_sent_) return chunk;
      // An empty message has no CBC-MAC, so the tag is taken from the fresh state.
      copy_chunked_tag(ctx, ctx->chunk_buffer);
      data = ctx->chunk_buffer;
      count = kTagLen;
      tag_sent_ = true;
    } else {
      if (ctx->remaining <= 0) return chunk;
      data = engine_.encrypt_chunked_fh(nullptr, buffer_.get(), in_);
      if (data == nullptr) throw_changed();
      count = static_cast<uint64_t>(ctx->count);
      if (ctx->remaining == 0) check_no_more_bytes();
    }
    chunk.set_weak_ref(data + skip_, count - skip_);
    skip_ = 0;
    return chunk;
  }

 private:
  // A file that grew after its size was taken would be stored cut short.
  void check_no_more_bytes() {
    uint8_t extra = 0;
    if (in_.fseek(size_, SEEK_SET) != 0 || in_.fread(&extra, 1, 1) != 0) throw_changed();
  }

  [[noreturn]] void throw_changed() const {
    throw file_error(fmt::format("{}: File changed while uploading", local_path_.str()));
  }

  const bytes key_;
  const bytes iv_;
  const std::string adata_;
  const uint64_t size_;
  file& in_;
  const path& local_path_;
  ccm_engine engine_;
  std::unique_ptr<uint8_t[]> buffer_;
  uint64_t skip_ = 0;
  bool tag_sent_ = false;
};

}  // namespace

chunked_uploader::chunked_uploader(int32_t retry_delay_ms) : retry_delay_ms_(retry_delay_ms) {}

void chunked_uploader::upload(session& session, http& http, const std::string& url, fs& fs,
                              cloud_file& file, transfer_progress& progress) {
  const std::string upload_id = gen_uuid();
  if (!file.attributes) file.attributes = std::make_unique<crypto_attributes>();
  // A relogin may replace the user during the upload; the key of this snapshot stays valid.
  const std::shared_ptr<user> owner = session.get_user();
  const bytes key = owner->get_key();
  const bytes iv = file.attributes->get_iv();
  const std::string adata = file.attributes->get_adata();

  std::unique_ptr<qor::file> in = fs.open_rb(file.local_path);
  if (!in || !in->is_valid()) {
    throw file_error(fmt::format("{}: Failed to open for reading", file.local_path.str()));
  }
  encrypted_stream stream(key, iv, adata, file.size, *in, file.local_path);
  const uint64_t total = stream.total();

  const std::string name = file.cloud_path.get_name_u8();
  const std::string request_url = http.mkurl(url, {{"iv", iv.base_64()},
                                                   {"adata", adata},
                                                   {"filename", name},
                                                   {"dir", file.cloud_path.get_parent_dir_u8()},
                                                   {"flags", "0"},
                                                   {"overwrite", "1"}});
  const std::string encoded_name = url_encode(name);
  QOR_LOG_DEBUG("Upload: {} ", name);
  QOR_LOG_DEBUG("URLENC: {}", encoded_name);

  auto publisher = progress.get_subscriber();
  const int64_t size_for_progress = static_cast<int64_t>(file.size);
  uint64_t offset = 0;
  int repositions = 0;
  long last_status = 0;
  stream.seek(0);

  auto reposition = [&](uint64_t position, const std::string& held) {
    QOR_LOG_WARN("Server is missing chunks, it has \"{}\" and I've uploaded \"{}\" bytes", held,
                 fmt::format("0-{}/{}", offset - 1, total));
    if (++repositions > kMaxRepositions) {
      throw std::logic_error(
          fmt::format("Upload failed, the service lost the upload {} times in a row", repositions));
    }
    offset = position;
    stream.seek(position);
  };

  for (;;) {
    bytes chunk = stream.next_chunk();
    if (chunk.is_empty()) {
      throw std::logic_error(
          fmt::format("Upload failed, last code was: {} should be: 200", last_status));
    }
    const uint64_t end = offset + chunk.size();
    const http_fields headers = {
        {"Content-Length", std::to_string(chunk.size())},
        {"Content-Range", fmt::format("bytes {}-{}/{}", offset, end - 1, total)},
        {"Session-ID", upload_id},
        {"Expect", ""},
        {"Content-Disposition",
         fmt::format("form-data; name=\"files[]\"; filename=\"{}\"", encoded_name)}};
    const uint64_t chunk_start = offset;
    http_progress on_progress = [&publisher, chunk_start, size_for_progress](
                                    long long, long long, long long, long long uploaded) {
      publisher.on_next({static_cast<int64_t>(chunk_start) + uploaded, size_for_progress});
    };

    for (int attempts = 0;;) {
      std::unique_ptr<http_response> reply;
      try {
        reply = http.post_data(request_url, chunk, headers, on_progress);
      } catch (const http_error& error) {
        if (error.get_code() == kCancelled) throw;
        QOR_LOG_WARN("Chunk request failed: {}", error.what());
      }
      if (reply) {
        last_status = reply->code;
        QOR_LOG_DEBUG("Chunk: \"{}\"", reply->code);
        if (reply->code == 201) {
          const held_range held = parse_held_range(reply->body);
          const std::string held_text =
              held.ok ? fmt::format("{}-{}", held.first, held.next - 1) : std::string("?");
          offset = end;
          if (!held.ok) {
            QOR_LOG_WARN("Failed to parse response {}", "not a byte range");
            reposition(0, held_text);
          } else if (held.first != 0 || held.next > end) {
            // A range that does not start at 0, or claims bytes never sent, cannot be resumed.
            reposition(0, held_text);
          } else if (held.next != end) {
            reposition(held.next, held_text);
          }
          break;
        }
        if (reply->code == 200) {
          std::optional<int> code;
          try {
            code = json_code(*json_parse(reply->body));
          } catch (const json_error&) {
            // The service's answer to this chunk is unknown; the next chunk's reply names the
            // range it holds. Only a JSON confirmation counts for the last chunk.
            if (end == total) {
              throw std::logic_error(fmt::format("Upload failed {}", "final reply is not JSON"));
            }
            offset = end;
            break;
          }
          if (!code || *code != 200) {
            throw std::logic_error(fmt::format("Upload failed {}", reply->body));
          }
          offset = end;
          if (offset == total) return;
          break;
        }
      }
      ++attempts;
      const int64_t delay = int64_t{attempts} * retry_delay_ms_;
      if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      if (attempts >= MAX_REQUEST_RETRY_LIMIT) {
        throw http_error(fmt::format("{}: ", file.local_path.str()), 7);
      }
    }
  }
}

}  // namespace qor
