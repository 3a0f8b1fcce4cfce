// Downloads of the web view with the real WebKit against the stand-in: where files land and
// under which names, ids and progress, cancel through the handle, failures, and downloads the
// engine never ends itself.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <webkit2/webkit2.h>
#include <wx/stdpaths.h>
#include <wx/webview.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "web_view_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::pump_until;
using testing_support::read_file;
using web_testing::kDeadline;
using web_testing::WebViewTest;

// The stand-in's download bytes: byte i is i % 251.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

bool IsFinal(const wxCefDownloadItem& item) { return item.is_canceled || item.is_complete; }

class CefDownload : public WebViewTest {
 protected:
  void SetUp() override {
    WebViewTest::SetUp();
    folder_ = std::make_unique<testing_support::temp_dir>();
  }

  // A view on a plain page whose downloads go to the test's folder and are recorded.
  wxCefView* OpenForDownloads() {
    wxCefView* view = Open(Url("webtest/page?title=Downloads"));
    view->OnDownloadStart([this] { return folder_->path(); });
    view->OnDownloadUpdate([this](wxCefDownloadItem& item) { updates_.push_back(item); });
    EXPECT_TRUE(WaitFor(wxEVT_CEF_LOAD_END, Url("webtest/page?title=Downloads")));
    return view;
  }

  std::vector<wxCefDownloadItem> Finals() const {
    std::vector<wxCefDownloadItem> finals;
    std::copy_if(updates_.begin(), updates_.end(), std::back_inserter(finals), IsFinal);
    return finals;
  }

  std::vector<wxCefDownloadItem> UpdatesOf(uint32_t id) const {
    std::vector<wxCefDownloadItem> updates;
    std::copy_if(updates_.begin(), updates_.end(), std::back_inserter(updates),
                 [id](const wxCefDownloadItem& item) { return item.id == id; });
    return updates;
  }

  // Follows a link to `path` and waits for the end of the download it starts.
  wxCefDownloadItem Download(wxCefView& view, const std::string& path) {
    const size_t before = Finals().size();
    view.NavigateTo(wxString::FromUTF8(Url(path)));
    EXPECT_TRUE(pump_until([&] { return Finals().size() > before; }, kDeadline)) << path;
    return Finals().size() > before ? Finals().back() : wxCefDownloadItem();
  }

  std::string InFolder(const std::string& name) const { return folder_->file(name); }

  std::unique_ptr<testing_support::temp_dir> folder_;
  std::vector<wxCefDownloadItem> updates_;
};

// Records the file names WebKit suggests to the view (already cleaned by WebKit's own rules).
gboolean RecordSuggestion(GSignalInvocationHint*, guint count, const GValue* values,
                          gpointer suggestions) {
  if (count >= 2) {
    const char* name = g_value_get_string(&values[1]);
    static_cast<std::vector<std::string>*>(suggestions)->push_back(name != nullptr ? name : "");
  }
  return TRUE;
}

