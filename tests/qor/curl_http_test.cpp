/*
 * Drives the HTTP client against a local test server and checks what was sent, what came back and
 * how failures surface. Most requests go to an echo endpoint that describes the received request
 * as JSON, which the helpers then pick apart. A transport failure goes to the interceptor if one
 * is set and not bypassed, and otherwise throws http_error with libcurl's code; exceptions from
 * callbacks reach the caller as they are. Server and spool folder are shared by the suite, while
 * each test has its own client. A separate test covers the reply type that parses a file and
 * deletes it when destroyed.
 */
#include "curl_http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <rapidjson/document.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "file_error.h"
#include "fs_impl.h"
#include "http_cancel_flag.h"
#include "http_error.h"
#include "json_response.h"
#include "log.h"
#include "testing/log_capture.h"
#include "testing/standin.h"
#include "testing/temp_dir.h"

namespace qor {
namespace {

// These are libcurl's CURLcode numbers, which http_error::get_code() is expected to hand on
// unchanged.
constexpr int kCouldNotConnect = 7;
constexpr int kUnsupportedProtocol = 1;
constexpr int kPartialFile = 18;
constexpr int kOperationTimedOut = 28;
constexpr int kAbortedByCallback = 42;
constexpr int kPeerFailedVerification = 60;

// A loopback URL with nothing listening: the port was bound once and released.
std::string closed_port_url() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Zero initialization leaves the port at 0, which asks the system to choose a free one;
  // getsockname then tells which it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot pick a free port");
  }
  close(fd);
  // The port is stored in network byte order. Without ntohs, port 8080 would read as 36895 on a
  // little-endian machine.
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/echo";
}

