#include "cloud/encrypted_stream.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "ccm.h"
#include "cloud/cloud_file.h"
#include "file_error.h"
#include "fs.h"

namespace qor {
namespace {

constexpr uint64_t kTagLen = CCM_FILE_TAG_LEN;

// A read buffer as large as one step of this file reads, never larger: a small file costs
// memory and time in proportion to its size. Left uninitialised, every byte is read into.
std::unique_ptr<uint8_t[]> read_buffer_for(uint64_t size) {
  return std::unique_ptr<uint8_t[]>(new uint8_t[std::min<uint64_t>(CCM_FILE_PIECE, size)]);
}

}  // namespace

std::unique_ptr<file> open_upload_source(fs& fs, cloud_file& file) {
  std::unique_ptr<qor::file> in = fs.open_rb_below(file.local_root, file.local_path);
  file_stamp stamp;
  if (!in || !in->is_valid() || !in->get_stamp(stamp)) {
    // Whatever size was read through a link is not the file's.
    file.size = 0;
    throw file_error(
        fmt::format("{}: Failed to open for reading, not a regular file or reached "
                    "through a symbolic link",
                    file.local_path.str()));
  }
  file.size = stamp.size;
  return in;
}

encrypted_stream::encrypted_stream(const bytes& key, const bytes& iv, const std::string& adata,
                                   uint64_t size, file& in, const path& local_path)
    : key_(key),
      iv_(iv),
      adata_(adata),
      size_(size),
      in_(in),
      local_path_(local_path),
      engine_(key_, iv_, adata_, size_, CCM_FILE_TAG_LEN),
      buffer_(read_buffer_for(size_)) {
  if (!in_.get_stamp(start_) || start_.size != size_) throw_changed();
}

uint64_t encrypted_stream::total() const { return size_ + kTagLen; }

void encrypted_stream::seek(uint64_t position) {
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

bytes encrypted_stream::next_chunk() {
  bytes chunk;
  ccm_ctx* ctx = engine_.get();
  uint8_t* data = nullptr;
  uint64_t count = 0;
  if (size_ == 0) {
    if (tag_sent_) return chunk;
    // An empty message has no CBC-MAC, so the tag is taken from the fresh state.
    check_unchanged();
    copy_chunked_tag(ctx, ctx->chunk_buffer);
    data = ctx->chunk_buffer;
    count = kTagLen;
    tag_sent_ = true;
  } else {
    if (ctx->remaining <= 0) return chunk;
    data = engine_.encrypt_chunked_fh(nullptr, buffer_.get(), in_);
    if (data == nullptr) throw_changed();
    count = static_cast<uint64_t>(ctx->count);
    if (ctx->remaining == 0) check_unchanged();
  }
  chunk.set_weak_ref(data + skip_, count - skip_);
  skip_ = 0;
  return chunk;
}

// Every byte of the stream has been read once the final chunk exists; it goes out only when
// the file is still the one whose first bytes went out. A file that grew would be stored cut
// short, one rewritten in place torn.
void encrypted_stream::check_unchanged() {
  uint8_t extra = 0;
  if (in_.fseek(size_, SEEK_SET) != 0 || in_.fread(&extra, 1, 1) != 0) throw_changed();
  file_stamp now;
  if (!in_.get_stamp(now) || !now.same_content_as(start_)) throw_changed();
}

void encrypted_stream::throw_changed() const {
  throw file_changed_error(fmt::format("{}: File changed while uploading", local_path_.str()));
}

}  // namespace qor
