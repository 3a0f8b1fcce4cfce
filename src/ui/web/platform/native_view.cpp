// The WebKit signals of one web view: script titles, load failures, certificates, responses
// that become downloads.
#include <webkit2/webkit2.h>
#include <wx/webview.h>

#include <optional>
#include <string>

#include "log.h"
#include "ui/web/download_name.h"
#include "ui/web/platform/native_download.h"
#include "ui/web/platform/web_engine.h"

namespace ui::web::platform {
namespace {

// The page a failed load leaves: plain white, under the failed address.
constexpr const char* kBlankPage = "<html><body bgcolor=\"white\"></body></html>";

constexpr const char* kTitleHandler = "tavrenholtTitle";

// Runs at the start of every top-level document: each title set through document.title that
// changes the title is also posted to the program, since WebKit reports only the last title of
// a script run, and so is the title a change of the <title> element leaves once the page's
// script yields. The handler and the call are captured first, so the page cannot swap them
// later. Every frame can reach the handler, so each message carries this view's key, which only
// this closure of the top frame holds (filled in for MESSAGE_KEY).
constexpr const char* kTitleScript = R"JS((function (key) {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.tavrenholtTitle;
  var send = handler && handler.postMessage;
  var apply = Reflect.apply;
  var property = Object.getOwnPropertyDescriptor(Document.prototype, 'title');
  if (!send || !property || !property.get || !property.set) return;
  var posted = property.get.call(document);
  var post = function (value) {
    posted = value;
    apply(send, handler, [key + ':' + value]);
  };
  Object.defineProperty(Document.prototype, 'title', {
    configurable: true,
    enumerable: property.enumerable,
    get: property.get,
    set: function (value) {
      var before = property.get.call(this);
      property.set.call(this, value);
      var after = property.get.call(this);
      if (this === window.document && after !== before) post(after);
    }
  });
  new MutationObserver(function () {
    var title = property.get.call(document);
    if (title !== posted) post(title);
  }).observe(document, {subtree: true, childList: true, characterData: true});
})(MESSAGE_KEY);)JS";

constexpr const char* kOpenHandler = "tavrenholtOpen";

// Runs at the start of every document of every frame. WebKit aborts the whole program when a
// script opens a window in a view of the toolkit's, before any signal could refuse it, so
// window.open never reaches WebKit: after a click its address goes to the program, which hands
// web addresses to the system's browser as it does target=_blank links, and no window opens.
// The key (filled in for MESSAGE_KEY) stays in this closure, so a page cannot post addresses
// itself, without a click.
constexpr const char* kOpenScript = R"JS((function (key) {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.tavrenholtOpen;
  var send = handler && handler.postMessage;
  var apply = Reflect.apply;
  var activation = navigator.userActivation;
  var state = activation && Object.getOwnPropertyDescriptor(Object.getPrototypeOf(activation),
                                                           'isActive');
  var clicked = function () {
    return !state || !state.get || apply(state.get, activation, []);
  };
  var open = function (url) {
    if (send && clicked()) {
      var address = 'about:blank';
      try {
        if (url !== undefined && url !== '') address = new URL(String(url), document.baseURI).href;
      } catch (error) {}
      apply(send, handler, [key + ':' + address]);
    }
    return null;
  };
  // The page may still replace it (a global "var open" does), but not delete it.
  Object.defineProperty(window, 'open', {value: open, writable: true, configurable: false});
})(MESSAGE_KEY);)JS";

// A key no page can guess: 122 random bits.
std::string NewMessageKey() {
  gchar* uuid = g_uuid_string_random();
  std::string key = uuid;
  g_free(uuid);
  return key;
}

// `script` with the key filled in.
std::string WithKey(const char* script, const std::string& key) {
  std::string text = script;
  const std::string placeholder = "MESSAGE_KEY";
  text.replace(text.rfind(placeholder), placeholder.size(), "\"" + key + "\"");
  return text;
}

// The text a page posted to a message handler; nullopt when it posted no string.
std::optional<std::string> MessageText(WebKitJavascriptResult* result) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return std::nullopt;
  gchar* text = jsc_value_to_string(value);
  std::string message = text != nullptr ? text : "";
  g_free(text);
  return message;
}

WebKitUserContentManager* ContentManager(WebKitWebView* view) {
  return webkit_web_view_get_user_content_manager(view);
}

}  // namespace