// Directory order is unspecified, so callers should rely on the names or their number and not on
// their sequence.
std::vector<std::string> spooled_files(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(JsonResponseTest, ParsesItsFileAndRemovesItWhenDestroyed) {
  struct file_case {
    std::string content;
    bool is_json;
  };
  // An empty file counts as a parse error too, not as an empty document.
  const file_case cases[] = {
      {"{\"code\": 200, \"list\": [1, 2]}", true}, {"<html>not json</html>", false}, {"", false}};
  testing_support::temp_dir dir;
  fs_impl fs;
  for (const auto& c : cases) {
    const std::string file = dir.file("reply.tmp");
    testing_support::write_file(file, c.content);
    {
      json_response reply(path(file), fs);
      // The status is not taken from the file: the first case contains "code": 200 and this member
      // is still 0.
      EXPECT_EQ(reply.code, 0);
      EXPECT_TRUE(reply.body.empty());
      EXPECT_EQ(reply.document.HasParseError(), !c.is_json) << c.content;
      // The file stays for as long as the reply lives, even when its content did not parse, and
      // leaves with the destructor at the end of this scope.
      EXPECT_TRUE(std::filesystem::exists(file));
    }
    EXPECT_FALSE(std::filesystem::exists(file)) << c.content;
  }
  EXPECT_THROW(json_response(path(dir.file("missing.tmp")), fs), file_error);
}

class CurlHttpTest : public ::testing::Test {
 protected:
  // The temporary folder is read once per process, so the suite chooses it before any request.
  static void SetUpTestSuite() {
    standin_ = new testing_support::standin_service();
    spool_root_ = new testing_support::temp_dir();
    std::filesystem::create_directory(spool_dir());
    // The final 1 overwrites a TMPDIR inherited from the environment, which would otherwise send
    // spooled replies to a folder the tests do not look at.
    setenv("TMPDIR", spool_dir().c_str(), 1);
  }
  // GoogleTest calls this after the suite's last test, when no fixture holds a client any more.
  static void TearDownTestSuite() {
    delete standin_;
    standin_ = nullptr;
    delete spool_root_;
    spool_root_ = nullptr;
  }

  // Where file-bound replies are collected.
  static std::string spool_dir() { return spool_root_->file("spool"); }

  static std::string url(const std::string& path) { return standin_->url(path); }

  // The echo endpoint's account of the request it received.
  static const rapidjson::Value& echo(const http_response& reply) {
    EXPECT_EQ(reply.code, 200);
    EXPECT_TRUE(reply.document.IsObject()) << reply.body;
    return reply.document;
  }
  // A missing or non-string member becomes a marker text, so the caller's comparison fails with a
  // readable message instead of an assertion in RapidJSON.
  static std::string text(const rapidjson::Value& echo, const char* name) {
    auto it = echo.FindMember(name);
    if (it == echo.MemberEnd() || !it->value.IsString()) return "<missing>";
    return it->value.GetString();
  }
  // The echo lists headers as an array of pairs, which preserves their order and any repeats; the
  // header order test depends on that.
  static http_fields headers_of(const rapidjson::Value& echo) {
    http_fields headers;
    for (const auto& pair : echo["headers"].GetArray()) {
      headers.emplace_back(pair[0].GetString(), pair[1].GetString());
    }
    return headers;
  }
  // Header names are case-insensitive in HTTP, hence strcasecmp. The first match wins, and nullopt
  // separates an absent header from an empty one.
  static std::optional<std::string> header(const rapidjson::Value& echo, const std::string& name) {
    for (const auto& [key, value] : headers_of(echo)) {
      if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return std::nullopt;
  }

  static testing_support::temp_dir* spool_root_;
  static testing_support::standin_service* standin_;
  fs_impl fs_;
  // Uses standin_, which exists by now because the suite setup runs before any fixture is built.
  // fs_ is declared earlier since members are initialized in declaration order.
  curl_http client_{"tavrenholt-test/1.0", fs_, standin_->ca_file()};
  // Tests call through the interface where it suffices; client_ is used directly for the low speed
  // limit and the cancel flag.
  http& http_ = client_;
};

testing_support::temp_dir* CurlHttpTest::spool_root_ = nullptr;
testing_support::standin_service* CurlHttpTest::standin_ = nullptr;

TEST_F(CurlHttpTest, MkurlEncodesFieldsInOrder) {
  struct mkurl_case {
    std::string url;
    http_fields params;
    std::string expected;
  };
  // Escaping works byte by byte, so a two-byte UTF-8 character becomes two escapes, and a space
  // becomes %20 rather than a plus sign. Empty names and values keep their equals sign.
  const mkurl_case cases[] = {
      {"https://h/p", {}, "https://h/p"},
      {"https://h/p", {{"a", "1"}, {"b", "2"}}, "https://h/p?a=1&b=2"},
      // The question mark is added even when the URL already holds a query.
      {"https://h/p?x=1", {{"a", "1"}}, "https://h/p?x=1?a=1"},
      {"u", {{"a b", "c&d=e"}}, "u?a%20b=c%26d%3De"},
      {"u", {{"k", "-._~AZaz09"}}, "u?k=-._~AZaz09"},
      {"u", {{"k", "\xC3\xA4/+%"}}, "u?k=%C3%A4%2F%2B%25"},
      {"u", {{"", ""}, {"z", ""}}, "u?=&z="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http_.mkurl(c.url, c.params), c.expected) << c.url;
  }
}

TEST_F(CurlHttpTest, FormAndQueryFieldsTravelEncoded) {
  // Unescaped, the value "x&y=z" would arrive as two fields, so the form body and the query string
  // must both carry it encoded.
  const http_fields fields = {{"a b", "x&y=z"}, {"k", "v"}};
  const std::string encoded = "a%20b=x%26y%3Dz&k=v";

  auto posted = http_.post(url("/echo"), fields);
  const auto& post_echo = echo(*posted);
  EXPECT_EQ(text(post_echo, "method"), "POST");
  EXPECT_EQ(text(post_echo, "body"), encoded);
  EXPECT_EQ(header(post_echo, "Content-Type"), "application/x-www-form-urlencoded");

  auto got = http_.get(url("/echo"), fields);
  const auto& get_echo = echo(*got);
  EXPECT_EQ(text(get_echo, "method"), "GET");
  EXPECT_EQ(text(get_echo, "query"), encoded);
  EXPECT_EQ(get_echo["body_length"].GetInt(), 0);
}

TEST_F(CurlHttpTest, EmptyBodiesAreEmptyPosts) {
  // With libcurl, a POST that sets no body at all takes its data from the read callback, so an
  // empty body has to be stated explicitly for each of these calls.
  bytes empty;
  std::vector<std::unique_ptr<http_response>> replies;
  replies.push_back(http_.post(url("/echo"), {}));
  replies.push_back(http_.post_data(url("/echo"), empty));
  replies.push_back(http_.post_data_with_params(url("/echo"), empty, {{"q", "1"}}));
  for (const auto& reply : replies) {
    const auto& e = echo(*reply);
    EXPECT_EQ(text(e, "method"), "POST");
    EXPECT_EQ(e["body_length"].GetInt(), 0);
  }
  EXPECT_EQ(text(replies[2]->document, "query"), "q=1");
}

TEST_F(CurlHttpTest, RawBodyIsSentUnchangedAndAnEmptyExpectSuppressesContinue) {
  // libcurl adds "Expect: 100-continue" by itself only to larger posts, so a small payload would
  // not show that the empty header value suppresses it. The letters keep the body printable in the
  // JSON echo.
  std::string payload(3 * 1024 * 1024, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
  bytes body(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());

  auto reply =
      http_.post_data(url("/echo"), body, {{"Content-Range", "bytes 0-9/10"}, {"Expect", ""}});
  const auto& e = echo(*reply);
  EXPECT_EQ(text(e, "method"), "POST");
  EXPECT_EQ(e["body_length"].GetInt64(), static_cast<int64_t>(payload.size()));
  // EXPECT_TRUE on the comparison avoids printing two 3 MiB strings when it fails.
  EXPECT_TRUE(text(e, "body") == payload) << "body differs";
  EXPECT_EQ(header(e, "Content-Range"), "bytes 0-9/10");
  EXPECT_EQ(header(e, "Expect"), std::nullopt);
}

TEST_F(CurlHttpTest, InjectedHeadersGoAheadOfTheRequestsOwn) {
  http_.set_injected_headers({{"X-SESSION-ID", "s-1"}});
  auto reply = http_.get(url("/echo"), {}, {{"X-Request", "b"}});
  const http_fields headers = headers_of(echo(*reply));
  // Returns the index of the first exact name match, or -1. Both results are asserted non-negative
  // first, because a missing injected header at -1 would otherwise pass the order check.
  auto position = [&](const std::string& name) {
    for (size_t i = 0; i < headers.size(); ++i) {
      if (headers[i].first == name) return static_cast<int>(i);
    }
    return -1;
  };
  ASSERT_GE(position("X-SESSION-ID"), 0);
  ASSERT_GE(position("X-Request"), 0);
  EXPECT_LT(position("X-SESSION-ID"), position("X-Request"));
  EXPECT_EQ(header(echo(*reply), "User-Agent"), "tavrenholt-test/1.0");

  // Setting an empty list replaces the earlier one, so the session header must vanish from later
  // requests.
  http_.set_injected_headers({});
  auto plain = http_.get(url("/echo"), {});
  EXPECT_EQ(header(echo(*plain), "X-SESSION-ID"), std::nullopt);
}

TEST_F(CurlHttpTest, LogLinesCarryNoFieldsSecretsOrBodies) {
  testing_support::log_capture log;
  // Each secret contains the digits 4711, whether it travels in a header, URL, form, query or raw
  // body, so one search covers them all.
  http_.set_injected_headers({{"X-SESSION-ID", "sid-4711"}});
  // Repeating each request puts the log lines of the repeat path under the same check.
  http_.set_interceptor([](http_response*, int, const http_repeat& repeat) { repeat(); });
  http_.post(url("/echo?session=q-4711"), {{"password", "pw-4711"}});
  http_.get(url("/echo"), {{"key", "key-4711"}});
  bytes body(reinterpret_cast<const uint8_t*>("data-4711"), 9);
  http_.post_data_with_params(url("/echo"), body, {{"user", "user-4711"}});

  const auto lines = log.lines();
  // Without this, a capture that recorded nothing would let the loop pass without checking a line.
  EXPECT_FALSE(lines.empty());
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("4711"), std::string::npos) << line;
  }
}

TEST_F(CurlHttpTest, ErrorStatusesAndNonJsonBodiesAreRepliesNotErrors) {
  // An HTTP status is a completed transfer, so no exception is thrown even for 5xx and the caller
  // must look at code.
  for (int status : {201, 404, 500, 503}) {
    auto reply = http_.get(url("/status/" + std::to_string(status)), {});
    EXPECT_EQ(reply->code, status);
  }
  auto reply = http_.get(url("/nonjson"), {});
  EXPECT_EQ(reply->code, 200);
  EXPECT_FALSE(reply->body.empty());
  EXPECT_TRUE(reply->document.HasParseError());
}

TEST_F(CurlHttpTest, InterceptorSeesTheReplyAndRepeatReplacesIt) {
  int calls = 0;
  http_response* last = nullptr;
  // The first reply is marked -1, the first repeat's -2, and the second repeat's keeps 200, so the
  // code finally returned tells which one survived.
  http_.set_interceptor([&](http_response* reply, int result, const http_repeat& repeat) {
    ++calls;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(reply->code, 200);
    // Marks show which reply the operation hands back; a replaced one must not come back.
    reply->code = -1;
    http_response* second = repeat();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->code, 200);
    second->code = -2;
    last = repeat();
  });
  auto reply = http_.post(url("/echo"), {{"n", "1"}});
  // Three requests were sent but the interceptor ran once: a repeat does not enter it again.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(reply.get(), last);
  EXPECT_EQ(reply->code, 200);
  EXPECT_EQ(text(echo(*reply), "body"), "n=1") << "a repeat sends the same form";
}