TEST_F(CefDownload, AttachmentsLandInTheFolderUnderSafeNamesNumberedInOrder) {
  testing_support::write_file(InFolder("report.txt"), "keep");
  wxCefView* view = OpenForDownloads();
  // Another view's downloads are not this one's.
  wxCefView* other = Open(Url("webtest/page?title=Other"));
  int others = 0;
  other->OnDownloadUpdate([&others](wxCefDownloadItem&) { ++others; });

  // WebKit cleans the names it suggests itself (no leading dots, no control characters, '\' to
  // '_'); the rows marked are where the program's own rule decides.
  const struct {
    std::string path;
    std::string name;
    bool own_rule;
  } cases[] = {
      {"webtest/attachment?name=plain.txt", "plain.txt", false},
      {"webtest/attachment?name=..", "download", true},  // WebKit suggests ""
      {"webtest/attachment?name=a%5Cb", "a_b", false},
      {"webtest/attachment?name=report.txt", "report (1).txt", true},  // never over a file
      {"webtest/attachment?utf8=R%C3%A9sum%C3%A9.txt", "R\xc3\xa9sum\xc3\xa9.txt", false},
  };
  g_type_class_ref(WEBKIT_TYPE_DOWNLOAD);  // its signals exist once its class does
  const guint signal = g_signal_lookup("decide-destination", WEBKIT_TYPE_DOWNLOAD);
  std::vector<std::string> suggestions;
  const gulong hook =
      g_signal_add_emission_hook(signal, 0, RecordSuggestion, &suggestions, nullptr);
  std::vector<uint32_t> ids;
  for (const auto& [path, name, own_rule] : cases) {
    SCOPED_TRACE(path);
    const size_t suggested = suggestions.size();
    const wxCefDownloadItem item = Download(*view, path);
    ASSERT_EQ(suggestions.size(), suggested + 1);
    EXPECT_EQ(suggestions.back() != name, own_rule) << suggestions.back();
    EXPECT_TRUE(item.is_complete);
    EXPECT_FALSE(item.is_canceled);
    EXPECT_EQ(item.full_path, InFolder(name));
    EXPECT_EQ(item.total_bytes, 1000);
    EXPECT_EQ(item.received_bytes, 1000);
    EXPECT_NE(item.callback, nullptr);
    EXPECT_EQ(read_file(InFolder(name)), Pattern(1000));
    // The first update comes before the end, with the target already named.
    const auto updates = UpdatesOf(item.id);
    ASSERT_GE(updates.size(), 2u);
    EXPECT_FALSE(IsFinal(updates.front()));
    EXPECT_EQ(updates.front().full_path, InFolder(name));
    ids.push_back(item.id);
  }
  g_signal_remove_emission_hook(signal, hook);
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[0] + i);
  EXPECT_EQ(read_file(InFolder("report.txt")), "keep");
  for (const auto& entry : fs::directory_iterator(folder_->path())) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_->path()), fs::directory_iterator()),
            static_cast<long>(std::size(cases) + 1));
  EXPECT_EQ(others, 0);
}

// WebKit's network process dies on such names and never reports the download again, so the
// response is refused before it becomes one; the record says so as a cancelled download.
TEST_F(CefDownload, NamesWithAFolderAreRefusedAndNothingIsWritten) {
  wxCefView* view = OpenForDownloads();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"webtest/attachment?name=../../x", "x"},
      {"webtest/attachment?name=a/b", "b"},
      {"webtest/attachment?utf8=sub/name", "name"},
  };
  for (const auto& [path, name] : cases) {
    SCOPED_TRACE(path);
    const wxCefDownloadItem item = Download(*view, path);
    EXPECT_TRUE(item.is_canceled);
    EXPECT_FALSE(item.is_complete);
    EXPECT_EQ(item.full_path, InFolder(name));
    EXPECT_EQ(item.callback, nullptr);
    EXPECT_FALSE(fs::exists(InFolder(name)));
  }
  EXPECT_FALSE(fs::exists(fs::path(folder_->path()) / ".." / "x"));
  EXPECT_FALSE(fs::exists(fs::path(folder_->path()) / ".." / ".." / "x"));
  EXPECT_TRUE(fs::is_empty(folder_->path()));
  // The engine goes on downloading.
  EXPECT_TRUE(Download(*view, "webtest/attachment?name=after.txt").is_complete);
}

TEST_F(CefDownload, AnUnknownSizeBecomesTheBytesReceivedAtTheEnd) {
  wxCefView* view = OpenForDownloads();
  const wxCefDownloadItem item =
      Download(*view, "webtest/attachment?name=unsized.bin&length=0&bytes=300000");
  EXPECT_TRUE(item.is_complete);
  EXPECT_EQ(item.received_bytes, 300000);
  EXPECT_EQ(item.total_bytes, 300000);
  const auto updates = UpdatesOf(item.id);
  EXPECT_EQ(updates.front().total_bytes, 0);
  EXPECT_EQ(read_file(InFolder("unsized.bin")), Pattern(300000));
}

