#include "cloud/threaded_uploader.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "bytes.h"
#include "ccm.h"
#include "cloud/chunked_uploader.h"
#include "cloud/cloud_file.h"
#include "cloud/crypto_attributes.h"
#include "cloud/encrypted_data_channel.h"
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

// Runs chunked_encrypt_file for one upload. Every way out of the upload passes through stop(),
// so the thread never outlives the channel it fills.
class encryption_thread {
 public:
  encryption_thread(session& session, fs& fs, cloud_file& file, encrypted_data_channel& channel)
      : channel_(channel),
        thread_(chunked_encrypt_file, std::ref(session), std::ref(fs), std::ref(file),
                std::ref(channel)) {}
  encryption_thread(const encryption_thread&) = delete;
  encryption_thread& operator=(const encryption_thread&) = delete;
  ~encryption_thread() { stop(); }

  void stop() {
    if (!thread_.joinable()) return;
    QOR_LOG_DEBUG("Close channel");
    channel_.close();
    QOR_LOG_DEBUG("Joining thread");
    thread_.join();
    QOR_LOG_DEBUG("thread joined");
  }

 private:
  encrypted_data_channel& channel_;
  std::thread thread_;
};

}  // namespace

void chunked_encrypt_file(session& session, fs& fs, cloud_file& file,
                          encrypted_data_channel& channel) {
  try {
    std::unique_ptr<qor::file> in = fs.open_rb(file.local_path);
    if (!in || !in->is_valid()) {
      throw file_error(fmt::format("{}: Failed to open for reading", file.local_path.str()));
    }
    const std::shared_ptr<user> owner = session.get_user();
    if (!owner) throw std::logic_error("Upload without a logged-in user");
    encrypted_stream stream(owner->get_key(), file.attributes->get_iv(),
                            file.attributes->get_adata(), file.size, *in, file.local_path);
    uint64_t epoch = 0;
    for (;;) {
      uint64_t position = 0;
      if (channel.take_seek(&position, &epoch)) stream.seek(position);
      bytes chunk = stream.next_chunk();
      if (chunk.is_empty()) {
        // The last chunk may still be resumed or restarted: wait for a seek or the end.
        if (!channel.finish(epoch)) return;
        continue;
      }
      QOR_LOG_DEBUG("Encrypted {}", chunk.size());
      if (!channel.push(chunk.get(), chunk.size(), epoch)) {
        QOR_LOG_DEBUG("Channel was closed, encryption aborted");
        return;
      }
    }
  } catch (...) {
    channel.fail(std::current_exception());
  }
}

threaded_chunked_uploader::threaded_chunked_uploader(int32_t retry_delay_ms)
    : retry_delay_ms_(retry_delay_ms) {}

void threaded_chunked_uploader::upload(session& session, http& http, const std::string& url, fs& fs,
                                       cloud_file& file, transfer_progress& progress) {
  const std::string upload_id = gen_uuid();
  if (!file.attributes) file.attributes = std::make_unique<crypto_attributes>();
  const std::string iv_text = file.attributes->get_iv().base_64();
  const std::string adata = file.attributes->get_adata();
  const uint64_t total = file.size + CCM_FILE_TAG_LEN;

  bytes buffer(CCM_CHUNK_SIZE);
  encrypted_data_channel channel;
  encryption_thread encryptor(session, fs, file, channel);

  const std::string name = file.cloud_path.get_name_u8();
  const std::string request_url = http.mkurl(url, {{"iv", iv_text},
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

  // The encryption thread moves the engine when it takes the request; the channel's epoch keeps
  // chunks encrypted for the old position from being popped.
  auto reposition = [&](uint64_t position, const std::string& held) {
    QOR_LOG_WARN("Server is missing chunks, it has \"{}\" and I've uploaded \"{}\" bytes", held,
                 fmt::format("0-{}/{}", offset - 1, total));
    if (++repositions > chunked_uploader::kMaxRepositions) {
      throw std::logic_error(
          fmt::format("Upload failed, the service lost the upload {} times in a row", repositions));
    }
    offset = position;
    channel.request_seek(position);
  };

  for (;;) {
    QOR_LOG_TRACE("Wait for data");
    if (!channel.pop(buffer)) {
      QOR_LOG_DEBUG("Done reading for channel");
      QOR_LOG_DEBUG("Finished upload, last code was: {}", last_status);
      encryptor.stop();
      if (std::exception_ptr error = channel.error()) std::rethrow_exception(error);
      throw std::logic_error(
          fmt::format("Upload failed, last code was: {} should be: 200", last_status));
    }
    QOR_LOG_INFO("Buffer size={} file_position={}", buffer.data_size(), offset);
    bytes chunk;
    chunk.set_weak_ref(buffer.get(), buffer.data_size());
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
      QOR_LOG_TRACE("Try {} of {}", attempts + 1, MAX_REQUEST_RETRY_LIMIT);
      std::unique_ptr<http_response> reply;
      try {
        reply = http.post_data(request_url, chunk, headers, on_progress);
      } catch (const http_error& error) {
        if (error.get_code() == kCancelled) throw;
        QOR_LOG_WARN("Chunk request failed: {}", error.what());
      }
      if (reply) {
        last_status = reply->code;
        QOR_LOG_DEBUG("Code: {}", reply->code);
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
            // Only a JSON confirmation counts for the last chunk; before it, the next chunk's
            // reply names the range the service holds.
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
          if (offset == total) {
            QOR_LOG_DEBUG("Finished upload, last code was: {}", last_status);
            encryptor.stop();
            return;
          }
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
