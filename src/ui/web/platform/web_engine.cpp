// The engine-wide parts of the WebKitGTK layer: the shared context, trusted authorities and the
// aborted-load rule.
#include "ui/web/platform/web_engine.h"

#include <webkit2/webkit2.h>
#include <wx/webview.h>

#include <memory>
#include <stdexcept>

#include "log.h"

namespace ui::web::platform {
namespace {

// Completes the clearing PrepareEngine began. It owns the heap copy of the callback passed as
// `data` and frees it on return.
void OnWebsiteDataCleared(GObject* manager, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void()>> ready(static_cast<std::function<void()>*>(data));
  GError* error = nullptr;
  if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result,
                                                &error)) {
    QOR_LOG_ERROR("Cannot remove the web view's stored data: {}", error->message);
    g_error_free(error);
  }
  // Runs after a failed clearing too, so a caller waiting for it is never left hanging; an empty
  // function would throw if called.
  if (*ready) (*ready)();
}

}  // namespace

bool BackendAvailable(const wxString& backend) { return wxWebView::IsBackendAvailable(backend); }

void PrepareEngine(std::function<void()> ready) {
  // The toolkit's views use WebKit's default context; its data manager is the shared one.
  WebKitWebsiteDataManager* manager =
      webkit_web_context_get_website_data_manager(webkit_web_context_get_default());
  webkit_website_data_manager_set_tls_errors_policy(manager, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  // A timespan of 0 clears data of any age. The callback moves to the heap because the clearing
  // ends after this function has returned.
  webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
                                    OnWebsiteDataCleared,
                                    new std::function<void()>(std::move(ready)));
}

bool ForgetWebsiteData(std::chrono::milliseconds patience) {
  WebKitWebsiteDataManager* manager =
      webkit_web_context_get_website_data_manager(webkit_web_context_get_default());
  // Shared with the callbacks, which may come after this gave up.
  struct Wait {
    bool done = false;
    bool timed_out = false;
  };
  auto wait = std::make_shared<Wait>();
  webkit_website_data_manager_clear(
      manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes over this callback's own heap-held share of the Wait, so a clearing that ends
        // after the timeout still writes to live memory.
        std::unique_ptr<std::shared_ptr<Wait>> held(static_cast<std::shared_ptr<Wait>*>(data));
        GError* error = nullptr;
        if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result,
                                                      &error)) {
          QOR_LOG_ERROR("Cannot remove the web view's stored data: {}", error->message);
          g_error_free(error);
        }
        (*held)->done = true;
      },
      new std::shared_ptr<Wait>(wait));
  // The loop below blocks until some source is dispatched; this timer wakes it when the clearing
  // stays silent. Its share of the Wait is deleted by the destroy notify, whether the timer fires
  // or is removed.
  const guint timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(patience.count()),
      [](gpointer data) {
        (*static_cast<std::shared_ptr<Wait>*>(data))->timed_out = true;
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Wait>(wait),
      [](gpointer data) { delete static_cast<std::shared_ptr<Wait>*>(data); });
  while (!wait->done && !wait->timed_out) g_main_context_iteration(nullptr, TRUE);
  // A timer that fired has already removed itself, and its id must not be removed again.
  if (!wait->timed_out) g_source_remove(timer);
  if (!wait->done) QOR_LOG_WARN("The web view's stored data was not removed in time");
  // True means the clearing ended, even with an error, which was logged. If both flags were set in
  // one iteration, `done` wins.
  return wait->done;
}

TrustedAuthorities::TrustedAuthorities(const std::string& pem_file) {
  GError* error = nullptr;
  database_ = g_tls_file_database_new(pem_file.c_str(), &error);
  if (database_ == nullptr) {
    // The text is copied before the error that owns it is freed. After the throw the destructor
    // does not run, so it never sees a null database.
    const std::string message = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    throw std::runtime_error("cannot read the authorities in " + pem_file + ": " + message);
  }
}

TrustedAuthorities::~TrustedAuthorities() { g_object_unref(database_); }

std::string UriHost(const std::string& uri) {
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return "";
  const char* host = g_uri_get_host(parsed);
  std::string text = host != nullptr ? host : "";
  g_uri_unref(parsed);
  return text;
}

// Answers false for an address that does not parse or has no host, since there is then no name to
// check the certificate against.
bool TrustedAuthorities::Verify(void* certificate, const std::string& uri) const {
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return false;
  const char* host = g_uri_get_host(parsed);
  const int port = g_uri_get_port(parsed);
  bool trusted = false;
  // GLib gives port -1 when the address names none, and 443 stands in; an explicit 8443 is kept.
  if (host != nullptr && *host != '\0') {
    // The port only completes the identity; the certificate names the host.
    GSocketConnectable* identity = g_network_address_new(host, port > 0 ? port : 443);
    GError* error = nullptr;
    const GTlsCertificateFlags problems = g_tls_database_verify_chain(
        database_, G_TLS_CERTIFICATE(certificate), G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER,
        identity, nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
    // Both must hold: the check itself ran without error, and it set no problem flag, such as an
    // unknown issuer, an expired date or a wrong host.
    trusted = error == nullptr && problems == 0;
    if (error != nullptr) g_error_free(error);
    g_object_unref(identity);
  }
  g_uri_unref(parsed);
  return trusted;
}

// Each test compares domain and code together, since the same code number can mean something else
// in another domain. LoadFailed leaves the page as it is for these errors and blanks it for the
// rest.
bool IsAbortedLoad(const GError& error) {
  return g_error_matches(&error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(&error, WEBKIT_POLICY_ERROR,
                         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         g_error_matches(&error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

}  // namespace ui::web::platform
