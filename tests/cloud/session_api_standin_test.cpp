/*
 * Runs the session API through the real HTTP client against a local TLS service, so that replies,
 * certificates and transport failures are exercised together. A login fills the session object;
 * the test then has to copy the new id into the client's injected headers before it sends requests
 * that need a live session. Switches on the service choose how an operation answers, and they are
 * set back after every test because the service is shared by the suite.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "bytes.h"
#include "cloud/account_locked_error.h"
#include "cloud/invalid_credentials_error.h"
#include "cloud/json_error.h"
#include "cloud/service_unavailable_error.h"
#include "cloud/session.h"
#include "cloud/session_api_impl.h"
#include "curl_http.h"
#include "fs_impl.h"
#include "http_error.h"
#include "testing/standin.h"

namespace {

constexpr int kApiVersion = 7;

// One stand-in for the suite; every test adds its own account.
class SessionApiStandinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new testing_support::standin_service(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  // The switches live in the shared service, so one left set here would change the answers the
  // next test gets.
  void TearDown() override {
    for (const char* op : {"login", "logout", "ping", "change_password"}) {
      service_->set_switch(op, "normal");
    }
  }

  // The client takes the origin without a trailing slash.
  static std::string base() {
    std::string url = service_->base_url();
    // Drops the slash at the end, because the API appends paths that begin with one.
    url.pop_back();
    return url;
  }

  // What the session manager does after a login.
  void inject_session_header() {
    // The id is read at the moment of the call, so this has to be repeated after a login that
    // hands out a new id.
    http_.set_injected_headers({{"X-SESSION-ID", session_.get_id()}});
  }

  static testing_support::standin_service* service_;
  qor::fs_impl fs_;
  // Members are initialised in declaration order: the client is built with fs_, and the API with
  // session_ and http_, so those have to stand first.
  qor::curl_http http_{"tavrenholt-test", fs_, service_->ca_file()};
  qor::session session_;
  qor::session_api_impl api_{session_, http_, base()};
};

testing_support::standin_service* SessionApiStandinTest::service_ = nullptr;

TEST_F(SessionApiStandinTest, LoginOverVerifiedTlsKeepsSessionAliveAndLogsOut) {
  const std::string key = service_->add_account("alice", "correct horse");
  api_.login("alice", "correct horse", kApiVersion, false);
  ASSERT_TRUE(session_.is_logged_in());
  EXPECT_FALSE(session_.get_id().empty());
  const auto user = session_.get_user();
  EXPECT_EQ(user->get_username(), "alice");
  EXPECT_EQ(user->get_key(), qor::bytes(key));
  EXPECT_EQ(user->get_key().size(), 16u);
  EXPECT_GT(user->get_total_space(), 0u);
  EXPECT_TRUE(session_.is_version_ok());

  inject_session_header();
  api_.ping();
  api_.change_password("correct horse", "battery staple", "battery staple");
  api_.logout();
  // The ended session is refused like an expired one.
  EXPECT_THROW(api_.ping(), std::logic_error);
}

TEST_F(SessionApiStandinTest, ReloginAfterExpiryGetsTheSameKeyAndANewId) {
  service_->add_account("bruno", "pw");
  api_.login("bruno", "pw", kApiVersion, false);
  const std::string first_id = session_.get_id();
  const qor::bytes first_key = session_.get_user()->get_key();
  inject_session_header();
  // The client still sends the first id after this, which is why the next ping is answered with
  // -403 instead of succeeding.
  service_->expire_sessions();
  try {
    api_.ping();
    ADD_FAILURE() << "an expired session was accepted";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Request failed with code: -403");
  }
  api_.login("bruno", "pw", kApiVersion, false);
  // The id belongs to one login, while the key belongs to the account and must come back
  // unchanged.
  EXPECT_NE(session_.get_id(), first_id);
  EXPECT_EQ(session_.get_user()->get_key(), first_key);
  inject_session_header();
  api_.ping();
}

TEST_F(SessionApiStandinTest, RefusedLoginsRaiseTheirErrorAndLeaveTheSession) {
  service_->add_account("carla", "pw");
  // This good login supplies the id and user that the checks at the end expect to survive all the
  // refusals below.
  api_.login("carla", "pw", kApiVersion, false);
  const std::string id = session_.get_id();

  EXPECT_THROW(api_.login("carla", "wrong", kApiVersion, false), qor::invalid_credentials_error);
  service_->set_switch("login", "code:-503");
  EXPECT_THROW(api_.login("carla", "pw", kApiVersion, false), qor::service_unavailable_error);
  service_->set_switch("login", R"(json:{"code":"-26","description":"Locked for an hour"})");
  try {
    api_.login("carla", "pw", kApiVersion, false);
    ADD_FAILURE() << "no error";
  } catch (const qor::account_locked_error& e) {
    EXPECT_STREQ(e.what(), "Locked for an hour");
  }
  // Login reads the body, never the status.
  service_->set_switch("login", "status:500");
  try {
    api_.login("carla", "pw", kApiVersion, false);
    ADD_FAILURE() << "no error";
  } catch (const qor::invalid_credentials_error& e) {
    EXPECT_STREQ(e.what(), "Login failed with code: 500");
  }
  service_->set_switch("login", "nonjson");
  EXPECT_THROW(api_.login("carla", "pw", kApiVersion, false), qor::json_error);
  // The JSON escapes decode to a real carriage return and line feed inside the id, and "AAAA"
  // decodes to 3 key bytes instead of 16. Either one is enough for the reply to be refused.
  service_->set_switch("login", R"(json:{"code":200,"session_id":"s\r\nX: y","key":"AAAA"})");
  EXPECT_THROW(api_.login("carla", "pw", kApiVersion, false), qor::json_error);
  // Here the exchange itself fails, so the error is the transport's http_error and not one derived
  // from a reply.
  service_->set_switch("login", "cut");
  EXPECT_THROW(api_.login("carla", "pw", kApiVersion, false), qor::http_error);

  EXPECT_EQ(session_.get_id(), id);
  EXPECT_EQ(session_.get_user()->get_username(), "carla");
}

TEST_F(SessionApiStandinTest, PingTakesNonJsonAsSuccessAndRaisesOnOtherCodes) {
  service_->add_account("dora", "pw");
  api_.login("dora", "pw", kApiVersion, false);
  inject_session_header();
  service_->set_switch("ping", "nonjson");
  api_.ping();
  // The last argument limits the switch to one request, so the second ping below succeeds without
  // a reset.
  service_->set_switch("ping", "code_text:-1", 1);
  EXPECT_THROW(api_.ping(), std::logic_error);
  api_.ping();
}

}  // namespace
