// A first backup through the real engine (the headless composition: scan, queues, upload
// worker, uploader, history) against the local stand-in service, next to the curl command-line
// tool sending the same upload requests over one keep-alive connection to the same stand-in in
// the same run. curl's requests carry real ciphertext under the account's key, so the stand-in
// checks the tag and decrypts both alike; afterwards every stored file of both is compared by
// size and plaintext MD5 with its local original.
//
// Cases: (a) 2 000 files of 1-8 KiB, (b) 200 files of 1 MiB, (c) 20 000 files of 1-8 KiB.
// (d) 100 000 files of 1-8 KiB: a first backup, then second backups of the unchanged tree right
// after it, whose cache refresh lists the whole tree again (the change log of the last five
// minutes holds new files), and runs more than five minutes later, which only replay the log.
// Each engine run is a child process of its own: its CPU time over the backup (all threads) and
// its peak memory (ru_maxrss) are the client's.
//
//   build/bench/backup_bench [a|b|c|d]... [--runs N]   (a, b and c, one run each, by default)

#include <openssl/evp.h>
#include <rapidjson/document.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "ccm.h"
#include "child_process.h"
#include "cloud/api_paths.h"
#include "cloud/crypto_attributes.h"
#include "cloud/session.h"
#include "cloud/session_api_impl.h"
#include "curl_http.h"
#include "engine.h"
#include "fs_impl.h"
#include "quiet_log.h"
#include "string_utils.h"
#include "testing/pseudo_random.h"
#include "testing/standin.h"
#include "testing/temp_dir.h"
#include "uuid.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;
constexpr uint64_t kTagLen = qor::CCM_FILE_TAG_LEN;
constexpr int kFilesPerFolder = 100;
constexpr const char* kPassword = "bench password";
constexpr auto kTimeout = std::chrono::hours(2);
// The cache refresh asks the change log from its last run less this overlap.
constexpr auto kLogOverlap = std::chrono::seconds(300);

struct bench_case {
  char name;
  int files;
  uint64_t min_size;
  uint64_t max_size;
  bool small;  // the files/s and CPU targets apply
};

const bench_case kCases[] = {
    {'a', 2000, 1 * kKiB, 8 * kKiB, true},
    {'b', 200, 1 * kMiB, 1 * kMiB, false},
    {'c', 20000, 1 * kKiB, 8 * kKiB, true},
    {'d', 100000, 1 * kKiB, 8 * kKiB, true},
};
constexpr char kSecondBackupCase = 'd';

struct local_file {
  std::string path;
  uint64_t size = 0;
  std::string md5;  // lower-case hex
};

struct tree {
  std::string root;
  std::vector<local_file> files;
  uint64_t bytes = 0;
};

struct measurement {
  bool ok = false;
  double seconds = 0;
  double cpu_seconds = 0;
  double standin_cpu_seconds = 0;
  long peak_kib = 0;
};

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