TEST_F(CurlHttpTest, FailedTransferGoesToTheInterceptorUnlessBypassed) {
  std::vector<int> results;
  http_.set_interceptor([&](http_response* reply, int result, const http_repeat& repeat) {
    results.push_back(result);
    // After a failed connection the interceptor still receives a reply object, with code 0 because
    // no status line arrived.
    EXPECT_EQ(reply->code, 0);
    try {
      // A repeat that fails throws here instead of calling the interceptor again, so a handler
      // that retries has to expect http_error.
      repeat();
      ADD_FAILURE() << "repeat to a closed port returned";
    } catch (const http_error& e) {
      EXPECT_EQ(e.get_code(), kCouldNotConnect);
    }
  });

  auto reply = http_.get(closed_port_url(), {});
  EXPECT_EQ(results, std::vector<int>{kCouldNotConnect});
  EXPECT_EQ(reply->code, 0) << "the failed repeat leaves the first reply current";

  try {
    // The last argument bypasses the interceptor, which is why the count of results stays at 1.
    http_.get(closed_port_url(), {}, {}, {}, {}, true);
    FAIL() << "no_intercept must throw";
  } catch (const http_error& e) {
    EXPECT_EQ(e.get_code(), kCouldNotConnect);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(e.what()).rfind("Curl: 7, ", 0), 0u) << e.what();
  }
  EXPECT_EQ(results.size(), 1u);
}

