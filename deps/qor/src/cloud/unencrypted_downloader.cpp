/*
 * Fetches the file through a download_sink into a temporary partial file and publishes that under
 * the target path only after the sink has finished. A refused target throws before a folder or
 * file is made.
 */
#include "cloud/unencrypted_downloader.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>

#include "cloud/cloud_file.h"
#include "cloud/download_sink.h"
#include "file_error.h"
#include "fs.h"
#include "http.h"
#include "temp_file_path.h"

namespace qor {

void unencrypted_downloader::download(session& /*session*/, http& http, const std::string& url,
                                      fs& fs, cloud_file& file, transfer_progress& progress) {
  const path& target = file.local_path;
  if (!is_plain_target_path(target)) {
    throw file_error(fmt::format("{}: Refused as a download target", target.str()));
  }
  fs.mkpath(path(target.get_parent_dir_u8()));
  const temp_file_path partial(partial_path_for(target), fs);
  {
    download_sink sink(partial.get_path(), fs, progress, file.size);
    if (!sink.is_open()) {
      throw file_error(fmt::format("{}: Failed to open file for writing", target.str()));
    }
    const std::string cloud_path = file.cloud_path.str();
    // The end is size - 1 as an unsigned number, also for an empty file.
    const uint64_t last = file.size - 1;
    // The range is built anew on each call, so a repeated request continues after the bytes
    // already written: with 100 of 1000 bytes there, it is "100-999".
    sink.fetch(
        [&]() {
          return http.post(url, {{"file", cloud_path}},
                           {{"Range", fmt::format("{}-{}", sink.bytes_written(), last)}},
                           sink.progress_callback(), sink.write_callback(), true, false);
        },
        true);
    sink.finish(target);
  }
  // The sink's scope has ended by now, so the sink is gone before the partial file is published.
  if (!publish_restored_file(partial.get_path(), target)) {
    throw file_error(fmt::format("{}: Failed while writing {}", target.str(), errno));
  }
}

}  // namespace qor
