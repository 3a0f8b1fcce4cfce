// The downloads of one web view, from WebKit's download-started to their end.
#include "ui/web/platform/native_download.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "log.h"

namespace ui::web::platform {

namespace {

using Download = NativeView::Download;

// A download that never had a response has nothing in the engine to stop, and WebKit crashes
// cancelling one whose network process is gone (the way such downloads end). Downloads that
// come from a page always have their response from the start.
void CancelInEngine(WebKitDownload* download) {
  if (webkit_download_get_response(download) != nullptr) webkit_download_cancel(download);
}

std::string PathOfUri(const char* uri) {
  if (uri == nullptr) return "";
  gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
  std::string text = path != nullptr ? path : "";
  g_free(path);
  return text;
}

// "" when the bytes received match the length the response announced, or when it announced
// none; else what went wrong. A coded body is counted decoded, so its length says nothing.
std::string LengthShortfall(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (response == nullptr) return "";
  const guint64 announced = webkit_uri_response_get_content_length(response);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* coding =
      headers != nullptr ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
  if (announced == 0 || (coding != nullptr && g_ascii_strcasecmp(coding, "identity") != 0)) {
    return "";
  }
  const guint64 received = webkit_download_get_received_data_length(download);
  if (received == announced) return "";
  return "the connection ended after " + std::to_string(received) + " of " +
         std::to_string(announced) + " bytes";
}

void RemoveFile(const std::string& path) {
  if (path.empty()) return;
  std::error_code error;
  std::filesystem::remove(path, error);
  if (error) QOR_LOG_WARN("Cannot remove a download cut short: {}", error.message());
}

}  // namespace

DownloadControl::DownloadControl(WebKitDownload* download) : download_(download) {
  if (download_ != nullptr) g_object_ref(download_);
}

DownloadControl::~DownloadControl() {
  if (download_ != nullptr) g_object_unref(download_);
}

void DownloadControl::Cancel() {
  if (ended_ || cancel_requested_ || download_ == nullptr) return;
  cancel_requested_ = true;
  CancelInEngine(download_);
}

struct NativeView::DownloadSignals {
  static gboolean DecideDestination(WebKitDownload* webkit_download, gchar* suggested_name,
                                    Download* download) {
    download->Touch();
    download->path = download->owner.delegate_.OnDownloadTarget(download->key, suggested_name);
    gchar* uri = g_filename_to_uri(download->path.c_str(), nullptr, nullptr);
    if (uri == nullptr) {
      download->failed = true;
      download->error = "the download folder is not an absolute path";
      webkit_download_cancel(webkit_download);
      return TRUE;
    }
    // Never over an existing file: the target was free when it was chosen, and one that
    // appeared since fails the download instead.
    webkit_download_set_allow_overwrite(webkit_download, FALSE);
    webkit_download_set_destination(webkit_download, uri);
    g_free(uri);
    download->owner.Report(*download, DownloadReport::Phase::kRunning, "");
    return TRUE;
  }

  static void CreatedDestination(WebKitDownload*, gchar* destination, Download* download) {
    download->Touch();
    const std::string path = PathOfUri(destination);
    if (!path.empty()) download->path = path;
  }

  static void ReceivedData(WebKitDownload*, guint64, Download* download) {
    download->Touch();
    download->owner.Report(*download, DownloadReport::Phase::kRunning, "");
  }

  static void Failed(WebKitDownload*, GError* error, Download* download) {
    download->Touch();
    if (download->failed) return;  // keeps the first reason
    download->failed = true;
    download->error = error->message;
  }

  // Also follows a failure. WebKit also finishes a download whose connection closed early.
  static void Finished(WebKitDownload* webkit_download, Download* download) {
    if (!download->failed) {
      const std::string shortfall = LengthShortfall(webkit_download);
      if (!shortfall.empty()) {
        download->failed = true;
        download->error = shortfall;
        RemoveFile(download->path);
      }
    }
    const bool failed = download->failed;
    download->owner.EndDownload(
        *download, failed ? DownloadReport::Phase::kFailed : DownloadReport::Phase::kComplete,
        download->error);
  }

  static gboolean Watchdog(gpointer data) {
    auto* download = static_cast<Download*>(data);
    const auto silent = std::chrono::microseconds(g_get_monotonic_time() - download->last_sign);
    if (silent < download->owner.stall_timeout_) return G_SOURCE_CONTINUE;
    download->watchdog = 0;  // this source ends with this call
    // Whatever the engine still does with it stays unheard.
    g_signal_handlers_disconnect_by_data(download->download, download);
    CancelInEngine(download->download);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(silent).count();
    download->owner.EndDownload(*download, DownloadReport::Phase::kFailed,
                                "no sign from the engine for " + std::to_string(ms) + " ms");
    return G_SOURCE_REMOVE;
  }
};

void NativeView::StartDownload(WebKitDownload* webkit_download) {
  const uint64_t key = ++last_key_;
  auto download = std::make_unique<Download>(*this, key, webkit_download);
  Download* data = download.get();
  g_signal_connect(webkit_download, "decide-destination",
                   G_CALLBACK(DownloadSignals::DecideDestination), data);
  g_signal_connect(webkit_download, "created-destination",
                   G_CALLBACK(DownloadSignals::CreatedDestination), data);
  g_signal_connect(webkit_download, "received-data", G_CALLBACK(DownloadSignals::ReceivedData),
                   data);
  g_signal_connect(webkit_download, "failed", G_CALLBACK(DownloadSignals::Failed), data);
  g_signal_connect(webkit_download, "finished", G_CALLBACK(DownloadSignals::Finished), data);
  // Checks a few times per timeout, so a stall is noticed soon after the timeout passes.
  const auto period = std::max<std::chrono::milliseconds::rep>(stall_timeout_.count() / 4, 10);
  data->watchdog = g_timeout_add(static_cast<guint>(period), DownloadSignals::Watchdog, data);
  downloads_.emplace(key, std::move(download));
}

void NativeView::Report(Download& download, DownloadReport::Phase phase, const std::string& error) {
  DownloadReport report;
  report.full_path = download.path;
  report.received_bytes =
      static_cast<int64_t>(webkit_download_get_received_data_length(download.download));
  WebKitURIResponse* response = webkit_download_get_response(download.download);
  if (response != nullptr) {
    report.total_bytes = static_cast<int64_t>(webkit_uri_response_get_content_length(response));
  }
  const double elapsed = webkit_download_get_elapsed_time(download.download);
  report.current_speed =
      elapsed > 0 ? static_cast<int64_t>(static_cast<double>(report.received_bytes) / elapsed) : 0;
  report.phase = phase;
  report.error = error;
  delegate_.OnDownloadReport(download.key, report, download.control);
}

void NativeView::EndDownload(Download& download, DownloadReport::Phase phase,
                             const std::string& error) {
  download.control->MarkEnded();
  // Out of the map first, alive until the report is made; its destructor then disconnects.
  auto node = downloads_.extract(download.key);
  Report(download, phase, error);
}

void NativeView::RefuseDownload(const std::string& suggested_name, const std::string& reason) {
  const uint64_t key = ++last_key_;
  DownloadReport report;
  report.full_path = delegate_.OnDownloadTarget(key, suggested_name);
  report.phase = DownloadReport::Phase::kFailed;
  report.error = reason;
  delegate_.OnDownloadReport(key, report, nullptr);
}

}  // namespace ui::web::platform