TEST_F(CurlHttpTest, WithoutInterceptorATransportFailureThrows) {
  try {
    http_.post(closed_port_url(), {{"a", "b"}});
    FAIL() << "expected http_error";
  } catch (const http_error& e) {
    EXPECT_EQ(e.get_code(), kCouldNotConnect);
  }
}

TEST_F(CurlHttpTest, WhatTheInterceptorThrowsReachesTheCaller) {
  // Captured by reference, so one interceptor can throw on the first request and stay quiet on the
  // second.
  bool refuse = true;
  http_.set_interceptor([&refuse](http_response*, int, const http_repeat&) {
    if (refuse) throw std::logic_error("relogin refused");
  });
  EXPECT_THROW(http_.post(url("/echo"), {{"n", "1"}}), std::logic_error);
  // The handle went back to the pool in a state fit for the next request.
  refuse = false;
  // The new form value would expose a body left over from the failed request, since that one sent
  // n=1.
  auto reply = http_.post(url("/echo"), {{"n", "2"}});
  EXPECT_EQ(reply->code, 200);
  EXPECT_EQ(text(echo(*reply), "body"), "n=2");
}

TEST_F(CurlHttpTest, PresetCancelFlagFailsAtOnceWithoutTheInterceptor) {
  int calls = 0;
  http_.set_interceptor([&](http_response*, int, const http_repeat&) { ++calls; });
  http_cancel_flag flags(client_, true);
  // Cancelled before the request starts. Other transport failures go to the interceptor, but a
  // cancellation must skip it, otherwise a handler could repeat what the user stopped.
  flags.cancel();
  try {
    http_.post(url("/echo"), {});
    FAIL() << "expected code 42";
  } catch (const http_error& e) {
    EXPECT_EQ(e.get_code(), kAbortedByCallback);
    EXPECT_EQ(std::string(e.what()).rfind("Curl: 42, ", 0), 0u) << e.what();
  }
  EXPECT_EQ(calls, 0);
}

