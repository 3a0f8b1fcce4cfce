/*
 * Manages a pointer, a size and an ownership flag that together describe either a malloc'd block
 * or a borrowed range. Copying from raw memory, from base64 text or from an owning object ends in
 * the pointer overload of set, which duplicates first and then swaps the new block in. Whatever
 * replaces the contents goes through release, the one place that frees storage, so the flag must
 * be true only for a block from allocate.
 */
#include "bytes.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "string_utils.h"

namespace qor {

namespace {

// Callers pass a nonzero size: malloc(0) may return null, which would be reported here as
// bad_alloc.
uint8_t* allocate(uint64_t size) {
  auto* p = static_cast<uint8_t*>(std::malloc(size));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

uint8_t* duplicate(const uint8_t* data, uint64_t size) {
  uint8_t* p = allocate(size);
  std::memcpy(p, data, size);
  return p;
}

}  // namespace

bytes::bytes(uint64_t size) {
  if (size == 0) return;
  data_ = allocate(size);
  size_ = size;
  owned_ = true;
}

bytes::bytes(const uint8_t* data, uint64_t size) { set(data, size); }

bytes::bytes(const std::string& base64_text) { set(base64_text); }

bytes::bytes(const char* base64_text) {
  if (base64_text != nullptr) set(std::string(base64_text));
}

bytes::bytes(const bytes& other) {
  if (other.owned_) {
    set(other.data_, other.size_);
  } else {
    data_ = other.data_;
    size_ = other.size_;
  }
}

bytes::bytes(bytes&& other) noexcept
    : owned_(other.owned_), size_(other.size_), data_(other.data_) {
  // The source gives up ownership, so its destructor does not free the block now held here.
  other.owned_ = false;
  other.size_ = 0;
  other.data_ = nullptr;
}

bytes& bytes::operator=(const bytes& other) {
  if (this == &other) return *this;
  // For example, with 16 owned bytes, a view of bytes 4 to 11 starts inside the block and is
  // copied.
  const bool aliases_own_storage =
      owned_ && other.data_ != nullptr && other.data_ >= data_ && other.data_ < data_ + size_;
  if (other.owned_ || aliases_own_storage) {
    // A view into our own storage would dangle once that storage is freed: keep a copy.
    set(other.data_, other.size_);
  } else {
    release();
    data_ = other.data_;
    size_ = other.size_;
  }
  return *this;
}

bytes& bytes::operator=(bytes&& other) noexcept {
  if (this == &other) return *this;
  release();
  owned_ = other.owned_;
  size_ = other.size_;
  data_ = other.data_;
  other.owned_ = false;
  other.size_ = 0;
  other.data_ = nullptr;
  return *this;
}

bytes::~bytes() { release(); }

void bytes::set(const uint8_t* data, uint64_t size) {
  // Copy before releasing: `data` may point into the storage being replaced.
  uint8_t* copy = (data != nullptr && size > 0) ? duplicate(data, size) : nullptr;
  release();
  if (copy != nullptr) {
    data_ = copy;
    size_ = size;
    owned_ = true;
  }
}

void bytes::set(const std::string& base64_text) {
  const std::vector<uint8_t> decoded = base64_decode(base64_text);
  set(decoded.data(), decoded.size());
}

// The old storage goes first, so if allocation throws, the buffer is left empty.
uint8_t* bytes::set(uint64_t size) {
  release();
  if (size > 0) {
    data_ = allocate(size);
    size_ = size;
    owned_ = true;
  }
  return data_;
}

void bytes::set_weak_ref(uint8_t* data, uint64_t size) {
  release();
  data_ = data;
  size_ = data != nullptr ? size : 0;
}

void bytes::clear() {
  if (owned_) release();
}

bool bytes::operator==(const bytes& other) const {
  // The size test keeps null pointers of empty buffers away from memcmp.
  return size_ == other.size_ && (size_ == 0 || std::memcmp(data_, other.data_, size_) == 0);
}

std::string bytes::base_64() const {
  if (data_ == nullptr) return "";
  // Whole groups of three bytes encode independently, so long buffers go in pieces.
  constexpr uint64_t kPiece = 3ull << 30;
  std::string out;
  for (uint64_t off = 0; off < size_; off += kPiece) {
    // A piece is 3221225472 bytes, divisible by three and below 2^32, so padding appears only at
    // the very end and the cast loses nothing. A 4 GiB buffer goes as 3 GiB, then 1 GiB.
    const uint64_t n = size_ - off < kPiece ? size_ - off : kPiece;
    out += base64_encode(data_ + off, static_cast<uint32_t>(n));
  }
  return out;
}

std::string bytes::hex() const { return data_ == nullptr ? "" : to_hex_str(data_, size_); }

// Repeated calls are harmless, since the first clears the flag and pointer.
void bytes::release() {
  if (owned_) std::free(data_);
  owned_ = false;
  data_ = nullptr;
  size_ = 0;
}

}  // namespace qor
