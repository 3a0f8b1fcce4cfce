#ifndef QOR_CONFIG_H_
#define QOR_CONFIG_H_

#include <array>
#include <cstdint>
#include <string>
#include <utility>

// What distinguishes this build of the program. The values that differ between builds (service
// addresses, the CA file, the settings-file key, the commit id) are set by the build system and
// defined in config.cpp; the rest are fixed here.
namespace config {

constexpr const char* APP_NAME = "Tovik Tavrenholt Vane";
constexpr const char* APP_VERSION = "2.6.1";
// 40 lower-case hexadecimal digits: the commit the build was configured from (zeros outside git).
extern const char* const GIT_SHA1;

// The service's HTTPS base URL, scheme and host, without a trailing "/".
extern const char* const API_ENDPOINT;
// The web application's start URL; by default the same text as API_ENDPOINT.
extern const char* const WEBVIEW_URL;
extern const char* const SIGNUP_URL;
// A PEM file of the authorities that sign the service; empty: the system's store.
extern const char* const CA_FILE;

// The settings file is AES-128-CCM under these. They are fixed for every installation of one
// build, so the file is obscured, not protected against someone who has the program.
// Base64 of the 16-byte key (24 characters).
extern const char* const SETTINGS_KEY;
// Base64 of the 10-byte nonce (16 characters).
extern const char* const SETTINGS_NONCE;
// 12 lower-case ASCII letters, the associated data of every encryption and decryption.
extern const char* const SETTINGS_AAD;

// Relative to the settings folder.
constexpr const char* SETTINGS_NAME = "Tovik Tavrenholt Vane/tavrenholt.data";
// The launch-at-login entry's file name, in the autostart folder.
constexpr const char* STARTUP_SCRIPT = "tovik.tavrenholt.vane.desktop";
constexpr const char* DEFAULT_LANG = "fi";
constexpr const char* SINGLE_INSTANCE_PORT = "40001";
// Prefix of the per-user database file, relative to the settings folder.
constexpr const char* DB_USER_PATH = "Tovik Tavrenholt Vane/1_";
// Relative to the settings folder; deleted at exit.
constexpr const char* DB_TQ_PATH = "Tovik Tavrenholt Vane/tavrenholt.db";
constexpr int32_t API_VERSION = 7;

constexpr bool USE_OAUTH = false;
constexpr bool USE_UPDATES = true;
constexpr bool DEV_OPTIONS = false;
constexpr bool USE_DEV_UPDATE = false;

// The languages offered to the user: (English name, a translatable message id; language code),
// in the order the windows show them: Swedish, Finnish, English. A constant table, usable from
// any static initialiser.
using lang_entry = std::pair<const char*, const char*>;
inline constexpr std::array<lang_entry, 3> LANGS{{
    {"Swedish", "sv"},
    {"Finnish", "fi"},
    {"English", "en"},
}};

// The code of the language called `name` in LANGS ("Finnish" gives "fi"); "" for any other name.
const char* find_lang_code(const std::string& name);

// API_ENDPOINT, one "/", then `path` as given.
std::string get_api_url(const char* path);

// "Desktop {version}; Platform Macintosh; Intel Mac OS X {major}.{minor}.{micro} {bits}" with
// the running system's version as the GUI toolkit reports it. Built on the first call (safe
// from any thread) and returned as a copy.
std::string get_user_agent();
// The formatting behind get_user_agent, for given numbers and bitness text ("64 bit").
std::string format_user_agent(int major, int minor, int micro, const std::string& bitness);

}  // namespace config

#endif  // QOR_CONFIG_H_