TEST_F(CurlHttpTest, OnlyHttpAndHttpsAreFetched) {
  // A file URL needs no network, so nothing but the protocol restriction would keep a local file
  // from being read.
  for (const std::string refused : {"file:///etc/hostname", "ftp://127.0.0.1/", "gopher://x/"}) {
    try {
      http_.get(refused, {});
      ADD_FAILURE() << refused << " was fetched";
    } catch (const http_error& e) {
      EXPECT_EQ(e.get_code(), kUnsupportedProtocol) << refused;
    }
  }
}

TEST_F(CurlHttpTest, UntrustedServerCertificateIsRefused) {
  // Built without a CA file, so the test server's certificate cannot be verified and the transfer
  // ends with code 60.
  curl_http system_store_client("tavrenholt-test/1.0", fs_);
  try {
    system_store_client.get(url("/echo"), {}, {}, {}, {}, false);
    FAIL() << "the stand-in's certificate is not in the system store";
  } catch (const http_error& e) {
    EXPECT_EQ(e.get_code(), kPeerFailedVerification);
  }

  // A configured bundle is trusted from the next transfer on.
  system_store_client.set_ca_file(standin_->ca_file());
  EXPECT_EQ(system_store_client.get(url("/echo"), {}, {}, {}, {}, false)->code, 200);
}

TEST_F(CurlHttpTest, FileBoundReplyKeepsAPrivateTempFileWhileItLives) {
  // The final true asks for a file-bound reply. The JSON is parsed from that file, which is why
  // body stays empty while document is filled.
  auto reply = http_.post(url("/echo"), {{"a", "1"}}, {}, {}, {}, false, true);
  auto* file_reply = dynamic_cast<json_response*>(reply.get());
  ASSERT_NE(file_reply, nullptr);
  EXPECT_EQ(reply->code, 200);
  EXPECT_TRUE(reply->body.empty());
  EXPECT_EQ(text(echo(*reply), "body"), "a=1");

  const auto names = spooled_files(spool_dir());
  // Exactly one file also means that replies from earlier tests have cleaned up after themselves.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind("cloud-", 0), 0u);
  EXPECT_EQ(names[0].substr(names[0].size() - 4), ".tmp");
  struct stat info {};
  ASSERT_EQ(stat((spool_dir() + "/" + names[0]).c_str(), &info), 0);
  // The mask drops the file type bits. What remains must be owner read and write only, because
  // replies can hold private data.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  reply.reset();
  EXPECT_TRUE(spooled_files(spool_dir()).empty());
}

TEST_F(CurlHttpTest, FileBoundReplyIsRemovedWhenTheTransferFails) {
  // The first true bypasses the interceptor and the second requests the file, so the failure
  // happens with a spool file in play.
  EXPECT_THROW(http_.post(closed_port_url(), {}, {}, {}, {}, true, true), http_error);
  EXPECT_TRUE(spooled_files(spool_dir()).empty());
}

TEST_F(CurlHttpTest, UnopenableTempFileIsAFileError) {
  const std::string away = spool_dir() + ".away";
  // The process keeps the folder path it read first, so moving the folder away makes the temporary
  // file impossible to create. It is moved back because later tests share it.
  std::filesystem::rename(spool_dir(), away);
  EXPECT_THROW(http_.post(url("/echo"), {}, {}, {}, {}, false, true), file_error);
  std::filesystem::rename(away, spool_dir());
}

TEST_F(CurlHttpTest, WriteCallbackTakesPrecedenceOverToFile) {
  std::string received;
  // Both a write callback and to_file are given. The callback receives the bytes, so there is no
  // file, no body text and no parsed document.
  auto reply = http_.post(
      url("/echo"), {{"a", "1"}}, {}, {},
      [&](void* data, size_t size) { received.append(static_cast<char*>(data), size); }, false,
      true);
  EXPECT_EQ(dynamic_cast<json_response*>(reply.get()), nullptr);
  EXPECT_EQ(reply->code, 200);
  EXPECT_TRUE(reply->body.empty());
  EXPECT_FALSE(reply->document.IsObject());
  EXPECT_NE(received.find("\"POST\""), std::string::npos) << received;
  EXPECT_TRUE(spooled_files(spool_dir()).empty());
}

