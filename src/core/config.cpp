/*
 * Gives the build system's macros external definitions as string constants, and builds the API
 * addresses and the user agent text from the configured values and the running system's version.
 */
#include "core/config.h"

#include <fmt/format.h>
#include <wx/platinfo.h>

#include "core/build_settings.h"

namespace config {

const char* const GIT_SHA1 = TAVRENHOLT_BUILD_GIT_SHA1;
const char* const API_ENDPOINT = TAVRENHOLT_BUILD_API_ENDPOINT;
const char* const WEBVIEW_URL = TAVRENHOLT_BUILD_WEBVIEW_URL;
const char* const SIGNUP_URL = TAVRENHOLT_BUILD_SIGNUP_URL;
const char* const CA_FILE = TAVRENHOLT_BUILD_CA_FILE;
const char* const SETTINGS_KEY = TAVRENHOLT_BUILD_SETTINGS_KEY;
const char* const SETTINGS_NONCE = TAVRENHOLT_BUILD_SETTINGS_NONCE;
const char* const SETTINGS_AAD = TAVRENHOLT_BUILD_SETTINGS_AAD;

const char* find_lang_code(const std::string& name) {
  // The comparison is exact and case-sensitive, so "finnish" gives "". The result points into the
  // constant table and must not be freed.
  for (const lang_entry& entry : LANGS) {
    if (name == entry.first) return entry.second;
  }
  return "";
}

std::string get_api_url(const char* path) { return fmt::format("{}/{}", API_ENDPOINT, path); }

std::string format_user_agent(int major, int minor, int micro, const std::string& bitness) {
  return fmt::format("Desktop {}; Platform Macintosh; Intel Mac OS X {}.{}.{} {}", APP_VERSION,
                     major, minor, micro, bitness);
}

std::string get_user_agent() {
  static const std::string agent = [] {
    const wxPlatformInfo& info = wxPlatformInfo::Get();
    // The buffer from utf8_str() lives until the end of this full expression, long enough for the
    // std::string parameter to copy it.
    return format_user_agent(info.GetOSMajorVersion(), info.GetOSMinorVersion(),
                             info.GetOSMicroVersion(), info.GetBitnessName().utf8_str().data());
  }();
  return agent;
}

}  // namespace config