double cpu_seconds_of(const rusage& usage) {
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// User and system time of another process so far, from /proc; 0 when unreadable.
double cpu_seconds_of_process(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold spaces.
  const size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return 0;
  std::istringstream fields(text.substr(name_end + 1));
  std::string field;
  unsigned long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return cpu_seconds_of(usage);
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string md5_hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
  return lower(qor::to_hex_str(digest, len));
}

tree make_tree(const std::string& root, const bench_case& c) {
  tree t;
  t.root = root;
  uint64_t x = 0x2545F4914F6CDD1Dull ^ static_cast<uint64_t>(c.name);
  for (int i = 0; i < c.files; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    local_file f;
    f.size = c.min_size + (c.max_size > c.min_size ? x % (c.max_size - c.min_size + 1) : 0);
    char name[64];
    std::snprintf(name, sizeof name, "/d%03d/f%05d.bin", i / kFilesPerFolder, i);
    f.path = root + name;
    std::filesystem::create_directories(std::filesystem::path(f.path).parent_path());
    const std::string content = testing_support::pseudo_random(f.size, x);
    testing_support::write_file(f.path, content);
    f.md5 = md5_hex(content);
    t.bytes += f.size;
    t.files.push_back(std::move(f));
  }
  return t;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

// Runs `work` in a child process; `work` fills seconds and cpu_seconds of the measurement.
measurement in_child(const std::function<void(measurement&)>& work) {
  // The engine's log goes to its file as in the application; a console copy would only slow
  // the backup being measured.
  const bench_support::child_result child = bench_support::run_in_child(
      2,
      [&] {
        measurement m;
        work(m);
        return std::vector<double>{m.seconds, m.cpu_seconds};
      },
      true);
  measurement m;
  m.ok = child.ok;
  m.seconds = child.figures[0];
  m.cpu_seconds = child.figures[1];
  m.peak_kib = child.peak_kib;
  return m;
}

class bench {
 public:
  bench() {
    setenv("TMPDIR", dir_.path().c_str(), 1);
    // The engine keeps its settings, database and log under the home; one of our own.
    setenv("HOME", dir_.file("home").c_str(), 1);
    setenv("XDG_DATA_HOME", dir_.file("home/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir_.file("home/.config").c_str(), 1);
    std::filesystem::create_directories(dir_.file("home/.local/share"));
    bench_support::drop_console_log();
  }

  void run_case(const bench_case& c, int runs) {
    if (c.name == kSecondBackupCase) {
      run_second_backups(c, runs);
      return;
    }
    const tree t = make_tree(dir_.file(std::string("tree-") + c.name), c);
    std::printf(
        "\n(%c) %d files of %s, %.1f MB in all; targets: %s\n", c.name, c.files,
        c.small ? "1-8 KiB" : "1 MiB", t.bytes / 1e6,
        c.small ? "0.8 of curl, 200 files/s, client CPU under 1 ms per file" : "0.8 of curl");
    print_header();
    std::fflush(stdout);
    measurement best_curl, best_engine;
    for (int run = 1; run <= runs; ++run) {
      const std::string suffix = std::string(1, c.name) + std::to_string(run);
      const measurement curl = curl_backup(t, "curl-" + suffix + "@bench.test");
      print_row("curl", t, curl, curl, false);
      const measurement engine = engine_backup(t, "engine-" + suffix + "@bench.test");
      print_row("engine", t, engine, curl, true);
      // The stand-in serves a request that follows a pause more slowly than one that is
      // already waiting; curl at the engine's pace shows what that costs it.
      if (engine.ok) {
        const long pace = static_cast<long>(t.files.size() / engine.seconds);
        print_row("curl, paced", t, curl_backup(t, "paced-" + suffix + "@bench.test", pace), curl,
                  false);
      }
      if (curl.ok && (!best_curl.ok || curl.seconds < best_curl.seconds)) best_curl = curl;
      if (engine.ok && (!best_engine.ok || engine.seconds < best_engine.seconds)) {
        best_engine = engine;
      }
    }
    if (runs > 1) {
      print_row("best curl", t, best_curl, best_curl, false);
      print_row("best engine", t, best_engine, best_curl, true);
    }
    std::filesystem::remove_all(t.root);
  }

 private:
  static void print_header() {
    std::printf("  %-12s %8s %9s %8s %8s %14s %10s %14s\n", "", "seconds", "files/s", "MB/s",
                "to curl", "client CPU", "peak mem", "stand-in CPU");
  }

  static void print_row(const char* what, const tree& t, const measurement& m,
                        const measurement& curl, bool client) {
    if (!m.ok) {
      std::printf("  %-12s FAILED\n", what);
      std::fflush(stdout);
      return;
    }
    const double files = static_cast<double>(t.files.size());
    std::printf("  %-12s %8.2f %9.1f %8.2f", what, m.seconds, files / m.seconds,
                t.bytes / 1e6 / m.seconds);
    if (client) {
      std::printf(" %8.2f %9.3f ms/f %6.1f MiB", curl.ok ? curl.seconds / m.seconds : 0,
                  m.cpu_seconds * 1000 / files, m.peak_kib / 1024.0);
    } else {
      std::printf(" %8s %14s %10s", "", "", "");
    }
    std::printf(" %9.3f ms/f\n", m.standin_cpu_seconds * 1000 / files);
    std::fflush(stdout);
  }

  std::string base() const {
    std::string url = service_.base_url();
    url.pop_back();
    return url;
  }

  // Logs `user` in over HTTP and gives its session id.
  std::string session_id(const std::string& user) {
    qor::fs_impl fs;
    qor::curl_http http("tavrenholt-bench", fs, service_.ca_file());
    qor::session session;
    qor::session_api_impl api(session, http, base());
    api.login(user, kPassword, 7, false);
    return session.get_id();
  }

  // The engine's requests for each file, made by curl: one chunk each with the headers and
  // query the uploader sends, the body encrypted beforehand under the account's key.
  // With `per_second` > 0 curl starts no more requests a second than that.
  measurement curl_backup(const tree& t, const std::string& user, long per_second = 0) {
    const qor::bytes key(service_.add_account(user, kPassword));
    const std::string id = session_id(user);
    qor::fs_impl fs;
    qor::curl_http http("tavrenholt-bench", fs, service_.ca_file());
    const std::string cipher_dir = dir_.file("cipher");
    std::filesystem::create_directories(cipher_dir);
    const std::string config_path = dir_.file("curl_backup.conf");
    FILE* config = std::fopen(config_path.c_str(), "w");
    if (!config) throw std::runtime_error("cannot write the curl configuration");
    std::map<std::string, const local_file*> expected;
    for (size_t i = 0; i < t.files.size(); ++i) {
      const local_file& f = t.files[i];
      if (f.size + kTagLen > uint64_t{qor::CCM_CHUNK_SIZE}) {
        throw std::logic_error("curl's requests are made for files of one chunk");
      }
      const qor::crypto_attributes attributes;
      const std::string cipher = cipher_dir + "/" + std::to_string(i);
      encrypt(f.path, cipher, key, attributes);
      const qor::path cloud(user + "/curl_bench" + f.path);
      expected[cloud.str()] = &f;
      const uint64_t total = f.size + kTagLen;
      const std::string url =
          http.mkurl(base() + "/" + qor::API_UPLOAD, {{"iv", attributes.get_iv().base_64()},
                                                      {"adata", attributes.get_adata()},
                                                      {"filename", cloud.get_name_u8()},
                                                      {"dir", cloud.get_parent_dir_u8()},
                                                      {"flags", "0"},
                                                      {"overwrite", "1"}});
      if (i > 0) std::fprintf(config, "next\n");
      std::fprintf(config, "url = %s\n", quoted(url).c_str());
      std::fprintf(config, "cacert = %s\n", quoted(service_.ca_file()).c_str());
      std::fprintf(config, "user-agent = \"tavrenholt-bench\"\n");
      std::fprintf(config, "header = %s\n", quoted("X-SESSION-ID: " + id).c_str());
      std::fprintf(config, "header = \"Content-Range: bytes 0-%llu/%llu\"\n",
                   static_cast<unsigned long long>(total - 1),
                   static_cast<unsigned long long>(total));
      std::fprintf(config, "header = %s\n", quoted("Session-ID: " + qor::gen_uuid()).c_str());
      std::fprintf(config, "header = \"Expect:\"\n");
      std::fprintf(config, "header = %s\n",
                   quoted("Content-Disposition: form-data; name=\"files[]\"; filename=\"" +
                          qor::url_encode(cloud.get_name_u8()) + "\"")
                       .c_str());
      std::fprintf(config, "data-binary = %s\n", quoted("@" + cipher).c_str());
      std::fprintf(config, "output = \"/dev/null\"\nsilent\nwrite-out = \"%%{http_code} \"\n");
    }
    std::fclose(config);

    measurement m;
    const double standin_start = cpu_seconds_of_process(service_.pid());
    const std::string pace = per_second > 0 ? "--rate " + std::to_string(per_second) + "/s " : "";
    const std::string out =
        bench_support::run_command("curl " + pace + "-K '" + config_path + "'", &m.seconds);
    m.standin_cpu_seconds = cpu_seconds_of_process(service_.pid()) - standin_start;
    std::string replies;
    for (size_t i = 0; i < t.files.size(); ++i) replies += "200 ";
    m.ok = out == replies && check_stored(user, expected);
    if (out != replies) std::fprintf(stderr, "curl replies: %.200s\n", out.c_str());
    std::filesystem::remove_all(cipher_dir);
    return m;
  }

  static void encrypt(const std::string& from, const std::string& to, const qor::bytes& key,
                      const qor::crypto_attributes& attributes) {
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(from.c_str(), "rb"), std::fclose);
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(to.c_str(), "wb"), std::fclose);
    const std::string& adata = attributes.get_adata();
    if (!in || !out ||
        qor::real_encrypt_fh_to_fh(in.get(), out.get(), key.get(), attributes.get_iv().get(),
                                   static_cast<int32_t>(attributes.get_iv().size()),
                                   reinterpret_cast<const uint8_t*>(adata.data()),
                                   static_cast<int32_t>(adata.size())) != 0) {
      throw std::runtime_error("cannot encrypt " + from);
    }
  }

  // The median of the runs' wall times, with the rest of that run's figures.
  static measurement median(std::vector<measurement> runs) {
    runs.erase(std::remove_if(runs.begin(), runs.end(), [](const measurement& m) { return !m.ok; }),
               runs.end());
    if (runs.empty()) return measurement{};
    std::sort(runs.begin(), runs.end(),
              [](const measurement& a, const measurement& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
  }

  void run_second_backups(const bench_case& c, int runs) {
    const tree t = make_tree(dir_.file(std::string("tree-") + c.name), c);
    std::printf(
        "\n(%c) %d files of 1-8 KiB, %.1f MB in all, backed up again unchanged; target: a second\n"
        "backup right after the first within 2x of one more than five minutes later (median of "
        "%d)\n",
        c.name, c.files, t.bytes / 1e6, runs);
    print_header();
    std::fflush(stdout);
    const std::string user = std::string("second-") + c.name + "@bench.test";
    const measurement first = engine_backup(t, user);
    const auto uploaded = clock_type::now();
    print_row("first", t, first, measurement{}, true);
    std::vector<measurement> right_after;
    for (int run = 0; run < runs; ++run) right_after.push_back(engine_backup(t, user, false));
    const measurement second = median(right_after);
    print_row("right after", t, second, measurement{}, true);
    // A run whose last refresh came five minutes after the last upload sees no new file in
    // the log; the first run after the wait still starts from a refresh within them.
    std::this_thread::sleep_until(uploaded + kLogOverlap + std::chrono::seconds(5));
    engine_backup(t, user, false);
    std::vector<measurement> later_runs;
    for (int run = 0; run < runs; ++run) later_runs.push_back(engine_backup(t, user, false));
    const measurement later = median(later_runs);
    print_row("later", t, later, measurement{}, true);
    if (second.ok && later.ok) {
      std::printf("  right after / later: %.2fx (target at most 2)\n",
                  second.seconds / later.seconds);
    }
    std::filesystem::remove_all(t.root);
  }

  // With `first` a new account; otherwise a further backup of the same account and tree.
  measurement engine_backup(const tree& t, const std::string& user, bool first = true) {
    if (first) service_.add_account(user, kPassword);
    const double standin_start = cpu_seconds_of_process(service_.pid());
    measurement m = in_child([&](measurement& out) {
      wxInitializer wx;
      headless::engine_options options;
      options.api = base();
      options.ca_file = service_.ca_file();
      options.retry_delay = std::chrono::milliseconds(500);
      headless::engine engine(options);
      engine.login(user, kPassword, std::chrono::seconds(60));
      const double cpu_start = process_cpu_seconds();
      const auto start = clock_type::now();
      if (!engine.wait_for_scans(engine.start_backup({t.root}), kTimeout) ||
          !engine.wait_for_transfers(kTimeout)) {
        throw std::runtime_error("the backup did not finish");
      }
      out.seconds = seconds_since(start);
      out.cpu_seconds = process_cpu_seconds() - cpu_start;
    });
    // With the engine's login and logout, a handful of requests more than the uploads.
    m.standin_cpu_seconds = cpu_seconds_of_process(service_.pid()) - standin_start;
    if (m.ok) {
      std::map<std::string, const local_file*> expected;
      for (const local_file& f : t.files) expected[f.path] = &f;
      m.ok = check_stored(user, expected, true);
    }
    return m;
  }

  // Every file of `expected` stored once for `user`, with its size and plaintext MD5, and
  // nothing else. Keys are cloud paths, or local paths when `by_local_path` (the cloud path
  // less its user and device).
  bool check_stored(const std::string& user,
                    const std::map<std::string, const local_file*>& expected,
                    bool by_local_path = false) {
    rapidjson::Document state;
    const std::string text = service_.control("files/state", {{"username", user}});
    state.Parse(text.c_str());
    if (!state.IsObject() || !state.HasMember("files")) {
      std::fprintf(stderr, "stand-in state: %.200s\n", text.c_str());
      return false;
    }
    size_t matched = 0;
    for (const auto& row : state["files"].GetArray()) {
      std::string path = row[0].GetString();
      if (by_local_path) {
        const auto device_end = path.find('/', path.find('/') + 1);
        path = device_end == std::string::npos ? "" : path.substr(device_end);
      }
      const auto it = expected.find(path);
      const auto& entry = row[1];
      if (it == expected.end() || entry["size"].GetUint64() != it->second->size ||
          lower(entry["md5"].GetString()) != it->second->md5) {
        std::fprintf(stderr, "stored file differs or unexpected: %s (%s %llu)\n", path.c_str(),
                     entry["md5"].GetString(),
                     static_cast<unsigned long long>(entry["size"].GetUint64()));
        return false;
      }
      ++matched;
    }
    if (matched != expected.size()) {
      std::fprintf(stderr, "%zu of %zu files stored\n", matched, expected.size());
      return false;
    }
    return true;
  }

  testing_support::temp_dir dir_;
  testing_support::standin_service service_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<const bench_case*> cases;
  int runs = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
      continue;
    }
    const auto* c = std::find_if(std::begin(kCases), std::end(kCases), [&arg](const bench_case& k) {
      return arg == std::string(1, k.name);
    });
    if (c == std::end(kCases) || runs < 1) {
      std::fprintf(stderr, "usage: %s [a|b|c|d]... [--runs N]\n", argv[0]);
      return 2;
    }
    cases.push_back(c);
  }
  if (cases.empty()) {
    for (const bench_case& c : kCases) {
      if (c.name != kSecondBackupCase) cases.push_back(&c);
    }
  }
  try {
    bench b;
    std::printf(
        "A first backup to the local stand-in over HTTPS, which checks and decrypts every file;\n"
        "curl sends the same requests over one keep-alive connection, as fast as it can and then\n"
        "paced at the engine's files/s. CPU per file (ms/f): the client's (every thread) over the\n"
        "backup, and the stand-in's while it serves the run.\n");
    for (const bench_case* c : cases) b.run_case(*c, runs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "backup_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