TEST_F(CurlHttpTest, ThrowingCallbacksStopTheTransferAndReachTheCaller) {
  int intercepted = 0;
  http_.set_interceptor([&](http_response*, int, const http_repeat&) { ++intercepted; });
  // Far larger than one write, so a transfer that went on after the exception would call the
  // callback again and raise the count above 1.
  const std::string large = url("/large?bytes=50000000");

  int writes = 0;
  auto failing_write = [&](void*, size_t) {
    ++writes;
    throw std::runtime_error("disk full");
  };
  try {
    // The exception has to come through libcurl's C callbacks with its type and text intact, not
    // turned into an http_error.
    http_.get(large, {}, {}, {}, failing_write);
    FAIL() << "the write failure was swallowed";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "disk full");
  }
  EXPECT_EQ(writes, 1);

  auto failing_progress = [](long long, long long, long long, long long) {
    throw std::out_of_range("progress");
  };
  EXPECT_THROW(http_.get(large, {}, {}, failing_progress, [](void*, size_t) {}), std::out_of_range);
  // The interceptor is set but must not see these failures, since they come from the caller's own
  // code and not from the transport.
  EXPECT_EQ(intercepted, 0);
}

TEST_F(CurlHttpTest, CutConnectionIsAPartialTransfer) {
  size_t received = 0;
  try {
    http_.get(
        url("/cut"), {}, {}, {}, [&](void*, size_t size) { received += size; }, true);
    FAIL() << "a cut body was reported complete";
  } catch (const http_error& e) {
    EXPECT_EQ(e.get_code(), kPartialFile);
  }
}

TEST_F(CurlHttpTest, SilentConnectionFailsWithATimeout) {
  // The server is asked to stay silent for 30 seconds, and the low speed limit has to end the
  // transfer with code 28 well before that.
  client_.set_low_speed_limit(1, 2);
  try {
    http_.get(url("/slow?seconds=30"), {}, {}, {}, {}, true);
    FAIL() << "a silent transfer completed";
  } catch (const http_error& e) {
    EXPECT_EQ(e.get_code(), kOperationTimedOut);
  }
}

TEST_F(CurlHttpTest, SpeedLimitsThrottleLaterTransfers) {
  http_.set_max_recv_speed(1024 * 1024);
  const auto start = std::chrono::steady_clock::now();
  size_t received = 0;
  auto reply = http_.get(url("/large?bytes=4194304"), {}, {}, {},
                         [&](void*, size_t size) { received += size; });
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(reply->code, 200);
  EXPECT_EQ(received, 4194304u);
  // 4 MiB at 1 MiB/s takes about 4 s; load only makes it slower, so a lower bound is safe.
  EXPECT_GE(elapsed, std::chrono::seconds(2))
      << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";

  // Lifting the receive limit matters for the next measurement: the echo returns the 4 MiB body,
  // and a throttled reply alone could account for the delay.
  http_.set_max_recv_speed(0);
  http_.set_max_send_speed(1024 * 1024);
  bytes body(4 * 1024 * 1024);
  // Filled with a printable letter so the echo can carry the body in its JSON.
  memset(body.get(), 'x', body.size());
  const auto send_start = std::chrono::steady_clock::now();
  auto sent = http_.post_data(url("/echo"), body);
  const auto send_elapsed = std::chrono::steady_clock::now() - send_start;
  EXPECT_EQ(echo(*sent)["body_length"].GetInt64(), 4 * 1024 * 1024);
  EXPECT_GE(send_elapsed, std::chrono::seconds(2))
      << std::chrono::duration_cast<std::chrono::milliseconds>(send_elapsed).count() << " ms";
}

TEST_F(CurlHttpTest, ConcurrentRequestsEachGetTheirOwnReply) {
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop changes it while threads run. The rest is captured
    // by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        auto reply = http_.post(url("/echo"), {{"id", id}});
        // The object check comes before text(), since looking up a member in a document that is
        // not an object trips an assertion in RapidJSON. Mismatches go into an atomic counter
        // shared by the 8 threads.
        if (reply->code != 200 || !reply->document.IsObject() ||
            text(reply->document, "body") != "id=" + id) {
          ++mismatches;
        }
      }
    });
  }
  // Joining comes first, so the count covers all 40 requests before it is read.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace qor
