#include "cloud/encrypted_downloader.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "bytes.h"
#include "ccmcrypt_handler.h"
#include "cloud/cloud_file.h"
#include "cloud/crypto_attributes.h"
#include "cloud/download_sink.h"
#include "cloud/session.h"
#include "cloud/user.h"
#include "crypto_error.h"
#include "file.h"
#include "file_error.h"
#include "fs.h"
#include "http.h"
#include "log.h"
#include "platform_paths.h"
#include "temp_file_path.h"
#include "uuid.h"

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
  const temp_file_path temp(
      path(fmt::format("{}{}enc_{}.data", get_temp_path().str(), '/', gen_uuid())), fs);
  const uint64_t stored_size = file.size + kTagLen;
  {
    download_sink sink(temp.get_path(), fs, progress, stored_size);
    if (!sink.is_open()) throw file_error("Failed to open file for writing");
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
    sink.finish(target);
  }

  std::unique_ptr<qor::file> in = fs.open_rb(temp.get_path());
  if (!in || !in->is_valid()) throw file_error("Failed to open temp file for reading");
  const uint64_t length = fs.get_file_size(temp.get_path());
  // Copies: the handler takes non-const buffers, and a relogin may replace the user meanwhile.
  bytes key;
  bytes iv;
  std::string adata;
  if (file.attributes) {
    key = file.attributes->get_key();
    iv = file.attributes->get_iv();
    adata = file.attributes->get_adata();
  }
  if (key.is_empty()) key = session.get_user()->get_key();

  const crypt_res_t verified = handler_.verify_tag(*in, length, key, iv, adata);
  if (verified != crypt_ok) {
    QOR_LOG_DEBUG("Verify failed, {}, {}", adata, iv.base_64());
    throw crypto_error(fmt::format("{}: Verify tag failed ({})", target.str(), verified));
  }

  fs.mkpath(path(target.get_parent_dir_u8()));
  const temp_file_path partial(partial_path_for(target), fs);
  {
    std::unique_ptr<qor::file> plain;
    if (create_private_file(partial.get_path())) plain = fs.open_wb(partial.get_path());
    if (!plain || !plain->is_valid()) throw file_error("Failed to open target file for writing.");
    if (in->fseek(0, SEEK_SET) != 0) throw file_error("Failed to open temp file for reading");
    errno = 0;
    const crypt_res_t decrypted = handler_.decrypt(*in, *plain, length, key, iv, adata);
    const int write_errno = errno;
    if (decrypted == crypt_write_failed && (write_errno == ENOSPC || write_errno == EDQUOT)) {
      throw disk_full_error(fmt::format("{}: Failed because of no space", target.str()));
    }
    if (decrypted != crypt_ok) {
      QOR_LOG_DEBUG("Failed to decrypt, {}, {}", adata, iv.base_64());
      throw crypto_error(fmt::format("{}: Failed while decrypting ({})", target.str(), decrypted));
    }
    errno = 0;
    if (plain->close() != 0) {
      const int error = errno != 0 ? errno : EIO;
      if (error == ENOSPC || error == EDQUOT) {
        throw disk_full_error(fmt::format("{}: Failed because of no space", target.str()));
      }
      throw file_error(fmt::format("{}: Failed while writing {}", target.str(), error));
    }
  }
  in->close();
  if (!publish_restored_file(partial.get_path(), target)) {
    throw file_error(fmt::format("{}: Failed while writing {}", target.str(), errno));
  }
}

}  // namespace qor