// Over plain HTTP, WebKit reports a download whose connection closed before the announced
// length as finished; over TLS it fails it itself.
TEST_F(CefDownload, ADownloadCutShortEndsFailedAndLeavesNoFile) {
  wxCefView* view = OpenForDownloads();
  rapidjson::Document plain;
  plain.Parse(standin_->control("webtest/plain").c_str());
  const std::string http = "http://127.0.0.1:" + std::to_string(plain["port"].GetInt()) + "/";
  const struct {
    std::string url;
    const char* name;
    bool complete;
    int64_t received;
  } cases[] = {
      {http + "cut?name=cut.bin&bytes=230000&sent=115000", "cut.bin", false, 115000},
      {http + "unsized?name=unsized.bin&bytes=230000&length=0", "unsized.bin", true, 230000},
      {http + "exact?name=exact.bin&bytes=230000", "exact.bin", true, 230000},
      {Url("webtest/attachment?name=tls_cut.bin&bytes=230000&sent=115000"), "tls_cut.bin", false,
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const size_t before = Finals().size();
    view->NavigateTo(wxString::FromUTF8(c.url));
    ASSERT_TRUE(pump_until([&] { return Finals().size() > before; }, kDeadline));
    const wxCefDownloadItem item = Finals().back();
    EXPECT_EQ(item.is_complete, c.complete);
    EXPECT_EQ(item.is_canceled, !c.complete);
    if (c.received >= 0) {
      EXPECT_EQ(item.received_bytes, c.received);
    }
    EXPECT_EQ(item.full_path, InFolder(c.name));
    if (c.complete) {
      EXPECT_EQ(read_file(InFolder(c.name)), Pattern(230000));
    } else {
      EXPECT_FALSE(fs::exists(InFolder(c.name)));
    }
  }
}

// The stand-in sends 1 KiB, then 63 KiB within the same update period, then nothing.
TEST_F(CefDownload, AStalledDownloadShowsTheLastBytesOfItsBurst) {
  wxCefView* view = OpenForDownloads();
  view->NavigateTo(wxString::FromUTF8(Url("webtest/slow_download?name=stalled.bin&stall=1")));
  EXPECT_TRUE(pump_until(
      [&] { return !updates_.empty() && updates_.back().received_bytes == 64 * 1024; }, kDeadline));
  ASSERT_FALSE(updates_.empty());
  EXPECT_FALSE(IsFinal(updates_.back()));
  EXPECT_EQ(updates_.back().total_bytes, 100 * 1024 * 1024);
  updates_.back().callback->Cancel();
}

TEST_F(CefDownload, CancelThroughTheHandleEndsTheUpdatesOfThatDownload) {
  wxCefView* view = OpenForDownloads();
  view->NavigateTo(wxString::FromUTF8(Url("webtest/slow_download?name=slow.bin")));
  // The stand-in sends 64 KiB at once, then 1 KiB every 100 ms.
  ASSERT_TRUE(pump_until(
      [&] { return !updates_.empty() && updates_.back().received_bytes >= 72 * 1024; }, kDeadline));
  const auto started = std::chrono::steady_clock::now();
  wxCefDownloadItem running = updates_.back();
  ASSERT_FALSE(IsFinal(running));
  EXPECT_EQ(running.total_bytes, 100 * 1024 * 1024);
  ASSERT_NE(running.callback, nullptr);
  ASSERT_TRUE(pump_until([&] { return updates_.back().received_bytes >= 80 * 1024; }, kDeadline));
  // Progress is paced to about four updates a second.
  const auto updates = UpdatesOf(running.id);
  const auto from = std::find_if(updates.begin(), updates.end(), [&](const auto& item) {
    return item.received_bytes >= running.received_bytes;
  });
  const auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_LE(std::distance(from, updates.end()), elapsed / std::chrono::milliseconds(250) + 2);

  wxCefDownloadItem copy = running;
  EXPECT_EQ(copy.callback.use_count(), running.callback.use_count());
  copy.callback->Cancel();
  running.callback->Cancel();  // again: nothing more happens
  const size_t at_cancel = updates_.size();
  // A positive sign that the engine has moved on: another download runs to its end.
  const wxCefDownloadItem next = Download(*view, "webtest/attachment?name=next.txt");
  EXPECT_TRUE(next.is_complete);
  next.callback->Cancel();  // after the end: harmless
  for (size_t i = at_cancel; i < updates_.size(); ++i) EXPECT_NE(updates_[i].id, running.id);
  EXPECT_EQ(next.id, running.id + 1);
}

TEST_F(CefDownload, AFailedDownloadArrivesCancelled) {
  wxCefView* view = OpenForDownloads();
  const wxCefDownloadItem item = Download(*view, "webtest/failing_download?name=broken.bin");
  EXPECT_TRUE(item.is_canceled);
  EXPECT_FALSE(item.is_complete);
  EXPECT_EQ(item.total_bytes, 100000);
  EXPECT_LE(item.received_bytes, 10000);
  EXPECT_EQ(item.full_path, InFolder("broken.bin"));

  // A folder the engine cannot write to by name.
  view->OnDownloadStart([] { return std::string("relative/folder"); });
  const wxCefDownloadItem relative = Download(*view, "webtest/attachment?name=nowhere.txt");
  EXPECT_TRUE(relative.is_canceled);
  EXPECT_FALSE(relative.is_complete);
  EXPECT_FALSE(fs::exists("relative/folder/nowhere.txt"));
}

TEST_F(CefDownload, WhatTheViewCannotShowIsSaved) {
  wxCefView* view = OpenForDownloads();
  const wxCefDownloadItem item = Download(*view, "webtest/octet?bytes=10");
  EXPECT_TRUE(item.is_complete);
  EXPECT_EQ(item.full_path, InFolder("octet"));
  EXPECT_EQ(read_file(InFolder("octet")), Pattern(10));
  EXPECT_EQ(Texts(wxEVT_CEF_ERROR), std::vector<std::string>{});
}

TEST_F(CefDownload, WithoutAFolderTheUsersDownloadFolderIsUsed) {
  const std::string downloads =
      wxStandardPaths::Get().GetUserDir(wxStandardPaths::Dir_Downloads).utf8_string();
  ASSERT_FALSE(downloads.empty());
  ASSERT_NE(downloads, "/");
  fs::create_directories(downloads);
  wxCefView* view = Open(Url("webtest/page?title=Downloads"));
  view->OnDownloadUpdate([this](wxCefDownloadItem& item) { updates_.push_back(item); });
  ASSERT_TRUE(WaitFor(wxEVT_CEF_LOAD_END, Url("webtest/page?title=Downloads")));

  // No provider at all, then one that names no folder.
  wxCefDownloadItem item = Download(*view, "webtest/attachment?name=unprovided.txt");
  EXPECT_TRUE(item.is_complete);
  EXPECT_EQ(item.full_path, downloads + "/unprovided.txt");
  view->OnDownloadStart([] { return std::string(); });
  item = Download(*view, "webtest/attachment?name=empty.txt");
  EXPECT_TRUE(item.is_complete);
  EXPECT_EQ(item.full_path, downloads + "/empty.txt");
  EXPECT_EQ(read_file(downloads + "/empty.txt"), Pattern(1000));

  // A folder ending in "/" is used as given.
  view->OnDownloadStart([this] { return folder_->path() + "/"; });
  item = Download(*view, "webtest/attachment?name=slash.txt");
  EXPECT_TRUE(item.is_complete);
  EXPECT_EQ(fs::path(item.full_path), fs::path(folder_->path() + "//slash.txt"));
  EXPECT_EQ(read_file(InFolder("slash.txt")), Pattern(1000));
}

// A view without an update callback drops its reports; they take no id either.
TEST_F(CefDownload, ReportsWithoutACallbackAreDroppedAndNumberNothing) {
  wxCefView* view = OpenForDownloads();
  wxCefView* silent = Open(Url("webtest/page?title=Silent"));
  silent->OnDownloadStart([this] { return folder_->path(); });
  ASSERT_TRUE(WaitFor(wxEVT_CEF_LOAD_END, Url("webtest/page?title=Silent")));

  const uint32_t first = Download(*view, "webtest/attachment?name=first.txt").id;
  silent->NavigateTo(wxString::FromUTF8(Url("webtest/attachment?name=dropped.txt")));
  ASSERT_TRUE(pump_until(
      [&] {
        std::error_code error;
        return fs::file_size(InFolder("dropped.txt"), error) == 1000;
      },
      kDeadline));
  EXPECT_EQ(Download(*view, "webtest/attachment?name=second.txt").id, first + 1);
  for (const auto& item : updates_) EXPECT_NE(item.full_path, InFolder("dropped.txt"));
}

// The engine may stop reporting a download for good (a name holding '/' kills its network
// process after the download started; on a loaded machine even before it reports the start, so
// that cannot be the test's way in). The stand-in's stalled reply leaves the engine just as
// silent after its first bytes.
TEST_F(CefDownload, ADownloadTheEngineNeverEndsIsEndedAsCancelled) {
  wxCefView* view = OpenForDownloads();
  view->SetDownloadStallTimeout(std::chrono::milliseconds(500));
  view->NavigateTo(wxString::FromUTF8(Url("webtest/slow_download?name=stalled.bin&stall=1")));
  ASSERT_TRUE(pump_until([&] { return !Finals().empty(); }, kDeadline));
  const wxCefDownloadItem item = Finals().back();
  EXPECT_TRUE(item.is_canceled);
  EXPECT_FALSE(item.is_complete);
  EXPECT_NE(item.id, 0u);
}

}  // namespace
