// Upload and download throughput against the local stand-in service, next to the curl
// command-line tool moving the same number of bytes to the same endpoints over the same HTTPS.
// The stand-in is a Python process and may well be the limit, so curl's figure is the fair
// ceiling: the ratio shows how far encryption (upload) and the tag check and decryption
// (download) keep us from it. Uploads go to the stand-in's store-without-verify mode.
//
// The restore rows: the same file restored through the headless engine (refresh, download
// queue, decryption, history, and the close of the user's database at its end), and restic
// restoring it from a local repository (when installed; scripts/install-deps installs it).
//
// Each measured transfer runs in a child process of its own, so its peak memory (ru_maxrss of
// that child) is the figure for one transfer.
//
//   build/bench/transfer_bench [MiB]     (1024 by default)

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/init.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bytes.h"
#include "ccm.h"
#include "ccmcrypt_handler_impl.h"
#include "child_process.h"
#include "cloud/api_paths.h"
#include "cloud/chunked_uploader.h"
#include "cloud/cloud_file.h"
#include "cloud/crypto_attributes.h"
#include "cloud/encrypted_downloader.h"
#include "cloud/session.h"
#include "cloud/session_api_impl.h"
#include "cloud/threaded_uploader.h"
#include "cloud/transfer_progress.h"
#include "cloud/unencrypted_downloader.h"
#include "curl_http.h"
#include "engine.h"
#include "fs_impl.h"
#include "log.h"
#include "quiet_log.h"
#include "string_utils.h"
#include "testing/standin.h"
#include "testing/temp_dir.h"
#include "uuid.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kPiece = qor::CCM_FILE_PIECE;
constexpr uint64_t kTagLen = qor::CCM_FILE_TAG_LEN;
const char* const kUser = "bench";
const char* const kRestoreUser = "bench-restore";
const char* const kPassword = "pw";
const char* const kResticPassword = "bench";

struct measurement {
  bool ok = false;
  double seconds = 0;
  long peak_kib = 0;  // ru_maxrss of the process that did the transfer
};

double mib_per_s(uint64_t bytes, double seconds) {
  return seconds > 0 ? static_cast<double>(bytes) / kMiB / seconds : 0;
}

// Runs `work` in a child process; `work` returns the seconds its transfer took.
measurement in_child(const std::function<double()>& work) {
  const bench_support::child_result child = bench_support::run_in_child(
      1, [&] { return std::vector<double>{work()}; }, false);
  measurement m;
  m.ok = child.ok;
  m.seconds = child.figures[0];
  m.peak_kib = child.peak_kib;
  return m;
}

