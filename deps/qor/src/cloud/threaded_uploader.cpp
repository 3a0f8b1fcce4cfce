#include "cloud/threaded_uploader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "bytes.h"
#include "ccm.h"
#include "cloud/chunk_sender.h"
#include "cloud/cloud_file.h"
#include "cloud/crypto_attributes.h"
#include "cloud/encrypted_data_channel.h"
#include "cloud/encrypted_stream.h"
#include "cloud/session.h"
#include "cloud/user.h"
#include "file.h"
#include "file_error.h"
#include "fs.h"
#include "http.h"
#include "log.h"

namespace qor {
namespace {

// Runs chunked_encrypt_file for one upload. Every way out of the upload passes through stop(),
// so the thread never outlives the channel it fills.
class encryption_thread {
 public:
  encryption_thread(session& session, qor::file& in, cloud_file& file,
                    encrypted_data_channel& channel)
      : channel_(channel),
        thread_(chunked_encrypt_file, std::ref(session), std::ref(in), std::ref(file),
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

void chunked_encrypt_file(session& session, qor::file& in, cloud_file& file,
                          encrypted_data_channel& channel) {
  try {
    const std::shared_ptr<user> owner = session.get_user();
    if (!owner) throw std::logic_error("Upload without a logged-in user");
    encrypted_stream stream(owner->get_key(), file.attributes->get_iv(),
                            file.attributes->get_adata(), file.size, in, file.local_path);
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
  if (!file.attributes) file.attributes = std::make_unique<crypto_attributes>();
  // Opened here, so that the size every chunk's range names is the open file's.
  std::unique_ptr<qor::file> in = open_upload_source(fs, file);
  // No chunk of this file is longer than the file and its tag.
  const size_t chunk_size =
      static_cast<size_t>(std::min<uint64_t>(CCM_CHUNK_SIZE, file.size + CCM_FILE_TAG_LEN));
  bytes buffer(chunk_size);
  encrypted_data_channel channel(chunk_size);
  encryption_thread encryptor(session, *in, file, channel);

  // The encryption thread moves the engine when it takes the request; the channel's epoch keeps
  // chunks encrypted for the old position from being popped.
  chunk_sender sender(http, url, file, file.size + CCM_FILE_TAG_LEN, retry_delay_ms_, progress,
                      [&channel](uint64_t position) { channel.request_seek(position); });
  for (;;) {
    QOR_LOG_TRACE("Wait for data");
    if (!channel.pop(buffer)) {
      QOR_LOG_DEBUG("Done reading for channel");
      encryptor.stop();
      if (std::exception_ptr error = channel.error()) std::rethrow_exception(error);
      throw std::logic_error(
          fmt::format("Upload failed, last code was: {} should be: 200", sender.last_status()));
    }
    QOR_LOG_INFO("Buffer size={} file_position={}", buffer.data_size(), sender.offset());
    bytes chunk;
    chunk.set_weak_ref(buffer.get(), buffer.data_size());
    if (sender.send(chunk)) {
      encryptor.stop();
      return;
    }
  }
}

}  // namespace qor
