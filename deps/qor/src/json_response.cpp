/*
 * Builds a reply by parsing its temporary file as a JSON stream.
 */
#include "json_response.h"

#include <fmt/format.h>
#include <rapidjson/filereadstream.h>

#include <cstdio>

#include "file_error.h"

namespace qor {

namespace {

constexpr size_t kReadBufferSize = 65536;
constexpr int kReadBinary = 5;

}  // namespace

json_response::json_response(const path& temp_path, fs& fs)
    : temp_path_(temp_path, fs), file_(temp_path, kReadBinary), read_buffer_(kReadBufferSize) {
  if (!file_.is_valid()) {
    // Throwing here still destroys the members already built, temp_path_ included.
    throw file_error(fmt::format("{}: Failed to open for reading", temp_path.str()));
  }
  // Reads through the 64 KiB buffer piece by piece, so the body's text is never in memory as a
  // whole.
  rapidjson::FileReadStream stream(static_cast<FILE*>(file_.get_handle()), read_buffer_.data(),
                                   read_buffer_.size());
  document.ParseStream(stream);
}

json_response::~json_response() = default;

}  // namespace qor