void write_random_file(const std::string& path, uint64_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot write " + path);
  std::vector<uint64_t> block(4 * kMiB / 8);
  uint64_t x = 0x9e3779b97f4a7c15ull;
  for (uint64_t done = 0; done < size;) {
    for (auto& v : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      v = x;
    }
    const uint64_t n = std::min<uint64_t>(size - done, block.size() * 8);
    if (std::fwrite(block.data(), 1, n, out) != n) throw std::runtime_error("write failed");
    done += n;
  }
  std::fclose(out);
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

class bench {
 public:
  explicit bench(uint64_t size) : size_(size) {
    setenv("TMPDIR", dir_.path().c_str(), 1);
    // The engine keeps its settings, database and log under the home; one of our own.
    setenv("HOME", dir_.file("home").c_str(), 1);
    setenv("XDG_DATA_HOME", dir_.file("home/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir_.file("home/.config").c_str(), 1);
    setenv("RESTIC_PASSWORD", kResticPassword, 1);
    std::filesystem::create_directories(dir_.file("home/.local/share"));
    bench_support::drop_console_log();
    // A line per chunk would only slow the transfers being measured.
    qor::spdlogger::Get()->set_level(spdlog::level::warn);
    service_.add_account(kUser, kPassword);
    service_.add_account(kRestoreUser, kPassword);
    service_.control("transfers/switch", {{"name", "store_raw"}, {"value", "1"}});
    source_ = dir_.file("source.bin");
    write_random_file(source_, size_);
  }

  void run_all() {
    std::printf("%llu MiB over HTTPS to the local stand-in (store without verify)\n",
                static_cast<unsigned long long>(size_ / kMiB));
    const measurement curl_up = curl_upload();
    qor::chunked_uploader chunked(500);
    qor::threaded_chunked_uploader threaded(500);
    qor::cloud_file chunked_file = file_for("chunked.bin");
    qor::cloud_file threaded_file = file_for("threaded.bin");
    const measurement up_chunked = upload(chunked, chunked_file);
    const measurement up_threaded = upload(threaded, threaded_file);
    const uint64_t sent = size_ + kTagLen;
    print_row("upload, curl", sent, curl_up, curl_up);
    print_row("upload, chunked uploader", sent, up_chunked, curl_up);
    print_row("upload, threaded uploader", sent, up_threaded, curl_up);

    const measurement curl_down = curl_download(threaded_file);
    const measurement fetch = download(threaded_file, false);
    const measurement down = download(threaded_file, true);
    print_row("download, curl", sent, curl_down, curl_down);
    // The stored bytes as they are: the fetch alone, without the tag check and decryption.
    print_row("download, unencrypted downloader", sent, fetch, curl_down, 0.9);
    print_row("download and decrypt, encrypted downloader", sent, down, curl_down);

    // Checked and decrypted on arrival, so the service lists the plaintext size a restore
    // expects.
    service_.control("transfers/switch", {{"name", "store_raw"}, {"value", "0"}});
    qor::cloud_file restored = file_for("restored.bin", kRestoreUser);
    upload(threaded, restored, kRestoreUser);
    const measurement driver = driver_restore();
    const measurement restic = restic_restore();
    print_row("restore, headless driver", sent, driver, curl_down, 0.9);
    if (restic_installed()) {
      print_row("restore, restic (local repository)", sent, restic, curl_down, 0);
    } else {
      std::printf("%-44s not installed\n", "restore, restic (local repository)");
    }
  }

 private:
  // A `target` of 0: a comparison, with no target of ours.
  static void print_row(const char* what, uint64_t bytes, const measurement& m,
                        const measurement& reference, double target = 0.8) {
    if (!m.ok) {
      std::printf("%-44s FAILED\n", what);
      return;
    }
    const double rate = mib_per_s(bytes, m.seconds);
    const double ratio = reference.ok ? rate / mib_per_s(bytes, reference.seconds) : 0;
    std::printf("%-44s %8.1f MiB/s  ratio to curl %.2f", what, rate, ratio);
    if (target > 0) std::printf(" (target %.1f)", target);
    if (m.peak_kib > 0) {
      std::printf("  peak memory %.1f MiB", static_cast<double>(m.peak_kib) / 1024);
    }
    std::printf("\n");
  }

  std::string base() const {
    std::string url = service_.base_url();
    url.pop_back();
    return url;
  }

  qor::cloud_file file_for(const std::string& name, const char* user = kUser) const {
    qor::cloud_file file;
    file.local_path = source_;
    file.cloud_path = std::string(user) + "/dev_host/bench/" + name;
    file.size = size_;
    // Made here, so the download child knows them too.
    file.attributes = std::make_unique<qor::crypto_attributes>();
    return file;
  }

  // A logged-in client of the child process.
  struct client {
    explicit client(const bench& b, const char* user = kUser)
        : http("tavrenholt-bench", fs, b.service_.ca_file()) {
      qor::session_api_impl api(session, http, b.base());
      api.login(user, kPassword, 7, false);
      http.set_injected_headers({{"X-SESSION-ID", session.get_id()}});
    }
    qor::fs_impl fs;
    qor::curl_http http;
    qor::session session;
    qor::transfer_progress progress;
  };

  measurement upload(qor::uploader& uploader, qor::cloud_file& file, const char* user = kUser) {
    return in_child([&] {
      client c(*this, user);
      const auto start = std::chrono::steady_clock::now();
      uploader.upload(c.session, c.http, base() + "/" + qor::API_UPLOAD, c.fs, file, c.progress);
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
  }

  measurement download(const qor::cloud_file& uploaded, bool decrypt) {
    return in_child([&] {
      client c(*this);
      qor::cloud_file file;
      file.cloud_path = uploaded.cloud_path;
      file.local_path = dir_.file("restored/restored.bin");
      file.size = uploaded.size;
      file.attributes = std::make_unique<qor::crypto_attributes>(uploaded.attributes->get_iv(),
                                                                 uploaded.attributes->get_adata());
      qor::ccmcrypt_handler_impl handler;
      qor::encrypted_downloader encrypted(handler);
      qor::unencrypted_downloader plain;
      if (!decrypt) {
        file.size += kTagLen;
        file.flags = qor::cloud_file::kUnencrypted;
      }
      qor::downloader& downloader = decrypt ? static_cast<qor::downloader&>(encrypted) : plain;
      const auto start = std::chrono::steady_clock::now();
      downloader.download(c.session, c.http, base() + "/" + qor::API_DOWNLOAD, c.fs, file,
                          c.progress);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::remove(file.local_path.str().c_str());
      return seconds;
    });
  }

  // Everything of the restore account through the engine, until its database is closed.
  measurement driver_restore() {
    const std::string folder = dir_.file("driver_restore");
    std::filesystem::create_directories(folder);
    measurement m = in_child([&] {
      wxInitializer wx;
      qor::spdlogger::Get()->set_level(spdlog::level::info);
      headless::engine_options options;
      options.api = base();
      options.ca_file = service_.ca_file();
      auto engine = std::make_unique<headless::engine>(options);
      engine->login(kRestoreUser, kPassword, std::chrono::seconds(60));
      const auto start = std::chrono::steady_clock::now();
      if (!engine->restore_all(folder, std::chrono::minutes(10)) ||
          !engine->wait_for_transfers(std::chrono::minutes(10))) {
        throw std::runtime_error("the restore did not finish");
      }
      engine.reset();
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    uint64_t bytes = 0;
    if (std::filesystem::exists(folder)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) bytes += entry.file_size();
      }
    }
    if (m.ok && bytes != size_) {
      std::fprintf(stderr, "driver restore wrote %llu bytes\n",
                   static_cast<unsigned long long>(bytes));
      m.ok = false;
    }
    std::filesystem::remove_all(folder);
    return m;
  }

  static bool restic_installed() { return std::system("command -v restic >/dev/null") == 0; }

  // The source file backed up into a local repository first; only the restore is measured.
  measurement restic_restore() {
    measurement m;
    if (!restic_installed()) return m;
    const std::string repo = "-r '" + dir_.file("restic-repo") + "' -q ";
    const std::string target = dir_.file("restic_restore");
    double setup = 0;
    bench_support::run_command("restic " + repo + "init >/dev/null", &setup);
    bench_support::run_command("restic " + repo + "backup '" + source_ + "'", &setup);
    bench_support::run_command("restic " + repo + "restore latest --target '" + target + "'",
                               &m.seconds);
    m.ok = std::filesystem::exists(target + source_) &&
           std::filesystem::file_size(target + source_) == size_;
    std::filesystem::remove_all(target);
    std::filesystem::remove_all(dir_.file("restic-repo"));
    return m;
  }

  std::string session_id() {
    if (session_id_.empty()) {
      qor::fs_impl fs;
      qor::curl_http http("tavrenholt-bench", fs, service_.ca_file());
      qor::session session;
      qor::session_api_impl api(session, http, base());
      api.login(kUser, kPassword, 7, false);
      session_id_ = session.get_id();
    }
    return session_id_;
  }

  // The same chunks as the uploaders send, one request each over one connection. The stand-in
  // stores without verifying, so the bytes need not be ciphertext.
  measurement curl_upload() {
    const uint64_t total = size_ + kTagLen;
    const std::string full = dir_.file("curl_full.bin");
    const std::string tail = dir_.file("curl_tail.bin");
    write_random_file(full, std::min(kPiece, total));
    const uint64_t full_chunks = (total - 1) / kPiece;
    write_random_file(tail, total - full_chunks * kPiece);

    const qor::crypto_attributes attributes;
    const std::string url =
        base() + "/" + qor::API_UPLOAD + "?iv=" + qor::url_encode(attributes.get_iv().base_64()) +
        "&adata=" + qor::url_encode(attributes.get_adata()) +
        "&filename=curl.bin&dir=" + qor::url_encode(std::string(kUser) + "/dev_host/bench") +
        "&flags=0&overwrite=1";
    const std::string upload_id = qor::gen_uuid();
    const std::string config_path = dir_.file("curl_upload.conf");
    FILE* config = std::fopen(config_path.c_str(), "w");
    if (!config) throw std::runtime_error("cannot write the curl configuration");
    for (uint64_t i = 0, offset = 0; offset < total; ++i) {
      const uint64_t len = i < full_chunks ? kPiece : total - offset;
      if (i > 0) std::fprintf(config, "next\n");
      std::fprintf(config, "url = %s\n", quoted(url).c_str());
      std::fprintf(config, "cacert = %s\n", quoted(service_.ca_file()).c_str());
      std::fprintf(config, "header = %s\n", quoted("X-SESSION-ID: " + session_id()).c_str());
      std::fprintf(config, "header = %s\n", quoted("Session-ID: " + upload_id).c_str());
      std::fprintf(config, "header = \"Content-Range: bytes %llu-%llu/%llu\"\n",
                   static_cast<unsigned long long>(offset),
                   static_cast<unsigned long long>(offset + len - 1),
                   static_cast<unsigned long long>(total));
      std::fprintf(config, "header = \"Expect:\"\n");
      std::fprintf(config, "data-binary = %s\n",
                   quoted("@" + (i < full_chunks ? full : tail)).c_str());
      std::fprintf(config, "output = \"/dev/null\"\nsilent\nwrite-out = \"%%{http_code} \"\n");
      offset += len;
    }
    std::fclose(config);

    measurement m;
    const std::string out = bench_support::run_command("curl -K '" + config_path + "'", &m.seconds);
    // Every chunk held (201), the last one stored (200).
    std::string expected;
    for (uint64_t i = 0; i < full_chunks; ++i) expected += "201 ";
    m.ok = out == expected + "200 ";
    if (!m.ok) std::fprintf(stderr, "curl upload replies: %s\n", out.c_str());
    std::remove(full.c_str());
    std::remove(tail.c_str());
    return m;
  }

  // Into a file on the same disk as the downloaders' targets.
  measurement curl_download(const qor::cloud_file& file) {
    measurement m;
    const std::string command = "curl -s --cacert '" + service_.ca_file() +
                                "' -H 'X-SESSION-ID: " + session_id() +
                                "' --data-urlencode 'file=" + file.cloud_path.str() + "' -o '" +
                                dir_.file("curl_download.bin") + "' -w '%{http_code} " +
                                "%{size_download}' '" + base() + "/" + qor::API_DOWNLOAD + "'";
    const std::string out = bench_support::run_command(command, &m.seconds);
    m.ok = out == "200 " + std::to_string(size_ + kTagLen);
    if (!m.ok) std::fprintf(stderr, "curl download: %s\n", out.c_str());
    std::remove(dir_.file("curl_download.bin").c_str());
    return m;
  }

  const uint64_t size_;
  testing_support::temp_dir dir_;
  testing_support::standin_service service_;
  std::string source_;
  std::string session_id_;
};

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  if (mib == 0) {
    std::fprintf(stderr, "usage: %s [MiB]\n", argv[0]);
    return 2;
  }
  try {
    bench b(mib * kMiB);
    b.run_all();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "transfer_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
