// Throughput of the chunked CCM engine against OpenSSL's own AES-128-CCM on one 256 MiB buffer.
// OpenSSL cannot take a message of 16 MiB or more with a 12-byte nonce, so it runs over pieces of
// 16 MiB - 16 bytes, each its own message; the engine runs one message over the whole buffer.
// Decryption includes the tag check on both sides. The engine decrypts two ways: the memory
// form checks the tag before it writes any plaintext (a verifying pass, then a decrypting one);
// the stream form that downloads use decrypts and authenticates in one pass, in place, in the
// pieces a download's decryption thread takes (the receiving thread gathers them and a writing
// thread writes them to the private partial file, both beside it).
//
//   build/bench/ccm_bench [rounds]

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "ccm_stream_decryptor.h"
#include "crypt.h"

namespace {

constexpr uint64_t BUFFER_SIZE = uint64_t{256} << 20;
constexpr uint64_t OPENSSL_PIECE = (uint64_t{16} << 20) - 16;
constexpr int TAG_LEN = 16;
constexpr uint64_t PIECE = qor::ccm_stream_decryptor::kPieceSize;

const uint8_t KEY[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                         0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const uint8_t NONCE[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
const std::string ADATA = "1700000000";

using cipher_ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

uint64_t openssl_size() {
  uint64_t pieces = (BUFFER_SIZE + OPENSSL_PIECE - 1) / OPENSSL_PIECE;
  return BUFFER_SIZE + pieces * TAG_LEN;
}

bool openssl_encrypt(EVP_CIPHER_CTX* c, const uint8_t* in, uint8_t* out) {
  for (uint64_t off = 0, o = 0; off < BUFFER_SIZE; off += OPENSSL_PIECE) {
    int n = static_cast<int>(std::min(OPENSSL_PIECE, BUFFER_SIZE - off));
    int outl = 0;
    if (EVP_EncryptInit_ex(c, nullptr, nullptr, nullptr, NONCE) != 1 ||
        EVP_EncryptUpdate(c, nullptr, &outl, nullptr, n) != 1 ||
        EVP_EncryptUpdate(c, nullptr, &outl, reinterpret_cast<const uint8_t*>(ADATA.data()),
                          static_cast<int>(ADATA.size())) != 1 ||
        EVP_EncryptUpdate(c, out + o, &outl, in + off, n) != 1 ||
        EVP_EncryptFinal_ex(c, out + o + n, &outl) != 1 ||
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_GET_TAG, TAG_LEN, out + o + n) != 1) {
      return false;
    }
    o += static_cast<uint64_t>(n) + TAG_LEN;
  }
  return true;
}

bool openssl_decrypt(EVP_CIPHER_CTX* c, const uint8_t* in, uint8_t* out) {
  for (uint64_t off = 0, i = 0; off < BUFFER_SIZE; off += OPENSSL_PIECE) {
    int n = static_cast<int>(std::min(OPENSSL_PIECE, BUFFER_SIZE - off));
    int outl = 0;
    if (EVP_DecryptInit_ex(c, nullptr, nullptr, nullptr, NONCE) != 1 ||
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_TAG, TAG_LEN, const_cast<uint8_t*>(in + i + n)) !=
            1 ||
        EVP_DecryptUpdate(c, nullptr, &outl, nullptr, n) != 1 ||
        EVP_DecryptUpdate(c, nullptr, &outl, reinterpret_cast<const uint8_t*>(ADATA.data()),
                          static_cast<int>(ADATA.size())) != 1 ||
        EVP_DecryptUpdate(c, out + off, &outl, in + i, n) != 1) {
      return false;
    }
    i += static_cast<uint64_t>(n) + TAG_LEN;
  }
  return true;
}

cipher_ctx openssl_ctx(bool encrypt) {
  cipher_ctx c(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
  if (!c || init(c.get(), EVP_aes_128_ccm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_AEAD_SET_IVLEN, sizeof NONCE, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_AEAD_SET_TAG, TAG_LEN, nullptr) != 1 ||
      init(c.get(), nullptr, nullptr, KEY, nullptr) != 1) {
    std::fprintf(stderr, "OpenSSL CCM setup failed\n");
    std::exit(1);
  }
  return c;
}

// One run, in MB/s of plaintext.
double rate(const std::function<bool()>& run) {
  auto start = std::chrono::steady_clock::now();
  if (!run()) {
    std::fprintf(stderr, "run failed\n");
    std::exit(1);
  }
  std::chrono::duration<double> s = std::chrono::steady_clock::now() - start;
  return static_cast<double>(BUFFER_SIZE) / 1e6 / s.count();
}

void keep_best(double* best, double value) { *best = std::max(*best, value); }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<uint8_t> plain(BUFFER_SIZE), sealed(BUFFER_SIZE + TAG_LEN), opened(BUFFER_SIZE);
  std::vector<uint8_t> ossl_sealed(openssl_size()), ossl_opened(BUFFER_SIZE);
  uint32_t x = 12345;
  for (auto& b : plain) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  // Touch every page before timing.
  std::fill(sealed.begin(), sealed.end(), 0);
  std::fill(opened.begin(), opened.end(), 0);
  std::fill(ossl_sealed.begin(), ossl_sealed.end(), 0);
  std::fill(ossl_opened.begin(), ossl_opened.end(), 0);

  uint8_t tail[TAG_LEN];
  qor::bytes key, nonce, in, out, back;
  key.set_weak_ref(const_cast<uint8_t*>(KEY), sizeof KEY);
  nonce.set_weak_ref(const_cast<uint8_t*>(NONCE), sizeof NONCE);
  in.set_weak_ref(plain.data(), plain.size());
  out.set_weak_ref(sealed.data(), sealed.size());
  back.set_weak_ref(opened.data(), opened.size());

  cipher_ctx enc = openssl_ctx(true), dec = openssl_ctx(false);
  // Each round runs every form once, so that the engine and OpenSSL meet the same load on a
  // shared machine; the best of the rounds counts for each.
  double engine_enc = 0, engine_dec = 0, engine_stream = 0, ossl_enc = 0, ossl_dec = 0;
  for (int round = 0; round < rounds; ++round) {
    keep_best(&engine_enc, rate([&] {
      return qor::encrypt(in, out, key, nonce, ADATA, TAG_LEN) == qor::crypt_ok;
    }));
    keep_best(&ossl_enc,
              rate([&] { return openssl_encrypt(enc.get(), plain.data(), ossl_sealed.data()); }));
    keep_best(&engine_dec, rate([&] {
      return qor::decrypt(out, back, key, nonce, ADATA, TAG_LEN) == qor::crypt_ok;
    }));
    // The received bytes, decrypted where they lie.
    std::memcpy(opened.data(), sealed.data(), BUFFER_SIZE);
    std::memcpy(tail, sealed.data() + BUFFER_SIZE, TAG_LEN);
    keep_best(&engine_stream, rate([&] {
      qor::ccm_stream_decryptor decryptor(key, nonce, ADATA, BUFFER_SIZE, {});
      uint64_t plain_len = 0;
      for (uint64_t off = 0; off < BUFFER_SIZE; off += PIECE) {
        plain_len +=
            decryptor.update_in_place(opened.data() + off, std::min(PIECE, BUFFER_SIZE - off));
      }
      plain_len += decryptor.update_in_place(tail, TAG_LEN);
      return decryptor.finish() == qor::crypt_ok && plain_len == BUFFER_SIZE;
    }));
    keep_best(&ossl_dec, rate([&] {
      return openssl_decrypt(dec.get(), ossl_sealed.data(), ossl_opened.data());
    }));
  }
  if (opened != plain || ossl_opened != plain) {
    std::fprintf(stderr, "round trip mismatch\n");
    return 1;
  }

  std::printf("AES-128-CCM over %llu MiB, best of %d\n",
              static_cast<unsigned long long>(BUFFER_SIZE >> 20), rounds);
  std::printf("%-10s %14s %14s %8s  (target 0.9)\n", "", "engine MB/s", "OpenSSL MB/s", "ratio");
  std::printf("%-10s %14.0f %14.0f %8.2f\n", "encrypt", engine_enc, ossl_enc,
              engine_enc / ossl_enc);
  std::printf("%-10s %14.0f %14.0f %8.2f  (tag checked before any plaintext is written)\n",
              "decrypt", engine_dec, ossl_dec, engine_dec / ossl_dec);
  std::printf("%-10s %14.0f %14.0f %8.2f  (one pass, as downloads decrypt)\n", "stream",
              engine_stream, ossl_dec, engine_stream / ossl_dec);
  return 0;
}
