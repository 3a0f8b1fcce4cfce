/*
 * Runs one upload: opens the source, wraps it in an encrypting stream and passes its chunks to a
 * sender until that reports the file confirmed. The sender may seek the stream between chunks, so
 * the loop keeps no position of its own.
 */
#include "cloud/chunked_uploader.h"

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "bytes.h"
#include "cloud/chunk_sender.h"
#include "cloud/cloud_file.h"
#include "cloud/crypto_attributes.h"
#include "cloud/encrypted_stream.h"
#include "cloud/session.h"
#include "cloud/user.h"
#include "file.h"
#include "file_error.h"
#include "fs.h"
#include "http.h"

namespace qor {
chunked_uploader::chunked_uploader(int32_t retry_delay_ms) : retry_delay_ms_(retry_delay_ms) {}

void chunked_uploader::upload(session& session, http& http, const std::string& url, fs& fs,
                              cloud_file& file, transfer_progress& progress) {
  // Created only when missing; the stream and the sender's URL both need the IV and associated
  // data.
  if (!file.attributes) file.attributes = std::make_unique<crypto_attributes>();
  // A relogin may replace the user during the upload; the key of this snapshot stays valid.
  const std::shared_ptr<user> owner = session.get_user();
  const bytes key = owner->get_key();

  std::unique_ptr<qor::file> in = open_upload_source(fs, file);
  encrypted_stream stream(key, file.attributes->get_iv(), file.attributes->get_adata(), file.size,
                          *in, file.local_path);
  stream.seek(0);
  // The lambda refers to stream, which therefore has to be declared before the sender and outlive
  // it.
  chunk_sender sender(http, url, file, stream.total(), retry_delay_ms_, progress,
                      [&stream](uint64_t position) { stream.seek(position); });
  for (;;) {
    bytes chunk = stream.next_chunk();
    // Reached when the stream runs out unconfirmed, for instance after a 201 for the last chunk.
    if (chunk.is_empty()) {
      throw std::logic_error(
          fmt::format("Upload failed, last code was: {} should be: 200", sender.last_status()));
    }
    if (sender.send(chunk)) return;
  }
}

}  // namespace qor
