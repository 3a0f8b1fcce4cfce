/*
 * Downloads ciphertext followed by its tag and writes the plaintext into a private partial file
 * beside the target. One decryptor lives across all requests that the download_sink makes, so
 * resumed bytes continue the same cipher state. Arguments are checked before anything is created,
 * and the partial file takes the target's name only after the close succeeded and the tag matched.
 */
#include "cloud/encrypted_downloader.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "bytes.h"
#include "ccm_stream_decryptor.h"
#include "ccmcrypt_handler.h"
#include "cloud/cloud_file.h"
#include "cloud/crypto_attributes.h"
#include "cloud/download_sink.h"
#include "cloud/session.h"
#include "cloud/streaming_decryptor.h"
#include "cloud/user.h"
#include "crypto_error.h"
#include "file.h"
#include "file_error.h"
#include "fs.h"
#include "http.h"
#include "log.h"
#include "temp_file_path.h"

namespace qor {
namespace {

constexpr uint64_t kTagLen = 16;

}  // namespace

encrypted_downloader::encrypted_downloader(ccmcrypt_handler& handler) : handler_(handler) {}

void encrypted_downloader::download(session& session, http& http, const std::string& url, fs& fs,
                                    cloud_file& file, transfer_progress& progress) {
  const path& target = file.local_path;
  if (!is_plain_target_path(target)) {
    throw file_error(fmt::format("{}: Refused as a download target", target.str()));
  }
  // Copies: a relogin may replace the user meanwhile.
  bytes key;
  bytes iv;
  std::string adata;
  if (file.attributes) {
    key = file.attributes->get_key();
    iv = file.attributes->get_iv();
    adata = file.attributes->get_adata();
  }
  // An empty key, whether attributes are absent or hold none, falls back to the user's key. IV and
  // associated data have no fallback and go to the check as they are.
  if (key.is_empty()) key = session.get_user()->get_key();
  const crypt_res_t usable = ccm_stream_decryptor::check_arguments(key, iv, adata);
  if (usable != crypt_ok) {
    throw crypto_error(fmt::format("{}: Verify tag failed ({})", target.str(), usable));
  }

  // The plaintext goes into a private file beside the target as the ciphertext arrives, and
  // becomes the target only once the tag has matched.
  fs.mkpath(path(target.get_parent_dir_u8()));
  const temp_file_path partial(partial_path_for(target), fs);
  std::unique_ptr<qor::file> plain = fs.create_private_wb(partial.get_path());
  if (!plain->is_valid()) throw file_error("Failed to open target file for writing.");

  // Kept outside the block, which ends the decryptor before the file it writes to is closed.
  streaming_decryptor::result result{};
  {
    streaming_decryptor decryptor(key, iv, adata, file.size, *plain);
    // For a size of 100 this is 116, so a transfer cut after 60 bytes is resumed with the range
    // 60-115.
    const uint64_t stored_size = file.size + kTagLen;
    // This sink has no file of its own, so write failures arrive through result.write_error and
    // not through its finish.
    download_sink sink([&decryptor](void* data, size_t len) { decryptor.write(data, len); },
                       progress, stored_size);
    const std::string cloud_path = file.cloud_path.str();
    sink.fetch(
        [&]() {
          if (sink.bytes_written() == 0) {
            return http.post(url, {{"file", cloud_path}}, {}, sink.progress_callback(),
                             sink.write_callback(), true, false);
          }
          return http.get(url, {{"file", cloud_path}},
                          {{"Range", fmt::format("{}-{}", sink.bytes_written(), stored_size - 1)}},
                          sink.progress_callback(), sink.write_callback(), true);
        },
        false);
    // fetch returned without throwing, so exactly stored_size bytes have been handed to the
    // decryptor.
    result = decryptor.finish();
  }

  // A write error is reported ahead of a bad tag, so a full disk is not taken for damaged data.
  int error = result.write_error;
  errno = 0;
  if (plain->close() != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (error == ENOSPC || error == EDQUOT) {
    throw disk_full_error(fmt::format("{}: Failed because of no space", target.str()));
  }
  if (error != 0) {
    throw file_error(fmt::format("{}: Failed while writing {}", target.str(), error));
  }
  if (result.tag != crypt_ok) {
    QOR_LOG_DEBUG("Verify failed, {}, {}", adata, iv.base_64());
    throw crypto_error(fmt::format("{}: Verify tag failed ({})", target.str(), result.tag));
  }
  if (!publish_restored_file(partial.get_path(), target)) {
    throw file_error(fmt::format("{}: Failed while writing {}", target.str(), errno));
  }
}

}  // namespace qor
