#ifndef QOR_BYTES_H_
#define QOR_BYTES_H_

#include <cstdint>
#include <string>

namespace qor {

// A byte buffer that either owns malloc'd storage or is a view of memory someone else keeps
// alive. Built from text, it base64-decodes the text: it never wraps the raw characters.
class bytes {
 public:
  bytes() = default;
  // Owned, uninitialised storage.
  explicit bytes(uint64_t size);
  // Owned copy; a null pointer or size 0 gives an empty buffer.
  bytes(const uint8_t* data, uint64_t size);
  // Owned base64-decoded bytes of the text.
  explicit bytes(const std::string& base64_text);
  explicit bytes(const char* base64_text);
  // An owned source is duplicated, a view stays a view of the same memory; data_size is 0.
  bytes(const bytes& other);
  bytes(bytes&& other) noexcept;
  // Both keep the target's data_size.
  bytes& operator=(const bytes& other);
  bytes& operator=(bytes&& other) noexcept;
  ~bytes();

  // Each releases owned storage (after copying, so the source may point into this buffer).
  void set(const uint8_t* data, uint64_t size);
  void set(const std::string& base64_text);
  // Fresh owned, uninitialised storage; returns its address.
  uint8_t* set(uint64_t size);
  // Becomes a non-owning view; the caller keeps the memory alive.
  void set_weak_ref(uint8_t* data, uint64_t size);
  // Releases owned storage and empties the buffer; a view is left as it is.
  void clear();

  uint8_t* get() { return data_; }
  const uint8_t* get() const { return data_; }
  uint64_t size() const { return size_; }
  // Count of valid bytes inside the storage, kept for code that fills a buffer partly.
  uint64_t data_size() const { return data_size_; }
  void set_data_size(uint64_t n) { data_size_ = n; }
  bool is_empty() const { return size_ == 0; }
  bool is_owned() const { return owned_; }

  // Same size and same bytes; data_size is ignored.
  bool operator==(const bytes& other) const;
  bool operator!=(const bytes& other) const { return !(*this == other); }

  std::string base_64() const;
  std::string hex() const;

 private:
  void release();

  bool owned_ = false;
  uint64_t size_ = 0;
  uint64_t data_size_ = 0;
  uint8_t* data_ = nullptr;
};

}  // namespace qor

#endif  // QOR_BYTES_H_