struct NativeView::Signals {
  static void ScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                            NativeView* self) {
    if (const std::optional<std::string> title = self->KeyedMessage(result)) {
      self->delegate_.OnScriptTitle(*title);
    }
  }

  static void LoadChanged(WebKitWebView*, WebKitLoadEvent event, NativeView* self) {
    if (event == WEBKIT_LOAD_COMMITTED) self->certificate_retry_.clear();
  }

  // Runs after the toolkit's own handler, which reports and lets the signal go on.
  static gboolean LoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error,
                             NativeView* self) {
    self->delegate_.OnLoadAbandoned();
    if (IsAbortedLoad(*error)) return FALSE;
    // Instead of WebKit's error page; the failed address stays the page's, so Reload asks for
    // it again.
    webkit_web_view_load_alternate_html(view, kBlankPage, uri, nullptr);
    self->delegate_.OnLoadFailed(error->message);
    return TRUE;
  }

  // A certificate the system does not trust: accepted for its host only when it leads to one of
  // the configured authorities and names the host, and then the address is loaded again. Any
  // other certificate error fails the load (load-failed follows).
  static gboolean LoadFailedWithTlsErrors(WebKitWebView* view, gchar* uri,
                                          GTlsCertificate* certificate, GTlsCertificateFlags,
                                          NativeView* self) {
    if (!self->authorities_ || self->certificate_retry_ == uri) return FALSE;
    if (!self->authorities_->Verify(certificate, uri)) return FALSE;
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view),
                                                      certificate, UriHost(uri).c_str());
    self->certificate_retry_ = uri;
    self->delegate_.OnLoadAbandoned();
    webkit_web_view_load_uri(view, uri);
    return TRUE;
  }

  // Responses only; navigation requests are the toolkit's (its handler runs first).
  static gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type, NativeView* self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitResponsePolicyDecision* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* value =
        headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    const std::string disposition = value != nullptr ? value : "";
    const bool attachment = IsAttachmentDisposition(disposition);
    if (!attachment && webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
      return FALSE;
    }
    // WebKit's network process dies on a suggested name that holds a '/' and never reports the
    // download again, so such a response never becomes one.
    if (DispositionHoldsPath(disposition)) {
      webkit_policy_decision_ignore(decision);
      self->RefuseDownload(DispositionFileName(disposition),
                           "the suggested file name holds a path");
      return TRUE;
    }
    if (attachment) return FALSE;  // WebKit downloads attachments itself
    // What the view cannot show is saved, as browsers do.
    webkit_policy_decision_download(decision);
    return TRUE;
  }

  static void OpenMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                          NativeView* self) {
    if (const std::optional<std::string> url = self->KeyedMessage(result)) {
      self->delegate_.OnNewWindow(*url);
    }
  }

  static void DownloadStarted(WebKitWebContext*, WebKitDownload* download, NativeView* self) {
    // The context is shared by every view: only this view's downloads are this view's.
    if (webkit_download_get_web_view(download) != self->view_) return;
    self->StartDownload(download);
  }
};

NativeView::NativeView(wxWebView& browser, NativeViewDelegate& delegate,
                       std::shared_ptr<const TrustedAuthorities> authorities)
    : view_(WEBKIT_WEB_VIEW(browser.GetNativeBackend())),
      message_key_(NewMessageKey()),
      title_script_(webkit_user_script_new(
          WithKey(kTitleScript, message_key_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)),
      open_script_(webkit_user_script_new(
          WithKey(kOpenScript, message_key_).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)),
      delegate_(delegate),
      authorities_(std::move(authorities)) {
  g_object_ref(view_);
  WebKitUserContentManager* content = ContentManager(view_);
  const std::string message_signal = std::string("script-message-received::") + kTitleHandler;
  g_signal_connect(content, message_signal.c_str(), G_CALLBACK(Signals::ScriptMessage), this);
  webkit_user_content_manager_register_script_message_handler(content, kTitleHandler);
  webkit_user_content_manager_add_script(content, title_script_);
  const std::string open_signal = std::string("script-message-received::") + kOpenHandler;
  g_signal_connect(content, open_signal.c_str(), G_CALLBACK(Signals::OpenMessage), this);
  webkit_user_content_manager_register_script_message_handler(content, kOpenHandler);
  webkit_user_content_manager_add_script(content, open_script_);

  g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::LoadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(Signals::LoadFailed), this);
  g_signal_connect(view_, "load-failed-with-tls-errors",
                   G_CALLBACK(Signals::LoadFailedWithTlsErrors), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::DecidePolicy), this);
  g_signal_connect(webkit_web_view_get_context(view_), "download-started",
                   G_CALLBACK(Signals::DownloadStarted), this);
}

NativeView::~NativeView() {
  downloads_.clear();
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_context(view_), this);
  g_signal_handlers_disconnect_by_data(view_, this);
  WebKitUserContentManager* content = ContentManager(view_);
  g_signal_handlers_disconnect_by_data(content, this);
  webkit_user_content_manager_unregister_script_message_handler(content, kTitleHandler);
  webkit_user_content_manager_unregister_script_message_handler(content, kOpenHandler);
  webkit_user_content_manager_remove_script(content, title_script_);
  webkit_user_content_manager_remove_script(content, open_script_);
  webkit_user_script_unref(title_script_);
  webkit_user_script_unref(open_script_);
  g_object_unref(view_);
}

std::optional<std::string> NativeView::KeyedMessage(WebKitJavascriptResult* result) {
  const std::optional<std::string> message = MessageText(result);
  if (!message) return std::nullopt;
  const std::string prefix = message_key_ + ":";
  if (message->compare(0, prefix.size(), prefix) != 0) {
    if (!forged_message_logged_) {
      QOR_LOG_WARN("Web view dropped a message without its key, which a page script posted");
    }
    forged_message_logged_ = true;
    return std::nullopt;
  }
  return message->substr(prefix.size());
}

void NativeView::Evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace ui::web::platform
