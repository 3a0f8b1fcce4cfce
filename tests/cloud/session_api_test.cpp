/*
 * Tests the session API against canned replies, with no network involved. The fake client records
 * what is sent and returns the next body; the API turns that body into either a filled session or
 * an error. Login is strict and must leave an earlier session untouched when it fails, so many
 * tests log in once with a good reply and compare against it afterwards. Ping, logout and password
 * change are lenient, and a reply without a usable code counts as success.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bytes.h"
#include "cloud/account_locked_error.h"
#include "cloud/invalid_credentials_error.h"
#include "cloud/json_error.h"
#include "cloud/service_unavailable_error.h"
#include "cloud/session.h"
#include "cloud/session_api_impl.h"
#include "http.h"
#include "http_error.h"
#include "testing/no_network_http.h"

namespace {

constexpr const char* kBase = "https://svc.test";
// Base64 of the 16 bytes 0..15.
constexpr const char* kKey = "AAECAwQFBgcICQoLDA0ODw==";

// Keeps the parts of a POST that the tests compare. The callbacks and the last flag of the call
// are not recorded.
struct sent_request {
  std::string url;
  qor::http_fields params;
  qor::http_fields headers;
  bool no_intercept = false;
};

// Answers every POST with the next canned body (the last one repeats) and records the request.
class fake_http : public testing_support::no_network_http {
 public:
  std::vector<std::string> bodies;
  std::vector<sent_request> sent;
  bool fail_transport = false;

  std::unique_ptr<qor::http_response> post(const std::string& url, const qor::http_fields& params,
                                           const qor::http_fields& headers,
                                           const qor::http_progress&,
                                           const qor::http_write_callback&, bool no_intercept,
                                           bool) override {
    // Recorded before the failure below is raised, so a request that fails in transport still
    // counts as sent.
    sent.push_back({url, params, headers, no_intercept});
    if (fail_transport) throw qor::http_error("Couldn't connect to server", 7);
    auto reply = std::make_unique<qor::http_response>();
    // The status is fixed at 200, so differences between outcomes come from the body or from the
    // transport failure.
    reply->code = 200;
    // The number of recorded requests picks the body. With two bodies the third request has i = 2,
    // which is past the end, so index 1 is used again.
    const size_t i = sent.size() - 1;
    reply->body =
        bodies.empty() ? std::string() : bodies[i < bodies.size() ? i : bodies.size() - 1];
    // The length is passed so that parsing does not depend on a terminating zero. For a body that
    // is not JSON, the parse error stays in the document for the API to find.
    reply->document.Parse(reply->body.c_str(), reply->body.size());
    return reply;
  }
};

// Builds a complete good reply. The extra text goes in just before the closing brace, so it must
// be empty or start with a comma.
std::string ok_reply(const std::string& extra = "") {
  return std::string(R"({"code":200,"session_id":"sid-1","key":")") + kKey +
         R"(","username":"u","display_username":"U U")" + extra + "}";
}

class SessionApiTest : public ::testing::Test {
 protected:
  // Logs in once with a good reply, so later failures can show that nothing changed.
  void login_first() {
    http_.bodies = {R"({"code":200,"session_id":"old-sid","key":")" + std::string(kKey) +
                    R"(","username":"first"})"};
    api_.login("first", "pw0", 7, false);
    // Clearing the record also restarts the choice of bodies, so the next request gets the first
    // one again.
    http_.sent.clear();
  }

  // Logs in with a typed name that differs from the "u" of ok_reply, which lets a test see whether
  // the stored name came from the reply or from the caller.
  void login_with(const std::string& body) {
    http_.bodies = {body};
    api_.login("typed", "secret", 7, false);
  }

  fake_http http_;
  qor::session session_;
  // Built from session_ and http_, which therefore have to be declared before it.
  qor::session_api_impl api_{session_, http_, kBase};
};

// The two calls differ only in the backup flag, which adds a fourth field with the value 1.
// Without backup the field is left out altogether rather than sent as 0.
TEST_F(SessionApiTest, LoginSendsThreeFieldsOrFourWithBackupWithoutInterception) {
  http_.bodies = {ok_reply()};
  api_.login("typed", "secret", 7, false);
  api_.login("typed", "secret", 7, true);
  ASSERT_EQ(http_.sent.size(), 2u);
  const qor::http_fields three = {
      {"username", "typed"}, {"password", "secret"}, {"app_version", "7"}};
  qor::http_fields four = three;
  four.emplace_back("backup", "1");
  EXPECT_EQ(http_.sent[0].params, three);
  EXPECT_EQ(http_.sent[1].params, four);
  for (const sent_request& r : http_.sent) {
    EXPECT_EQ(r.url, "https://svc.test/vestara_api/core/login");
    EXPECT_TRUE(r.no_intercept);
    EXPECT_TRUE(r.headers.empty());
  }
}

TEST_F(SessionApiTest, LoginWithIntegerOrStringCodeFillsSession) {
  for (const char* code : {"200", R"("200")", R"(" +200 rest")"}) {
    SCOPED_TRACE(code);
    // A new session for each code form, so values stored in an earlier round cannot satisfy the
    // checks of a later one.
    qor::session session;
    qor::session_api_impl api(session, http_, kBase);
    http_.bodies = {
        std::string(R"({"code":)") + code + R"(,"session_id":"sid-9","key":")" + kKey +
        R"(","username":"u","display_username":"U U","quota":"1000","space_used":300})"};
    api.login("typed", "secret", 7, false);
    EXPECT_TRUE(session.is_logged_in());
    EXPECT_EQ(session.get_id(), "sid-9");
    const auto user = session.get_user();
    EXPECT_EQ(user->get_username(), "u");
    EXPECT_EQ(user->get_display_username(), "U U");
    EXPECT_EQ(user->get_password(), "secret");
    // The key text is 24 Base64 characters, so the size of 16 on the next line shows that the
    // bytes are stored decoded.
    EXPECT_EQ(user->get_key(), qor::bytes(kKey));
    EXPECT_EQ(user->get_key().size(), 16u);
    EXPECT_EQ(user->get_total_space(), 1000u);
    EXPECT_EQ(user->get_used_space(), 300u);
  }
}

// A login puts a new user object in the session instead of changing the current one. Code that
// took the pointer earlier keeps reading a consistent name and key.
TEST_F(SessionApiTest, ReloginReplacesUserWhileOldSnapshotStaysUsable) {
  login_first();
  const std::shared_ptr<qor::user> old_user = session_.get_user();
  login_with(ok_reply());
  EXPECT_EQ(session_.get_user()->get_username(), "u");
  EXPECT_EQ(old_user->get_username(), "first");
  EXPECT_EQ(old_user->get_key(), qor::bytes(kKey));
}

// The refused logins: the error kind and text, and the earlier session left in place.
TEST_F(SessionApiTest, RefusedLoginRaisesByCodeAndLeavesSession) {
  enum kind { unavailable, locked, invalid };
  struct refusal {
    const char* body;
    kind expected;
    const char* message;
  };
  // A code that cannot be read as an int is reported as -1: text without digits, an overflowing
  // number, a bool, a double, a missing member or a reply that is no object. A readable 401 is
  // refused even though an id and a valid key come with it. For -26 the description becomes the
  // message, and one that is missing or not a string gives an empty message.
  const refusal cases[] = {
      {R"({"code":-503})", unavailable, "Service is unavailable error code: -503"},
      {R"({"code":"-503"})", unavailable, "Service is unavailable error code: -503"},
      {R"({"code":-26,"description":"Locked for 30 minutes"})", locked, "Locked for 30 minutes"},
      {R"({"code":-26})", locked, ""},
      {R"({"code":"-26","description":7})", locked, ""},
      {R"({"code":401,"session_id":"s","key":"AAECAwQFBgcICQoLDA0ODw=="})", invalid,
       "Login failed with code: 401"},
      {R"({"code":"denied"})", invalid, "Login failed with code: -1"},
      {R"({"code":""})", invalid, "Login failed with code: -1"},
      {R"({"code":"99999999999"})", invalid, "Login failed with code: -1"},
      {R"({"code":true})", invalid, "Login failed with code: -1"},
      {R"({"code":200.0})", invalid, "Login failed with code: -1"},
      {R"({"session_id":"s","key":"AAECAwQFBgcICQoLDA0ODw=="})", invalid,
       "Login failed with code: -1"},
      {R"([200])", invalid, "Login failed with code: -1"},
  };
  login_first();
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.body);
    http_.bodies = {c.body};
    // The handler for a locked account has to come before the one for invalid credentials, which
    // would also take it. C++ uses the first handler that matches.
    try {
      api_.login("typed", "secret", 7, false);
      ADD_FAILURE() << "no error";
    } catch (const qor::account_locked_error& e) {
      EXPECT_EQ(c.expected, locked);
      EXPECT_STREQ(e.what(), c.message);
    } catch (const qor::invalid_credentials_error& e) {
      EXPECT_EQ(c.expected, invalid);
      EXPECT_STREQ(e.what(), c.message);
    } catch (const qor::service_unavailable_error& e) {
      EXPECT_EQ(c.expected, unavailable);
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(session_.get_id(), "old-sid");
    EXPECT_EQ(session_.get_user()->get_username(), "first");
  }
}

// Code that handles only refused credentials also receives a locked account, so this relation
// between the two error types must be kept.
TEST_F(SessionApiTest, LockedAccountIsTakenByInvalidCredentialsHandler) {
  http_.bodies = {R"({"code":-26,"description":"locked"})"};
  EXPECT_THROW(api_.login("typed", "secret", 7, false), qor::invalid_credentials_error);
}

// Code 200 but nothing usable to log in with: a json_error, and no user or id is stored.
TEST_F(SessionApiTest, MalformedSuccessReplyRaisesJsonErrorAndLeavesSession) {
  const std::string missing = "key or session_id doesn't exist in json";
  const std::string malformed = "key or session_id in json is malformed";
  struct bad_reply {
    std::string body;
    std::string message;
  };
  // A member that is absent or not a string counts as missing, while a string with unusable
  // content counts as malformed. The key length follows from the Base64 text: 20 characters
  // without padding give 15 bytes, and 24 with one "=" give 17. The escapes in the ids are decoded
  // by the JSON parser, so the API sees real control characters, including a zero byte in the
  // middle.
  const bad_reply cases[] = {
      {"<html>busy</html>", "Response is not json, cant parse it \"<html>busy</html>\""},
      {"", "Response is not json, cant parse it \"\""},
      {R"({"code":200,"session_id":"s"})", missing},
      {R"({"code":200,"key":"AAECAwQFBgcICQoLDA0ODw=="})", missing},
      {R"({"code":200,"session_id":5,"key":"AAECAwQFBgcICQoLDA0ODw=="})", missing},
      {R"({"code":200,"session_id":"s","key":null})", missing},
      // 15, 17 and 0 key bytes: AES-128 would read past a short key.
      {R"({"code":200,"session_id":"s","key":"AAECAwQFBgcICQoLDA0O"})", malformed},
      {R"({"code":200,"session_id":"s","key":"AAECAwQFBgcICQoLDA0ODxA="})", malformed},
      {R"({"code":200,"session_id":"s","key":""})", malformed},
      // Ids that would break out of the X-SESSION-ID header.
      {R"({"code":200,"session_id":"s\r\nX-Admin: 1","key":"AAECAwQFBgcICQoLDA0ODw=="})",
       malformed},
      {R"({"code":200,"session_id":"s\nt","key":"AAECAwQFBgcICQoLDA0ODw=="})", malformed},
      {R"({"code":200,"session_id":"s\tt","key":"AAECAwQFBgcICQoLDA0ODw=="})", malformed},
      {R"({"code":200,"session_id":"s\u0000t","key":"AAECAwQFBgcICQoLDA0ODw=="})", malformed},
      {R"({"code":200,"session_id":"s\u007ft","key":"AAECAwQFBgcICQoLDA0ODw=="})", malformed},
      {R"({"code":200,"session_id":"","key":"AAECAwQFBgcICQoLDA0ODw=="})", malformed},
  };
  login_first();
  for (const bad_reply& c : cases) {
    SCOPED_TRACE(c.body);
    http_.bodies = {c.body};
    try {
      api_.login("typed", "secret", 7, false);
      ADD_FAILURE() << "no error";
    } catch (const qor::json_error& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_EQ(session_.get_id(), "old-sid");
    EXPECT_EQ(session_.get_user()->get_username(), "first");
    // The password comes from the caller and not from the reply, so it is checked as well:
    // "secret" must not be stored when the reply turns out to be unusable.
    EXPECT_EQ(session_.get_user()->get_password(), "pw0");
  }
}

// Complements the checks above by starting with an empty session: a failed first login must not
// leave half of one behind, neither a user nor an id.
TEST_F(SessionApiTest, FreshSessionStaysGuestAfterMalformedReply) {
  http_.bodies = {R"({"code":200,"session_id":"s"})"};
  EXPECT_THROW(api_.login("typed", "secret", 7, false), qor::json_error);
  EXPECT_FALSE(session_.is_logged_in());
  EXPECT_EQ(session_.get_id(), "");
}

// Guards against too strict a check of the id. A space is the lowest character accepted here,
// whereas the tab and the 0x7f byte in the malformed replies are refused.
TEST_F(SessionApiTest, SessionIdWithSpacesAndPunctuationIsKept) {
  login_with(R"({"code":200,"session_id":"a b=c;d/e+f","key":")" + std::string(kKey) + R"("})");
  EXPECT_EQ(session_.get_id(), "a b=c;d/e+f");
}

TEST_F(SessionApiTest, MissingOrEmptyUsernameFallsBackToTypedName) {
  // The object is left open after the key, so each case can add its member before the loop closes
  // it.
  const std::string prefix = R"({"code":200,"session_id":"s","key":")" + std::string(kKey) + "\"";
  const std::pair<std::string, std::string> cases[] = {
      {"", "typed"},
      {R"(,"username":"")", "typed"},
      {R"(,"username":42)", "typed"},
      {R"(,"username":"Canonical")", "Canonical"},
  };
  // A name that is empty or of the wrong type is treated like a missing one. The display name has
  // no such fallback and stays empty.
  for (const auto& [member, expected] : cases) {
    SCOPED_TRACE(member);
    login_with(prefix + member + "}");
    EXPECT_EQ(session_.get_user()->get_username(), expected);
    EXPECT_EQ(session_.get_user()->get_display_username(), "");
  }
}

TEST_F(SessionApiTest, QuotaFiguresAcceptNumbersAndDecimalStrings) {
  struct quota_case {
    const char* members;
    uint64_t total, used, reserved;
  };
  // Unusable figures become 0 and do not fail the login. Text is read up to the first character
  // that is no digit, so " 5000 bytes" gives 5000. 18446744073709551615 is the largest 64-bit
  // value and is kept in both forms; one more gives 0, as do negative numbers. 1.5e3 would be 1500
  // but parses as a double, so it gives 0 too.
  const quota_case cases[] = {
      {R"("quota":"5000","space_used":1200,"reserved_space":true)", 5000, 1200, 0},
      {R"("quota":5000,"space_used":"1200","reserved_space":"100")", 5000, 1200, 100},
      {R"("quota":" 5000 bytes","space_used":"x","reserved_space":null)", 5000, 0, 0},
      {R"("quota":18446744073709551615,"space_used":"18446744073709551615")",
       18446744073709551615ull, 18446744073709551615ull, 0},
      {R"("quota":"18446744073709551616","space_used":-5,"reserved_space":"-5")", 0, 0, 0},
      {R"("quota":1.5e3)", 0, 0, 0},
      {R"("other":1)", 0, 0, 0},
  };
  for (const quota_case& c : cases) {
    SCOPED_TRACE(c.members);
    login_with(ok_reply(std::string(",") + c.members));
    const auto user = session_.get_user();
    EXPECT_EQ(user->get_total_space(), c.total);
    EXPECT_EQ(user->get_used_space(), c.used);
    EXPECT_EQ(user->get_reserved_space(), c.reserved);
  }
}

TEST_F(SessionApiTest, NonZeroVersionOkMeansAnUpdateIsOffered) {
  struct version_case {
    const char* members;
    bool ok, force;
    const char* from;
    const char* sha;
  };
  const char* url = "https://dl.test/pkg/app-2.zip";
  // An update is offered when version_ok is a non-zero integer and version_from is a string. If
  // either is not so, all four stored values take their neutral state: version fine, not forced,
  // both texts empty. With an offer, the force flag needs a JSON true, so 1 and "true" leave it
  // off, and a checksum that is no string is stored as empty.
  const version_case cases[] = {
      {R"("version_ok":1,"force_update_app":true,"version_from":"https://dl.test/pkg/app-2.zip")",
       false, true, url, ""},
      {R"("version_ok":2,"version_from":"https://dl.test/pkg/app-2.zip","update_sha512":"ABCD")",
       false, false, url, "ABCD"},
      {R"("version_ok":-1,"force_update_app":"true","version_from":"https://dl.test/pkg/app-2.zip","update_sha512":3)",
       false, false, url, ""},
      // A string is not the int form, so no update is offered.
      {R"("version_ok":"1","version_from":"https://dl.test/pkg/app-2.zip")", true, false, "", ""},
      {R"("version_ok":3,"force_update_app":1,"version_from":"https://dl.test/pkg/app-2.zip")",
       false, false, url, ""},
      {R"("version_ok":0,"force_update_app":true,"version_from":"https://dl.test/pkg/app-2.zip")",
       true, false, "", ""},
      {R"("version_ok":1,"force_update_app":true)", true, false, "", ""},
      {R"("version_ok":1,"force_update_app":true,"version_from":7)", true, false, "", ""},
      {R"("version_ok":true,"force_update_app":true,"version_from":"https://dl.test/pkg/app-2.zip")",
       true, false, "", ""},
      {R"("force_update_app":true)", true, false, "", ""},
  };
  for (const version_case& c : cases) {
    SCOPED_TRACE(c.members);
    // A state no case leaves, so every store shows.
    session_.set_version_info(false, true, "stale", "stale");
    login_with(ok_reply(std::string(",") + c.members));
    EXPECT_EQ(session_.is_version_ok(), c.ok);
    EXPECT_EQ(session_.is_force_update(), c.force);
    EXPECT_EQ(session_.get_version_from(), c.from);
    EXPECT_EQ(session_.get_updater_sha512(), c.sha);
    // Even a forced update does not stop the login; acting on the flag is left to the caller.
    EXPECT_TRUE(session_.is_logged_in());
  }
}

TEST_F(SessionApiTest, TransportFailurePropagatesAndLeavesSession) {
  // Done while the transport still works, to have a stored id that the failure can be compared
  // with.
  login_first();
  http_.fail_transport = true;
  try {
    api_.login("typed", "secret", 7, false);
    ADD_FAILURE() << "no error";
  } catch (const qor::http_error& e) {
    EXPECT_EQ(e.get_code(), 7);
  }
  EXPECT_EQ(session_.get_id(), "old-sid");
  // Ping and logout pass a transport error on as well, so their callers have to be ready for it.
  // This differs from an unreadable reply, which they take as success.
  EXPECT_THROW(api_.ping(), qor::http_error);
  EXPECT_THROW(api_.logout(), qor::http_error);
}

TEST_F(SessionApiTest, PingLogoutAndChangePasswordRequests) {
  http_.bodies = {R"({"code":200})"};
  api_.ping();
  api_.logout();
  api_.change_password("old", "new", "new2");
  ASSERT_EQ(http_.sent.size(), 3u);
  EXPECT_EQ(http_.sent[0].url, "https://svc.test/vestara_api/core/ping");
  EXPECT_TRUE(http_.sent[0].params.empty());
  // Ping and change_password leave interception on, while login and logout turn it off. The flag
  // is part of what each request promises, so a change to one of them has to keep it.
  EXPECT_FALSE(http_.sent[0].no_intercept);
  EXPECT_EQ(http_.sent[1].url, "https://svc.test/vestara_api/core/logout");
  EXPECT_TRUE(http_.sent[1].params.empty());
  EXPECT_TRUE(http_.sent[1].no_intercept);
  EXPECT_EQ(http_.sent[2].url, "https://svc.test/vestara_api/core/change_password");
  const qor::http_fields fields = {
      {"old_password", "old"}, {"new_password", "new"}, {"confirm", "new2"}};
  EXPECT_EQ(http_.sent[2].params, fields);
  EXPECT_FALSE(http_.sent[2].no_intercept);
  // None of the three adds the session header itself; that is left to the headers injected into
  // the client.
  for (const sent_request& r : http_.sent) EXPECT_TRUE(r.headers.empty());

  // The logout of a session whose header the client no longer injects names it itself.
  api_.logout("ended-sid");
  ASSERT_EQ(http_.sent.size(), 4u);
  EXPECT_EQ(http_.sent[3].url, "https://svc.test/vestara_api/core/logout");
  EXPECT_TRUE(http_.sent[3].no_intercept);
  // The extra parentheses keep the comma inside the braces from being read by the preprocessor as
  // a separator of macro arguments.
  EXPECT_EQ(http_.sent[3].headers, (qor::http_fields{{"X-SESSION-ID", "ended-sid"}}));
}

// Ping, logout and change_password read the reply alike: only a usable code other than 200 fails.
TEST_F(SessionApiTest, KeepAliveRepliesWithoutUsableCodeSucceed) {
  struct reply_case {
    const char* body;
    const char* error;  // null: success
  };
  // A code counts in either form, so "-403" as text fails like a number would. "later" and null
  // give no int and therefore pass, as do plain text and an empty body.
  const reply_case cases[] = {
      {R"({"code":200})", nullptr},
      {R"({"code":"200"})", nullptr},
      {"pong", nullptr},
      {"", nullptr},
      {R"({"status":"ok"})", nullptr},
      {R"({"code":"later"})", nullptr},
      {R"({"code":null})", nullptr},
      {R"({"code":-1})", "Request failed with code: -1"},
      {R"({"code":"-403"})", "Request failed with code: -403"},
      {R"({"code":500})", "Request failed with code: 500"},
  };
  using call = void (qor::session_api_impl::*)();
  // logout also has a form that takes a session id. The pointer type selects the one without
  // arguments; change_password does not fit that type and gets its own block below.
  const call calls[] = {&qor::session_api_impl::ping, &qor::session_api_impl::logout};
  for (const reply_case& c : cases) {
    SCOPED_TRACE(c.body);
    http_.bodies = {c.body};
    for (const call op : calls) {
      try {
        (api_.*op)();
        // Reached only when the call returned normally, so the case must not expect an error. The
        // handler below checks the opposite.
        EXPECT_EQ(c.error, nullptr);
      } catch (const std::logic_error& e) {
        ASSERT_NE(c.error, nullptr);
        EXPECT_STREQ(e.what(), c.error);
      }
    }
    try {
      api_.change_password("a", "b", "b");
      EXPECT_EQ(c.error, nullptr);
    } catch (const std::logic_error& e) {
      ASSERT_NE(c.error, nullptr);
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

}  // namespace
