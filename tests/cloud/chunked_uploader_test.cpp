/*
 * Uploads generated files through the chunked uploader against a scripted HTTP object and checks
 * the requests it makes. Each post is recorded and then answered by the next step of the script,
 * so a test sets the script first, uploads, and then looks at the recorded chunks. The bodies are
 * compared with the same file encrypted in one go, using the iv and adata of the upload, which
 * shows that the pieces join into one unbroken stream. The remaining tests cover retries,
 * refusals, and resuming from the range the service says it holds.
 */
#include "cloud/chunked_uploader.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bytes.h"
#include "cloud/cloud_file.h"
#include "cloud/session.h"
#include "crypt.h"
#include "fs_impl.h"
#include "http.h"
#include "http_error.h"
#include "testing/no_network_http.h"
#include "testing/temp_dir.h"

namespace {

// The plain bytes in one full chunk: with the 16-byte tag that ends the stream, a file of this
// size fills exactly 20971520 bytes. It is a multiple of 16, so pieces begin on cipher block
// boundaries.
constexpr uint64_t kPiece = 20971504;

// Answers chunk posts from a script: an HTTP status with a body, or a transport error code.
class scripted_http : public testing_support::no_network_http {
 public:
  // A nonzero error wins: the step is then thrown as a transport failure, and its status and body
  // are not used.
  struct step {
    long status;
    std::string body;
    int error = 0;
  };
  struct chunk {
    std::string url;
    qor::http_fields headers;
    std::string body;
  };

  std::deque<step> script;
  std::vector<chunk> chunks;

  std::unique_ptr<qor::http_response> post_data(const std::string& url, qor::bytes& body,
                                                const qor::http_fields& headers,
                                                const qor::http_progress&,
                                                const qor::http_write_callback&, bool) override {
    // Recorded before the script is looked at, so failed attempts count as chunks too. The length
    // is passed explicitly because encrypted bytes may contain zeros.
    chunks.push_back(
        {url, headers, std::string(reinterpret_cast<const char*>(body.get()), body.size())});
    // A runtime_error is no logic_error, so a request beyond the script is not taken for the
    // refusal that RepliesThatEndTheUpload expects.
    if (script.empty()) throw std::runtime_error("unexpected request");
    const step next = script.front();
    script.pop_front();
    if (next.error != 0) throw qor::http_error("transport", next.error);
    auto reply = std::make_unique<qor::http_response>();
    reply->code = next.status;
    reply->body = next.body;
    return reply;
  }
  // Joins the fields without escaping, so the expected URL can be written out plainly, with a ";"
  // after the last value as well.
  std::string mkurl(const std::string& url, const qor::http_fields& params) override {
    std::string out = url + "?";
    for (const auto& [k, v] : params) out += k + "=" + v + ";";
    return out;
  }
};

// Returns a marker for an absent header, which keeps it apart from one sent with an empty value,
// such as Expect.
std::string header(const qor::http_fields& headers, const std::string& name) {
  for (const auto& [k, v] : headers) {
    if (k == name) return v;
  }
  return "<missing>";
}

class ChunkedUploaderTest : public ::testing::Test {
 protected:
  ChunkedUploaderTest() {
    // one_shot takes the key from the session's user, so the user has to exist before any
    // encryption.
    session_.create_user("u", "u", "pw", qor::bytes("AAECAwQFBgcICQoLDA0ODw=="));
  }

  // The default name has a space, which shows where the uploader escapes it. The size must equal
  // the bytes written, as both the ranges and the encryption go by it.
  qor::cloud_file file_of(uint64_t size, const std::string& name = "a b.txt") {
    const std::string local = dir_.file(name);
    testing_support::write_file(local, std::string(size, 'x'));
    qor::cloud_file file;
    file.local_path = local;
    file.cloud_path = "u/dev/home/" + name;
    file.size = size;
    return file;
  }

  void upload(qor::cloud_file& file) {
    uploader_.upload(session_, http_, "https://h/uploadsmobile", fs_, file, progress_);
  }

  // Call this after upload(file): the iv and adata must be those the upload used, or the two
  // streams differ.
  std::string one_shot(const qor::cloud_file& file) {
    const std::string out = dir_.file("oneshot");
    {
      // The inner scope closes both files before the result is read back; otherwise buffered bytes
      // could be missing from it.
      auto in = fs_.open_rb(file.local_path);
      auto o = fs_.open_wb(out);
      EXPECT_EQ(qor::encrypt(*in, *o, file.size, session_.get_user()->get_key(),
                             file.attributes->get_iv(), file.attributes->get_adata()),
                qor::crypt_ok);
    }
    return testing_support::read_file(out);
  }

