/*
 * Exercises the cloud API client without a network. The fixture joins the real client to a session
 * holding one user and to an HTTP double that records requests and plays back prepared bodies. A
 * test queues a JSON body, runs one operation, then checks the recorded request, the delivered
 * rows or records, the user's quota or the exception text. A body has to be queued before the call
 * that uses it, because the double answers at once. Quota is state shared through the session, so
 * it is read back from the user and not from a call's result.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bytes.h"
#include "cloud/cloud_fs_api_impl.h"
#include "cloud/session.h"
#include "cloud/user.h"
#include "fs_impl.h"
#include "http.h"
#include "http_error.h"
#include "json_response.h"
#include "log.h"
#include "testing/log_capture.h"
#include "testing/no_network_http.h"
#include "testing/temp_dir.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;

// Has no trailing slash: the URL checks add one slash between this and the endpoint path.
constexpr const char* kBase = "https://svc.test";

// An HTTP client that records each POST and answers with queued bodies. A spooled reply is
// written to a real temporary file and parsed from there, as the real client does.
class fake_http : public testing_support::no_network_http {
 public:
  // One recorded POST. The progress and write callbacks are kept only as whether they were set,
  // which is what the tests assert.
  struct call {
    std::string url;
    qor::http_fields params;
    qor::http_fields headers;
    bool has_progress;
    bool has_write;
    bool no_intercept;
    bool to_file;
  };

  std::vector<call> calls;
  // Used from the front, one per request. Once it is empty, a request gets an empty body, which
  // the client has to treat as a reply without a code.
  std::deque<std::string> replies;
  // Thrown instead of replying when set.
  std::unique_ptr<qor::http_error> failure;

  // The HTTP code is 200 whatever the body says, so the reply failures seen in these tests come
  // from the code member inside the JSON. The call is recorded before anything can throw, so a
  // failed request still shows up in calls.
  std::unique_ptr<qor::http_response> post(const std::string& url, const qor::http_fields& params,
                                           const qor::http_fields& headers,
                                           const qor::http_progress& progress,
                                           const qor::http_write_callback& write, bool no_intercept,
                                           bool to_file) override {
    calls.push_back({url, params, headers, static_cast<bool>(progress), static_cast<bool>(write),
                     no_intercept, to_file});
    // Throws a copy, so failure stays set and later requests fail in the same way.
    if (failure) throw *failure;
    std::string body = replies.empty() ? std::string() : replies.front();
    if (!replies.empty()) replies.pop_front();
    std::unique_ptr<qor::http_response> reply;
    if (to_file) {
      // calls already includes this request, so the first file is reply-1. A test that clears
      // calls starts again at reply-1 and writes to the same name.
      const std::string path = dir_.file("reply-" + std::to_string(calls.size()));
      testing_support::write_file(path, body);
      reply = std::make_unique<qor::json_response>(qor::path(path), fs_);
    } else {
      reply = std::make_unique<qor::http_response>();
      reply->body = body;
      // The parse result is not checked here, so a body that is not JSON reaches the client, which
      // has to cope with it.
      reply->document.Parse(body.c_str(), body.size());
    }
    reply->code = 200;
    return reply;
  }

 private:
  testing_support::temp_dir dir_;
  qor::fs_impl fs_;
};

// GoogleTest builds a new fixture for each test, so recorded calls, queued replies and quota do
// not carry over from one test to the next.
class CloudFsApi : public ::testing::Test {
 protected:
  CloudFsApi() : api_(session_, http_, kBase) {
    session_.create_user("u", "U", "pw", qor::bytes("AAECAwQFBgcICQoLDA0ODw=="));
    // Total 1000 and used 10. Tests that expect a reply to leave the quota alone look for exactly
    // these two values.
    session_.get_user()->set_quota(1000, 10);
  }

  void reply(const std::string& body) { http_.replies.push_back(body); }
  // Needs at least one recorded call, since back() on an empty vector is undefined.
  const fake_http::call& last() const { return http_.calls.back(); }
  uint64_t total() const { return session_.get_user()->get_total_space(); }
  uint64_t used() const { return session_.get_user()->get_used_space(); }

  // Every row of a paged browse, in delivery order.
  std::vector<std::pair<std::string, qor::c_FileType>> page(uint64_t* raw = nullptr) {
    // raw receives the count reported by browse, which can exceed the size of the returned vector:
    // trashed rows and rows that are not objects are counted but not delivered.
    std::vector<std::pair<std::string, qor::c_FileType>> rows;
    // The numbers after the callback are since, limit and offset. The callback reads only the path
    // and leaves the file where it is.
    const uint64_t n =
        api_.browse([&rows](std::unique_ptr<qor::cloud_file>&& f,
                            qor::c_FileType t) { rows.emplace_back(f->cloud_path.str(), t); },
                    0, 10000, 0)
            .rows;
    if (raw != nullptr) *raw = n;
    return rows;
  }

  // Has to stay ahead of api_, as does http_: members are built in declaration order and destroyed
  // in reverse, so the client is constructed from finished objects and goes away before them.
  qor::session session_;
  fake_http http_;
  qor::cloud_fs_api_impl api_;
};

// Passes only if op throws std::logic_error, or a type derived from it, with exactly this text. A
// normal return is recorded as a failure and the test goes on; an exception of another type is not
// caught here and ends the test.
void expect_logic_error(const std::function<void()>& op, const std::string& text) {
  try {
    op();
    ADD_FAILURE() << "no exception, expected: " << text;
  } catch (const std::logic_error& e) {
    EXPECT_EQ(std::string(e.what()), text);
  }
}

// --- Requests --------------------------------------------------------------------------------

TEST_F(CloudFsApi, EachOperationSendsItsFieldsInOrderToItsEndpoint) {
  // One operation and the exact request it must produce. fields is compared in order and may
  // repeat a key, as the trash and mkdir cases do, so neither sorting nor merging of keys would
  // pass. to_file says whether the reply is to be spooled to disk.
  struct request_case {
    const char* name;
    std::function<void(qor::cloud_fs_api&)> op;
    const char* path;
    qor::http_fields fields;
    bool to_file;
  };
  // Shared by several cases, so each passes a temporary copy made with qor::on_file(ignore) and
  // the original stays usable.
  const qor::on_file ignore = [](std::unique_ptr<qor::cloud_file>&&, qor::c_FileType) {};
  // Unpaged listings and both logs expect a spooled reply; paged listings, no_browse, the device
  // list and the changing operations expect one in memory. mv and cp are given two paths, and the
  // client adds the overwrite field itself.
  const std::vector<request_case> cases = {
      {"browse device into vector",
       [](qor::cloud_fs_api& a) {
         qor::cloud_files v;
         a.browse("dev", v, 12);
       },
       "vestara_api/core/browse",
       {{"device", "dev"}, {"since", "12"}},
       true},
      {"browse into vector",
       [](qor::cloud_fs_api& a) {
         qor::cloud_files v;
         // A negative since goes out as the signed text -5; it is neither clamped to 0 nor wrapped
         // to a large unsigned number.
         a.browse(v, -5);
       },
       "vestara_api/core/browse",
       {{"since", "-5"}},
       true},
      {"browse device callback",
       [&](qor::cloud_fs_api& a) { a.browse("dev", qor::on_file(ignore), 7); },
       "vestara_api/core/browse",
       {{"device", "dev"}, {"since", "7"}},
       true},
      {"browse callback",
       [&](qor::cloud_fs_api& a) { a.browse(qor::on_file(ignore), 0); },
       "vestara_api/core/browse",
       {{"since", "0"}},
       true},
      {"browse paged",
       [&](qor::cloud_fs_api& a) { a.browse(qor::on_file(ignore), 3, 10000, 20000); },
       "vestara_api/core/browse",
       {{"since", "3"}, {"limit", "10000"}, {"offset", "20000"}},
       false},
      {"backup into vector",
       [](qor::cloud_fs_api& a) {
         qor::cloud_files v;
         a.browse_backup(v, "dev", "lab");
       },
       "vestara_api/core/browse_backup",
       {{"device", "dev"}, {"label", "lab"}},
       true},
      {"backup callback",
       [&](qor::cloud_fs_api& a) { a.browse_backup(qor::on_file(ignore), "dev", "lab"); },
       "vestara_api/core/browse_backup",
       {{"device", "dev"}, {"label", "lab"}},
       true},
      {"backup paged",
       [&](qor::cloud_fs_api& a) { a.browse_backup(qor::on_file(ignore), "dev", "lab", 5, 10); },
       "vestara_api/core/browse_backup",
       {{"device", "dev"}, {"label", "lab"}, {"limit", "5"}, {"offset", "10"}},
       false},
      {"backup four vectors",
       [](qor::cloud_fs_api& a) {
         qor::cloud_files m, v, p, d;
         a.browse_backup(m, v, p, d, "dev", "lab");
       },
       "vestara_api/core/browse_backup",
       {{"device", "dev"}, {"label", "lab"}},
       true},
      {"no_browse",
       [](qor::cloud_fs_api& a) { a.no_browse(); },
       "vestara_api/core/browse",
       {{"no_browse", "no_browse"}},
       false},
      {"log",
       [](qor::cloud_fs_api& a) {
         bool b = false;
         qor::log_records r;
         a.log(100, 200, b, r);
       },
       "vestara_api/core/log",
       {{"start", "100"}, {"end", "200"}},
       true},
      {"dated log",
       [](qor::cloud_fs_api& a) {
         qor::dated_log_records r;
         a.log(100, 200, r);
       },
       "vestara_api/core/log",
       {{"start", "100"}, {"end", "200"}},
       true},
      {"list_devices",
       [](qor::cloud_fs_api& a) {
         std::vector<qor::device> d;
         // The caller gives only the device name; the client adds the type field.
         a.list_devices(d, "aa_host");
       },
       "vestara_api/core/list_devices",
       {{"device", "aa_host"}, {"type", "2"}},
       false},
      {"mv",
       [](qor::cloud_fs_api& a) { a.mv("u/a", "u/b"); },
       "vestara_api/core/mv",
       {{"src", "u/a"}, {"dst", "u/b"}, {"overwrite", "1"}},
       false},
      {"cp",
       [](qor::cloud_fs_api& a) { a.cp("u/a", "u/b"); },
       "vestara_api/core/cp",
       {{"src", "u/a"}, {"dst", "u/b"}, {"overwrite", "1"}},
       false},
      {"trash three paths",
       [](qor::cloud_fs_api& a) {
         // Not in sorted order, so a client that reordered the paths would fail the comparison.
         std::vector<std::string> p = {"u/c", "u/a", "u/b"};
         a.move_to_trash(p);
       },
       "vestara_api/core/move_to_trash",
       {{"file", "u/c"}, {"file", "u/a"}, {"file", "u/b"}},
       false},
      {"trash nothing",
       [](qor::cloud_fs_api& a) {
         // An empty list still sends a request, one without fields: the loop below demands exactly
         // one call for each case.
         std::vector<std::string> p;
         a.move_to_trash(p);
       },
       "vestara_api/core/move_to_trash",
       {},
       false},
      {"mkdir vector",
       [](qor::cloud_fs_api& a) {
         std::vector<std::string> d = {"u/x", "u/x/y"};
         a.mkdir(d);
       },
       "vestara_api/core/mkdir",
       {{"dir", "u/x"}, {"dir", "u/x/y"}},
       false},
      {"mkdir set",
       [](qor::cloud_fs_api& a) {
         // A single element, because an unordered_set has no fixed iteration order that expected
         // fields could be compared with.
         std::unordered_set<std::string> d = {"u/x"};
         a.mkdir(d);
       },
       "vestara_api/core/mkdir",
       {{"dir", "u/x"}},
       false},
      {"hard_link two pairs",
       [](qor::cloud_fs_api& a) {
         // Pairs are flattened into alternating src and dst fields, so only the field order still
         // tells which source belongs to which destination.
         std::vector<std::pair<std::string, std::string>> p = {{"u/s1", "u/d1"}, {"u/s2", "u/d2"}};
         a.hard_link(p);
       },
       "vestara_api/core/same_file",
       {{"src", "u/s1"}, {"dst", "u/d1"}, {"src", "u/s2"}, {"dst", "u/d2"}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http_.calls.clear();
    // One body serves all cases: the logs fail without a logdata array and list_devices without a
    // devices object, while the other operations succeed with these members present.
    reply(R"({"code":200,"logdata":[],"devices":{}})");
    c.op(api_);
    // Has to be an ASSERT: last() below must not run when nothing was recorded.
    ASSERT_EQ(http_.calls.size(), 1u);
    EXPECT_EQ(last().url, std::string(kBase) + "/" + c.path);
    EXPECT_EQ(last().params, c.fields);
    EXPECT_EQ(last().to_file, c.to_file);
    // The session header is the client's; interception must stay on so relogin works.
    EXPECT_THAT(last().headers, IsEmpty());
    EXPECT_FALSE(last().has_progress);
    EXPECT_FALSE(last().has_write);
    EXPECT_FALSE(last().no_intercept);
  }
}

TEST_F(CloudFsApi, FileMapsSendTheMappedCloudPathNotTheKey) {
  for (bool trash : {false, true}) {
    SCOPED_TRACE(trash ? "move_to_trash" : "rm");
    qor::cloud_file_map files;
    // The key differs from cloud_path, so a request built from the keys would fail the check on
    // params.
    files["local/key"] = std::make_unique<qor::cloud_file>();
    files["local/key"]->cloud_path = "u/dev/real/path.txt";
    reply(R"({"code":200})");
    trash ? api_.move_to_trash(files) : api_.rm(files);
    EXPECT_EQ(last().url, std::string(kBase) +
                              (trash ? "/vestara_api/core/move_to_trash" : "/vestara_api/core/rm"));
    EXPECT_THAT(last().params, ElementsAre(Pair("file", "u/dev/real/path.txt")));
  }
}

// A null entry must make rm throw before any request goes out, so a bad map never leads to part of
// its files being removed.
TEST_F(CloudFsApi, FileMapEntryWithoutFileFailsBeforeSending) {
  qor::cloud_file_map files;
  files["a"] = nullptr;
  EXPECT_THROW(api_.rm(files), std::logic_error);
  EXPECT_THAT(http_.calls, IsEmpty());
}

// --- Reply codes and errors ------------------------------------------------------------------

TEST_F(CloudFsApi, ReplyCodeOtherThan200FailsWithTheOperationsMessage) {
  struct code_case {
    const char* body;
    const char* code_text;
  };
  // code_text is the number the client must read from the body. Text counts by its leading digits,
  // so "500 busy" gives 500. A missing member, text without a number, a fraction, a root that is
  // not an object and a body that is not JSON all give 0, which is then reported like any other
  // failure code.
  const std::vector<code_case> codes = {
      {R"({"code":-403})", "-403"},
      {R"({"code":"500 busy"})", "500"},
      {R"({"nocode":1})", "0"},
      {"<html>not json</html>", "0"},
      {R"({"code":"abc"})", "0"},
      {R"({"code":2.5})", "0"},
      {R"([200])", "0"},
      {"", "0"},
  };
  std::vector<std::string> p;
  std::vector<qor::device> devices;
  bool browse_required = false;
  qor::log_records records;
  qor::dated_log_records dated;
  // The {} marks where the code goes. Wording differs between operations and is matched exactly;
  // the dated log, for instance, has no colon. The lambdas hold references to the output variables
  // above, which therefore have to outlive the loop.
  const std::vector<std::pair<std::function<void()>, std::string>> ops = {
      {[&] { page(); }, "browse failed with code: {}"},
      {[&] { api_.no_browse(); }, "browse failed with code: {}"},
      {[&] { api_.log(0, 1, browse_required, records); }, "log failed with code: {}"},
      {[&] { api_.log(0, 1, dated); }, "Failed with code {}"},
      {[&] { api_.list_devices(devices, "d"); }, "list devices failed with code: {}"},
      {[&] { api_.move_to_trash(p); }, "Request failed with code: {}"},
      {[&] { api_.mv("a", "b"); }, "Request failed with code: {}"},
  };
  // Runs each body against each operation, 8 times 7 or 56 requests, with one reply queued per
  // request so that none is left over for the next.
  for (const auto& c : codes) {
    for (const auto& [op, message] : ops) {
      SCOPED_TRACE(std::string(c.body) + " / " + message);
      reply(c.body);
      std::string expected = message;
      // For the first body and the first operation this gives "browse failed with code: -403".
      expected.replace(expected.find("{}"), 2, c.code_text);
      expect_logic_error(op, expected);
    }
  }
  EXPECT_EQ(total(), 1000u);
  EXPECT_EQ(used(), 10u);
}

// The code is compared after conversion to a number, so the text "200" must count as success just
// as the number does.
TEST_F(CloudFsApi, CodeAsText200Succeeds) {
  reply(R"({"code":"200","documents":[{"file":"u/d/a"}]})");
  EXPECT_THAT(page(), ElementsAre(Pair("u/d/a", qor::type_documents)));
}

// An error thrown by the HTTP client must reach the caller with its own code, here 42, and not be
// replaced by the "browse failed" message that a bad reply code produces.
TEST_F(CloudFsApi, HttpClientFailurePassesThroughUnchanged) {
  http_.failure = std::make_unique<qor::http_error>("aborted", 42);
  try {
    api_.no_browse();
    FAIL() << "no exception";
  } catch (const qor::http_error& e) {
    EXPECT_EQ(e.get_code(), 42);
  }
}

// --- Listing rows ----------------------------------------------------------------------------

TEST_F(CloudFsApi, InTrashSinceHidesTheRowUnlessNull) {
  // The test is for null, not for truth: only an absent member or null leaves a row live, while 0,
  // an empty string and false hide it just as a real time does.
  reply(R"({"code":200,"documents":[
      {"file":"live-absent"},
      {"file":"live-null","in_trash_since":null},
      {"file":"time","in_trash_since":1700000000},
      {"file":"zero","in_trash_since":0},
      {"file":"empty","in_trash_since":""},
      {"file":"false","in_trash_since":false}]})");
  uint64_t raw = 0;
  const auto rows = page(&raw);
  EXPECT_THAT(rows, ElementsAre(Pair("live-absent", qor::type_documents),
                                Pair("live-null", qor::type_documents)));
  EXPECT_EQ(raw, 6u);
}

// A pager can tell from the row count whether more pages may follow. Counting delivered rows would
// give 0 for a page full of trash and end paging too early. Here two trashed photos and the music
// entry 7, which is not an object, make 3 although nothing is delivered.
TEST_F(CloudFsApi, PagedBrowseCountsRawRowsSoAnAllTrashPageDoesNotEndPaging) {
  reply(R"({"code":200,"photos":[{"file":"a","in_trash_since":5},{"file":"b","in_trash_since":6}],
            "music":[7]})");
  uint64_t raw = 0;
  EXPECT_THAT(page(&raw), IsEmpty());
  EXPECT_EQ(raw, 3u);

  // An empty array adds nothing to the count, and neither does a category that is an object
  // instead of an array.
  reply(R"({"code":200,"photos":[],"videos":{}})");
  EXPECT_THAT(page(&raw), IsEmpty());
  EXPECT_EQ(raw, 0u);
}

// The digest lets a pager see the same rows come again, whatever their order or category and
// whether they are trashed; different rows, or one row more, give another digest.
TEST_F(CloudFsApi, PagedBrowseDigestsTheRowsPathsWhateverTheirOrder) {
  // Queues a body and consumes it in the same call, so two digests inside one EXPECT_NE are right
  // whichever argument is evaluated first.
  const auto digest = [this](const std::string& body) {
    reply(body);
    return api_.browse([](std::unique_ptr<qor::cloud_file>&&, qor::c_FileType) {}, 0, 10, 0).digest;
  };
  const uint64_t first = digest(R"({"code":200,"documents":[{"file":"u/a"},{"file":"u/b"}],
                                    "photos":[{"file":"u/c.jpg","in_trash_since":5}]})");
  // The same three paths as in first, but in other categories and another order, with u/c.jpg no
  // longer trashed and u/a given a size. None of that may influence the digest.
  EXPECT_EQ(digest(R"({"code":200,"music":[{"file":"u/b"}],"documents":[{"file":"u/c.jpg"},
                      {"file":"u/a","file_size":9}]})"),
            first);
  // Still three rows, with u/d in place of u/c.jpg, so a digest that depended on the count alone
  // would wrongly match.
  EXPECT_NE(digest(R"({"code":200,"documents":[{"file":"u/a"},{"file":"u/b"},{"file":"u/d"}]})"),
            first);
  EXPECT_NE(digest(R"({"code":200,"documents":[{"file":"u/a"},{"file":"u/b"},{"file":"u/e"}]})"),
            digest(R"({"code":200,"documents":[{"file":"u/a"},{"file":"u/b"},{"file":"u/d"}]})"));
  // Repeated paths must not cancel out. If the path hashes were combined with XOR, a pair of u/a
  // and a pair of u/b would both give 0 and look like the same page.
  EXPECT_NE(digest(R"({"code":200,"documents":[{"file":"u/a"},{"file":"u/a"}]})"),
            digest(R"({"code":200,"documents":[{"file":"u/b"},{"file":"u/b"}]})"));
}

TEST_F(CloudFsApi, RowFieldsAndCryptoAttributes) {
  // Each row stands for one rule: encrypted with a thumbnail, flags missing, flags 1, thumbnail
  // size 0, and values of the wrong kind. All are documents, so they arrive in reply order and can
  // be checked by index.
  reply(R"({"code":200,"documents":[
      {"file":"u/d/enc.txt","file_size":18446744073709551615,"last_modified":1700000001,
       "md5":"ABCDEF","flags":0,"adata":"1700000000","iv":"AAECAwQFBgcICQoL",
       "thumb_480_file_size":77,"thumb_480":"u/thumbs/enc.jpg","thumb_480_iv":"DA0ODxAREhMUFRYX"},
      {"file":"u/d/noflags"},
      {"file":"u/d/plain","flags":1,"adata":"x","iv":"AAECAwQFBgcICQoL",
       "thumb_480_file_size":9,"thumb_480":"u/thumbs/plain.jpg","thumb_480_iv":"DA0ODxAREhMUFRYX"},
      {"file":"u/d/nothumb","thumb_480_file_size":0,"thumb_480":"u/t.jpg"},
      {"file_size":"12","flags":"1","iv":5}]})");
  qor::cloud_files files;
  api_.browse(files, 0);
  // The last row has no file member and is delivered all the same, hence five. The ASSERT also
  // guards the indexing below.
  ASSERT_EQ(files.size(), 5u);

  const qor::cloud_file& enc = *files[0];
  EXPECT_EQ(enc.id, 0u);
  EXPECT_EQ(enc.cloud_path.str(), "u/d/enc.txt");
  EXPECT_TRUE(enc.local_path.str().empty());
  // The largest unsigned 64-bit value, 2^64 - 1. Passing it through a double or a signed integer
  // would change it.
  EXPECT_EQ(enc.size, 18446744073709551615ull);
  EXPECT_EQ(enc.modified, 1700000001u);
  EXPECT_EQ(enc.md5, "ABCDEF");
  ASSERT_NE(enc.attributes, nullptr);
  // The reply has no key, so the attributes come back with an empty one and only iv and adata
  // filled in.
  EXPECT_TRUE(enc.attributes->get_key().is_empty());
  // The reply holds the iv as base64: 16 characters for the 12 bytes 00 to 0B.
  EXPECT_EQ(enc.attributes->get_iv().hex(), "000102030405060708090A0B");
  EXPECT_EQ(enc.attributes->get_adata(), "1700000000");
  ASSERT_NE(enc.thumbnail, nullptr);
  EXPECT_EQ(enc.thumbnail->cloud_path.str(), "u/thumbs/enc.jpg");
  EXPECT_EQ(enc.thumbnail->size, 77u);
  ASSERT_NE(enc.thumbnail->attributes, nullptr);
  EXPECT_TRUE(enc.thumbnail->attributes->get_key().is_empty());
  EXPECT_EQ(enc.thumbnail->attributes->get_iv().hex(), "0C0D0E0F1011121314151617");
  // A thumbnail has an iv of its own, from thumb_480_iv, but shares the adata of its file.
  EXPECT_EQ(enc.thumbnail->attributes->get_adata(), "1700000000");

  // No flags means encrypted, with empty attributes when the reply gives none.
  const qor::cloud_file& noflags = *files[1];
  ASSERT_NE(noflags.attributes, nullptr);
  EXPECT_TRUE(noflags.attributes->get_iv().is_empty());
  EXPECT_EQ(noflags.attributes->get_adata(), "");
  EXPECT_EQ(noflags.thumbnail, nullptr);

  // With flags 1 the row is not encrypted, so its adata and iv are ignored although both are
  // present, and the thumbnail gets no attributes either.
  const qor::cloud_file& plain = *files[2];
  EXPECT_EQ(plain.flags, 1);
  EXPECT_EQ(plain.attributes, nullptr);
  ASSERT_NE(plain.thumbnail, nullptr);
  EXPECT_EQ(plain.thumbnail->cloud_path.str(), "u/thumbs/plain.jpg");
  // The row says 9, yet the size stays 0: unlike the 77 of the encrypted row above, it is not
  // taken over for a plain file.
  EXPECT_EQ(plain.thumbnail->size, 0u);
  EXPECT_EQ(plain.thumbnail->attributes, nullptr);

  // A thumbnail size of 0 means there is no thumbnail, even when a path is given.
  EXPECT_EQ(files[3]->thumbnail, nullptr);

  // Values of the wrong kind count as missing.
  const qor::cloud_file& odd = *files[4];
  // Row numbers are not read from text, unlike the reply code and the quota: "12" gives size 0.
  // Likewise flags "1" gives 0, which makes this row an encrypted one.
  EXPECT_EQ(odd.size, 0u);
  EXPECT_EQ(odd.flags, 0);
  ASSERT_NE(odd.attributes, nullptr);
  EXPECT_TRUE(odd.attributes->get_iv().is_empty());
}

// The order between categories is the client's and not the reply's, whose members run videos,
// photos, music, documents here. Within a category the reply's order holds, p1 before p2. A
// category the client does not know, such as other, is ignored.
TEST_F(CloudFsApi, CategoriesAreDeliveredDocumentsMusicPhotosVideosAndVectorsAppend) {
  const std::string body = R"({"code":200,
      "videos":[{"file":"v1"}],"photos":[{"file":"p1"},{"file":"p2"}],
      "music":[{"file":"m1"}],"documents":[{"file":"d1"}],"other":[{"file":"x"}]})";
  reply(body);
  EXPECT_THAT(page(), ElementsAre(Pair("d1", qor::type_documents), Pair("m1", qor::type_music),
                                  Pair("p1", qor::type_photos), Pair("p2", qor::type_photos),
                                  Pair("v1", qor::type_videos)));

  // A vector that already holds files keeps them, and the new rows go behind them.
  qor::cloud_files files;
  files.push_back(std::make_unique<qor::cloud_file>());
  files.back()->cloud_path = "kept";
  reply(body);
  api_.browse("dev", files, 0);
  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(f->cloud_path.str());
  EXPECT_THAT(paths, ElementsAre("kept", "d1", "m1", "p1", "p2", "v1"));
}

// The parameters are music, videos, photos, documents, which is not the delivery order of the
// callback form. All four have the same type, so swapping two of them still compiles and only a
// check like this notices.
TEST_F(CloudFsApi, FourVectorBackupListingRoutesEachCategory) {
  reply(R"({"code":200,"music":[{"file":"m"}],"videos":[{"file":"v"}],
            "photos":[{"file":"p"}],"documents":[{"file":"d"}]})");
  qor::cloud_files first, second, third, fourth;
  api_.browse_backup(first, second, third, fourth, "dev", "lab");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  ASSERT_EQ(third.size(), 1u);
  ASSERT_EQ(fourth.size(), 1u);
  EXPECT_EQ(first[0]->cloud_path.str(), "m");
  EXPECT_EQ(second[0]->cloud_path.str(), "v");
  EXPECT_EQ(third[0]->cloud_path.str(), "p");
  EXPECT_EQ(fourth[0]->cloud_path.str(), "d");
}

// The callback owns the file it is handed and may move it away. Its exception leaves browse at
// once: a is taken, b throws and c is never delivered. The quota of the same reply is stored even
// so, which means it cannot be left until after the rows.
TEST_F(CloudFsApi, CallbackMayTakeTheFileAndItsThrowEndsTheListing) {
  reply(R"({"code":200,"disk_quota":5000,"disk_usage":{"bytes":40},
            "documents":[{"file":"a"},{"file":"b"},{"file":"c"}]})");
  qor::cloud_files taken;
  EXPECT_THROW(api_.browse(
                   [&taken](std::unique_ptr<qor::cloud_file>&& f, qor::c_FileType) {
                     if (f->cloud_path.str() == "b") throw std::runtime_error("stop");
                     taken.push_back(std::move(f));
                   },
                   0),
               std::runtime_error);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0]->cloud_path.str(), "a");
  EXPECT_EQ(total(), 5000u);
  EXPECT_EQ(used(), 40u);
}

// An empty callback is not rejected up front: with no rows it is never invoked, and the first row
// raises std::bad_function_call. Here too the quota, given as text, is already stored by then.
TEST_F(CloudFsApi, EmptyCallbackFailsOnlyWhenARowIsReady) {
  reply(R"({"code":200,"documents":[]})");
  EXPECT_NO_THROW(api_.browse(qor::on_file(), 0));
  reply(R"({"code":200,"disk_quota":"7","disk_usage":{"bytes":"3"},"documents":[{"file":"a"}]})");
  EXPECT_THROW(api_.browse(qor::on_file(), 0), std::bad_function_call);
  EXPECT_EQ(total(), 7u);
  EXPECT_EQ(used(), 3u);
}

// --- Quota -----------------------------------------------------------------------------------

TEST_F(CloudFsApi, QuotaIsStoredOnlyWhenAllThreeNumbersAreUsable) {
  struct quota_case {
    const char* members;
    uint64_t total;
    uint64_t used;
  };
  // disk_quota and disk_usage.bytes each have to be a non-negative number or decimal text,
  // otherwise neither is stored. A quota of 2000 with bytes "-1" therefore leaves 1000 and 10, not
  // 2000 and 10. Expecting 1000 and 10 means the values set before the call are untouched.
  const std::vector<quota_case> cases = {
      {R"("disk_quota":2000,"disk_usage":{"bytes":500})", 2000, 500},
      {R"("disk_quota":"18446744073709551615","disk_usage":{"bytes":"42"})",
       18446744073709551615ull, 42},
      {R"("disk_quota":2000)", 1000, 10},
      {R"("disk_quota":2000,"disk_usage":500)", 1000, 10},
      {R"("disk_quota":2000,"disk_usage":{})", 1000, 10},
      {R"("disk_usage":{"bytes":500})", 1000, 10},
      // Text that is not a decimal number counts as missing rather than failing the listing.
      {R"("disk_quota":"lots","disk_usage":{"bytes":500})", 1000, 10},
      {R"("disk_quota":2000,"disk_usage":{"bytes":"-1"})", 1000, 10},
      {R"("disk_quota":-2000,"disk_usage":{"bytes":1})", 1000, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    session_.get_user()->set_quota(1000, 10);
    reply(std::string(R"({"code":200,)") + c.members + R"(,"music":[{"file":"m"}]})");
    // The row must arrive in every case: an unusable quota does not fail the listing.
    EXPECT_THAT(page(), ElementsAre(Pair("m", qor::type_music)));
    EXPECT_EQ(total(), c.total);
    EXPECT_EQ(used(), c.used);

    // Set back again, since otherwise the second half would pass on values stored by the browse
    // above even if no_browse stored nothing.
    session_.get_user()->set_quota(1000, 10);
    reply(std::string(R"({"code":200,)") + c.members + "}");
    api_.no_browse();
    EXPECT_EQ(total(), c.total);
    EXPECT_EQ(used(), c.used);
  }
}

// --- Change log ------------------------------------------------------------------------------

std::string log_entry(const std::string& message, const std::string& date = "") {
  // A logmsg is itself JSON carried inside a JSON string, so its quotes and backslashes need
  // escaping: {"action":3} becomes {\"action\":3}. Control characters are not handled, so messages
  // must not contain them.
  std::string escaped;
  for (char c : message) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  // The date is inserted without quotes and so becomes a number; an empty date leaves the member
  // out.
  return R"({"logmsg":")" + escaped + "\"" + (date.empty() ? "" : R"(,"date":)" + date) + "}";
}

TEST_F(CloudFsApi, LogQueuesCopiesRemovesAndMovesInReverseAndFlagsNewFiles) {
  // Actions 2, 5 and 4 become a copy, a move and a removal. Action 3, a new file, adds no record
  // and is reported through browse_required. Action 7, the bare 17 and the entry without an action
  // add no record either.
  reply(R"({"code":200,"logdata":[)" +
        log_entry(R"({"action":2,"item":"u/d/a/c.txt","destination":"u/d/x/"})") + "," +
        log_entry(R"({"action":3,"item":"u/d/new.txt"})") + "," +
        log_entry(R"({"action":5,"item":"top.txt","destination":"u/d/y/"})") + "," +
        log_entry(R"({"action":4,"item":"u/d/p,q.txt,u/d/r"})") + "," +
        log_entry(R"({"action":7,"item":"u/d/seven"})") + ",17," +
        log_entry(R"({"item":"no-action"})") + "]}");
  bool browse_required = false;
  qor::log_records records;
  records.emplace_back(qor::log_move, "old", "older");
  api_.log(0, 10, browse_required, records);
  EXPECT_TRUE(browse_required);
  // Later entries end up in front, and the record the caller already had stays last. A destination
  // is a folder to which the item's last path part is added: u/d/a/c.txt with u/d/x/ gives
  // u/d/x/c.txt. The removal has no destination, so only the last part remains, r; its item is
  // kept whole and not split at the commas.
  EXPECT_THAT(records, ElementsAre(qor::log_record(qor::log_remove, "u/d/p,q.txt,u/d/r", "r"),
                                   qor::log_record(qor::log_move, "top.txt", "u/d/y/top.txt"),
                                   qor::log_record(qor::log_copy, "u/d/a/c.txt", "u/d/x/c.txt"),
                                   qor::log_record(qor::log_move, "old", "older")));
}

// The flag is only ever set, so a caller can collect it over several log calls, but has to
// initialise it first.
TEST_F(CloudFsApi, LogNeverClearsBrowseRequired) {
  reply(R"({"code":200,"logdata":[]})");
  bool browse_required = true;
  qor::log_records records;
  api_.log(0, 10, browse_required, records);
  EXPECT_TRUE(browse_required);
  EXPECT_THAT(records, IsEmpty());
}

// Unlike the other overload, this one also keeps new files and actions it has no name for, such as
// 7. The order is reversed in the same way. A negative date and a missing one both come out as 0.
TEST_F(CloudFsApi, DatedLogDeliversEveryActionWithItsDate) {
  reply(R"({"code":200,"logdata":[)" +
        log_entry(R"({"action":7,"item":"a/b","destination":"c/"})", "1700000000") + "," +
        log_entry(R"({"action":3,"item":"n"})", "-5") + "," +
        log_entry(R"({"action":2,"item":"m","destination":"z/"})") + "]}");
  qor::dated_log_records records;
  api_.log(0, 10, records);
  EXPECT_THAT(records, ElementsAre(qor::dated_log_record(qor::log_copy, 0, "m", "z/m"),
                                   qor::dated_log_record(qor::log_new_file, 0, "n", "n"),
                                   qor::dated_log_record(static_cast<qor::c_LogActions>(7),
                                                         1700000000, "a/b", "c/b")));
}

// Records are added entry by entry, so a bad second entry leaves the first in the output. A caller
// that catches the exception must not assume its records are unchanged.
TEST_F(CloudFsApi, MalformedLogFailsWithJsonTextButKeepsEarlierRecords) {
  const std::string good = log_entry(R"({"action":5,"item":"a/b","destination":"c/"})");
  struct bad_case {
    std::string body;
    std::string message;
  };
  // A member of the wrong kind is reported like a missing one, both for logdata and for logmsg. A
  // logmsg that is text but not valid JSON is quoted in the message instead.
  const std::vector<bad_case> cases = {
      {R"({"code":200})", "Cant find object for key logdata"},
      {R"({"code":200,"logdata":{}})", "Cant find object for key logdata"},
      {R"({"code":200,"logdata":[)" + good + R"(,{"logmsg":5}]})",
       "Cant find object for key logmsg"},
      {R"({"code":200,"logdata":[)" + good + R"(,{"date":5}]})", "Cant find object for key logmsg"},
      {R"({"code":200,"logdata":[)" + good + R"(,{"logmsg":"{oops"}]})",
       "Failed to parse json \"{oops\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    bool browse_required = false;
    qor::log_records records;
    reply(c.body);
    expect_logic_error([&] { api_.log(0, 1, browse_required, records); }, c.message);
    // Only the bodies that begin with the good entry can leave a record behind.
    if (c.body.find(good) != std::string::npos) {
      EXPECT_EQ(records.size(), 1u);
    }
    qor::dated_log_records dated;
    reply(c.body);
    expect_logic_error([&] { api_.log(0, 1, dated); }, c.message);
  }
}

// --- Devices ---------------------------------------------------------------------------------

TEST_F(CloudFsApi, DevicesComeInReplyOrderWithTheirTypes) {
  // A type may be a number or text with leading digits, so "7 laptops" gives 7. A missing type, a
  // word, a fraction, a value too large for int such as 99999999999 and an entry that is no object
  // all give -1. A friendly_name that is not text becomes empty.
  reply(R"({"code":200,"devices":{
      "zz_last":{"friendly_name":"Z","type":1},
      "aa_first":{"friendly_name":"A","type":"4"},
      "mm_text":{"type":"7 laptops"},
      "nn_none":{"friendly_name":"N"},
      "oo_word":{"friendly_name":7,"type":"desktop"},
      "pp_big":{"type":"99999999999"},
      "qq_float":{"type":2.5},
      "rr_notobject":3}})");
  // Holds one device beforehand to show that the list is appended to and not replaced.
  std::vector<qor::device> devices(1);
  devices[0].device = "kept";
  api_.list_devices(devices, "this_device");
  std::vector<std::tuple<std::string, std::string, int>> got;
  for (const auto& d : devices) got.emplace_back(d.device, d.friendly_name, d.type);
  // A missing or unusable type only loses the icon; it must not fail the refresh.
  EXPECT_THAT(got,
              ElementsAre(std::make_tuple("kept", "", 0), std::make_tuple("zz_last", "Z", 1),
                          std::make_tuple("aa_first", "A", 4), std::make_tuple("mm_text", "", 7),
                          std::make_tuple("nn_none", "N", -1), std::make_tuple("oo_word", "", -1),
                          std::make_tuple("pp_big", "", -1), std::make_tuple("qq_float", "", -1),
                          std::make_tuple("rr_notobject", "", -1)));
  // Index 0 is the kept device, so this is zz_last, the first one read from the reply.
  EXPECT_EQ(devices[1].unused_3, 2);
}

// A missing devices member and an array give the same error. An empty object is valid, as the
// reply shared by the request cases shows.
TEST_F(CloudFsApi, DevicesMemberMustBeAnObject) {
  for (const char* body : {R"({"code":200})", R"({"code":200,"devices":[]})"}) {
    SCOPED_TRACE(body);
    std::vector<qor::device> devices;
    reply(body);
    expect_logic_error([&] { api_.list_devices(devices, "d"); },
                       "Cant find object for key devices");
  }
}

// --- Links -----------------------------------------------------------------------------------

TEST_F(CloudFsApi, HardLinkLogsOnlyFailedPairsAndReturnsNormally) {
  struct link_case {
    const char* body;
    int error_lines;
  };
  // Each reply member that is an object with a readable code other than 200 logs one line. No
  // code, or text without a number, logs nothing, whereas at the top level the same text would
  // count as 0 and fail. In the last case "404 gone" and 500 give one line each and p3, which is
  // no object, gives none, so 2.
  const std::vector<link_case> cases = {
      {R"({"code":200,"p1":{"code":409,"description":"exists"}})", 1},
      {R"({"code":200,"p1":{"code":"200","description":"ok"}})", 0},
      {R"({"code":200,"p1":{"description":"no code counts as linked"}})", 0},
      {R"({"code":200,"p1":{"code":"bad","description":"passed over"}})", 0},
      {R"({"code":200,"p1":{"code":"404 gone"},"p2":{"code":500,"description":"x"},"p3":4})", 2},
  };
  // One pair serves all cases: the number of log lines follows the members of the reply and not
  // the pairs sent.
  std::vector<std::pair<std::string, std::string>> pairs = {{"u/a", "u/b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Created inside the loop and ahead of the call, so that each case has a capture of its own.
    testing_support::log_capture capture;
    reply(c.body);
    EXPECT_NO_THROW(api_.hard_link(pairs));
    const std::string text = capture.text();
    int lines = 0;
    for (size_t at = text.find("HardLink error"); at != std::string::npos;
         at = text.find("HardLink error", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, c.error_lines) << text;
    // True only for the first case, so its code and description can be checked literally.
    if (c.error_lines == 1) {
      // The log line names the source file it was written from, so moving that logging to another
      // file breaks this check.
      EXPECT_THAT(text, HasSubstr("cloud_fs_api_ops.cpp:"));
      EXPECT_THAT(text, HasSubstr("> HardLink error 409: exists"));
    }
  }
}

}  // namespace
