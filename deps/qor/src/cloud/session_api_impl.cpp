/*
 * Sends the login, ping, logout and password requests and turns the reply codes into exceptions.
 * Login is strict: it checks the code, the key and the session id before it touches the session,
 * then stores the id, the user, the quota and the update information in that order. The other
 * requests share one helper that fails only on a code it can read and that is not 200.
 */
#include "cloud/session_api_impl.h"

#include <fmt/format.h>

#include <stdexcept>

#include "bytes.h"
#include "cloud/account_locked_error.h"
#include "cloud/api_paths.h"
#include "cloud/invalid_credentials_error.h"
#include "cloud/json_util.h"
#include "cloud/service_unavailable_error.h"
#include "cloud/session.h"
#include "log.h"

namespace qor {

namespace {

constexpr int kCodeOk = 200;
constexpr int kCodeUnavailable = -503;
constexpr int kCodeLocked = -26;
// Stands in for a reply without a usable code, so that login treats it as a refusal.
constexpr int kCodeUnreadable = -1;
// AES-128: the engine reads exactly this many key bytes.
constexpr uint64_t kKeySize = 16;
// Set here only for the logout that names its session.
constexpr const char* kSessionHeader = "X-SESSION-ID";

// The id goes verbatim into a request header, so a control character could end the header and
// add others of the service's choosing.
bool is_header_safe(const std::string& text) {
  for (const char ch : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // without this cast.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return false;
  }
  return !text.empty();
}

// Runs after the user is stored, so bad update information must not fail the login: a missing or
// mistyped member ends in the same defaults as "nothing to update".
void store_version_info(qor::session& session, const rapidjson::Document& reply) {
  try {
    // Zero in the reply is stored as true with no update; another integer is stored as false and
    // needs a `version_from`.
    if (json_get<int>(reply, "version_ok") == 0) {
      session.set_version_info(true, false, std::string(), std::string());
      return;
    }
    const rapidjson::Value* force = json_detail::find_member(reply, "force_update_app");
    // Only a JSON true forces the update; a number such as 1 does not.
    const bool force_update = force != nullptr && force->IsTrue();
    // Read before anything is stored, so a throw here leaves no half-set update information.
    const std::string version_from = json_get<const char*>(reply, "version_from");
    session.set_version_info(false, force_update, version_from,
                             json_string_or_empty(reply, "update_sha512"));
  } catch (const json_error&) {
    session.set_version_info(true, false, std::string(), std::string());
  }
}

}  // namespace

session_api_impl::session_api_impl(qor::session& session, qor::http& http,
                                   const std::string& base_url)
    : session_(session), http_(http), base_url_(base_url) {}

session_api_impl::~session_api_impl() = default;

// Adds the '/' itself, so the base URL should not end in one.
std::string session_api_impl::url(const char* api_path) const {
  return fmt::format("{}/{}", base_url_, api_path);
}

void session_api_impl::login(const std::string& user, const std::string& password, int app_version,
                             bool backup) {
  http_fields fields = {
      {"username", user}, {"password", password}, {"app_version", std::to_string(app_version)}};
  // The field is left out, not sent as "0", when this is no backup login.
  if (backup) fields.emplace_back("backup", "1");
  const std::unique_ptr<http_response> reply =
      http_.post(url(API_LOGIN), fields, {}, {}, {}, /*no_intercept=*/true);
  const rapidjson::Document& doc = reply->document;
  if (doc.HasParseError()) {
    throw json_error(fmt::format("Response is not json, cant parse it \"{}\"", reply->body));
  }

  // Valid JSON that is not an object, such as [1], has no code either and ends below as code -1.
  const int code = json_code(doc).value_or(kCodeUnreadable);
  if (code == kCodeUnavailable) {
    QOR_LOG_WARN("Login refused: service unavailable");
    throw service_unavailable_error(fmt::format("Service is unavailable error code: {}", code));
  }
  if (code == kCodeLocked) {
    QOR_LOG_WARN("Login refused: account locked");
    throw account_locked_error(json_string_or_empty(doc, "description"));
  }
  if (code != kCodeOk) {
    QOR_LOG_WARN("Login failed with code {}", code);
    throw invalid_credentials_error(fmt::format("Login failed with code: {}", code));
  }

  // Looked up directly and not through `json_get`, because the string length is needed: a NUL
  // inside the id would otherwise cut it short and escape the control character check.
  const rapidjson::Value* id = json_detail::find_member(doc, "session_id");
  const rapidjson::Value* key_text = json_detail::find_member(doc, "key");
  if (id == nullptr || !id->IsString() || key_text == nullptr || !key_text->IsString()) {
    throw json_error("key or session_id doesn't exist in json");
  }
  const std::string session_id(id->GetString(), id->GetStringLength());
  const qor::bytes key(std::string(key_text->GetString(), key_text->GetStringLength()));
  // Checked before anything is stored, so a malformed reply leaves the session as it was.
  if (key.size() != kKeySize || !is_header_safe(session_id)) {
    QOR_LOG_WARN("Login reply holds a malformed key or session id");
    throw json_error("key or session_id in json is malformed");
  }

  // Every cloud path and the per-user database name start with the user name.
  std::string username = json_string_or_empty(doc, "username");
  // Falls back to the name typed at login when the reply has none.
  if (username.empty()) username = user;
  const std::string display_username = json_string_or_empty(doc, "display_username");

  session_.set_id(session_id);
  const std::shared_ptr<qor::user> made =
      session_.create_user(username, display_username, password, key);
  // Set on `made`, not on `get_user()`, as another thread may have replaced the current user by
  // now. Missing numbers count as 0.
  made->set_quota(json_uint64(doc, "quota").value_or(0),
                  json_uint64(doc, "space_used").value_or(0));
  made->set_reserved_space(json_uint64(doc, "reserved_space").value_or(0));
  store_version_info(session_, doc);
  QOR_LOG_INFO("Login succeeded");
}

// Transport exceptions from the post pass through to the caller. A code of 200 or "200" returns,
// 500 throws.
void session_api_impl::post_checked(const char* api_path, const http_fields& fields,
                                    bool no_intercept, const http_fields& headers) {
  const std::unique_ptr<http_response> reply =
      http_.post(url(api_path), fields, headers, {}, {}, no_intercept);
  // Not JSON, or no usable code: the service answered, which is all these need.
  const std::optional<int> code = json_code(reply->document);
  if (code && *code != kCodeOk) {
    throw std::logic_error(fmt::format("Request failed with code: {}", *code));
  }
}

void session_api_impl::ping() { post_checked(API_PING, {}, /*no_intercept=*/false); }

void session_api_impl::logout() { post_checked(API_LOGOUT, {}, /*no_intercept=*/true); }

// Passes the id as a header of this one request, so it does not depend on the session's current
// id.
void session_api_impl::logout(const std::string& session_id) {
  post_checked(API_LOGOUT, {}, /*no_intercept=*/true, {{kSessionHeader, session_id}});
}

// Does not compare `new_password` with `confirm`; all three go to the service, and a refusal shows
// as std::logic_error with its code.
void session_api_impl::change_password(const std::string& old_password,
                                       const std::string& new_password,
                                       const std::string& confirm) {
  post_checked(
      API_CHANGE_PASSWORD,
      {{"old_password", old_password}, {"new_password", new_password}, {"confirm", confirm}},
      /*no_intercept=*/false);
}

}  // namespace qor