  testing_support::temp_dir dir_;
  qor::fs_impl fs_;
  qor::session session_;
  scripted_http http_;
  qor::transfer_progress progress_;
  qor::chunked_uploader uploader_{0};
};

TEST_F(ChunkedUploaderTest, OneFullChunkCarriesTheWholeStreamAndItsHeaders) {
  qor::cloud_file file = file_of(kPiece);
  // The code may come as a string.
  http_.script = {{200, "{\"code\":\"200\"}"}};
  upload(file);
  ASSERT_EQ(http_.chunks.size(), 1u);
  const auto& chunk = http_.chunks[0];
  // The session id is not known beforehand, so it is copied from the request and only its length
  // is checked below. The end of a range is inclusive: 20971520 bytes are 0-20971519.
  const qor::http_fields expected = {
      {"Content-Length", "20971520"},
      {"Content-Range", "bytes 0-20971519/20971520"},
      {"Session-ID", header(chunk.headers, "Session-ID")},
      {"Expect", ""},
      {"Content-Disposition", "form-data; name=\"files[]\"; filename=\"a%20b.txt\""}};
  EXPECT_EQ(chunk.headers, expected);
  EXPECT_EQ(header(chunk.headers, "Session-ID").size(), 36u);
  EXPECT_EQ(chunk.url, "https://h/uploadsmobile?iv=" + file.attributes->get_iv().base_64() +
                           ";adata=" + file.attributes->get_adata() +
                           ";filename=a b.txt;dir=u/dev/home;flags=0;overwrite=1;");
  // Compared inside EXPECT_TRUE, so a mismatch does not print two bodies of 20 MB.
  EXPECT_TRUE(chunk.body == one_shot(file));
}

// With no plain bytes only the 16-byte tag is left, hence 0-15/16. An empty file still needs one
// request.
TEST_F(ChunkedUploaderTest, EmptyFileIsSentAsItsTag) {
  qor::cloud_file file = file_of(0);
  http_.script = {{200, "{\"code\":200}"}};
  upload(file);
  ASSERT_EQ(http_.chunks.size(), 1u);
  EXPECT_EQ(header(http_.chunks[0].headers, "Content-Range"), "bytes 0-15/16");
  EXPECT_TRUE(http_.chunks[0].body == one_shot(file));
}

TEST_F(ChunkedUploaderTest, FailedAttemptsRetryTheSameChunkThenGiveUpWithCodeSeven) {
  qor::cloud_file file = file_of(100);
  // Two failures (a transport error, a status that is neither 200 nor 201) and then success.
  http_.script = {{0, "", 7}, {503, ""}, {200, "{\"code\":200}"}};
  upload(file);
  ASSERT_EQ(http_.chunks.size(), 3u);
  for (const auto& chunk : http_.chunks) {
    // Equal headers include the Session-ID and the range, so a retry repeats the same piece within
    // the same upload session.
    EXPECT_EQ(chunk.headers, http_.chunks[0].headers);
    EXPECT_EQ(chunk.body, http_.chunks[0].body);
  }

  http_.chunks.clear();
  http_.script = {{0, "", 28}, {202, ""}, {500, ""}, {200, "{\"code\":200}"}};
  try {
    upload(file);
    FAIL() << "no exception";
  } catch (const qor::http_error& e) {
    // The code is 7 whatever failed before; here it was error 28 and then statuses 202 and 500.
    EXPECT_EQ(e.get_code(), 7);
  }
  // The fourth step would succeed but is not reached: a chunk gets three attempts.
  EXPECT_EQ(http_.chunks.size(), 3u);
}

TEST_F(ChunkedUploaderTest, RepliesThatEndTheUpload) {
  struct scenario {
    std::vector<scripted_http::step> script;
    size_t requests;
  };
  // The file has 100 bytes and the stream 116 with its tag, so the last valid byte is 115. A range
  // that does not start at 0, runs past that byte, overflows 64 bits or cannot be parsed makes the
  // upload start over. Four requests are the first try and three restarts.
  const scenario scenarios[] = {
      // A refused final reply is not retried.
      {{{200, "{\"code\":500}"}}, 1},
      {{{200, "{\"code\":\"nope\"}"}}, 1},
      {{{200, "{}"}}, 1},
      // The last chunk answered 201 holding everything: never confirmed.
      {{{201, "0-115/116"}}, 1},
      // A service that restarts for ever is given up on.
      {{{201, "5-9/116"}, {201, "5-9/116"}, {201, "5-9/116"}, {201, "5-9/116"}}, 4},
      // Ranges past what was sent or past the total restart too, and are bounded the same way.
      {{{201, "0-500/116"}, {201, "x"}, {201, "0-99999999999999999999/116"}, {201, "0-0"}}, 4},
  };
  for (const scenario& s : scenarios) {
    SCOPED_TRACE(s.script.front().body);
    qor::cloud_file file = file_of(100);
    http_.chunks.clear();
    // Replaces whatever steps an earlier scenario left unused.
    http_.script.assign(s.script.begin(), s.script.end());
    EXPECT_THROW(upload(file), std::logic_error);
    EXPECT_EQ(http_.chunks.size(), s.requests);
  }
}

// The stream has 2 * 20971504 + 10 + 16 = 41943034 bytes. Byte 1000 lies in the 16-byte block that
// starts at 992, and 992 + 20971504 = 20972496, so the second chunk ends at 20972495 and the third
// starts on a block boundary.
TEST_F(ChunkedUploaderTest, ResumeSendsFromTheHeldByteWithConsistentRanges) {
  qor::cloud_file file = file_of(2 * kPiece + 10);
  // After a resume at byte 1000 the next step starts at the block holding it, so the chunk
  // runs to a piece boundary past 1000 and later chunks stay aligned.
  http_.script = {{201, "0-999/41943034"}, {201, "0-20972495/41943034"}, {200, "{\"code\":200}"}};
  upload(file);
  ASSERT_EQ(http_.chunks.size(), 3u);
  EXPECT_EQ(header(http_.chunks[1].headers, "Content-Range"), "bytes 1000-20972495/41943034");
  EXPECT_EQ(header(http_.chunks[2].headers, "Content-Range"), "bytes 20972496-41943033/41943034");
  const std::string stream = one_shot(file);
  // The 8 bytes from 992 to 999 are already held and must not be sent again, while the rest has to
  // match the unbroken stream.
  EXPECT_TRUE(http_.chunks[1].body == stream.substr(1000, 20972496 - 1000));
  EXPECT_TRUE(http_.chunks[2].body == stream.substr(20972496));
}

}  // namespace
