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
#include "cloud/encrypted_stream.h"
#include "cloud/held_range.h"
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
