// The web view with the real WebKit against the stand-in's pages: layout, load and title
// events, script runs, failures and reloads, refused addresses, new windows, the context menu,
// and a view destroyed mid-load.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <webkit2/webkit2.h>
#include <wx/app.h>
#include <wx/webview.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/gui/gui_environment.h"
#include "ui/web/platform/web_engine.h"
#include "web_view_fixture.h"

namespace {

using testing_support::pump_until;
using web_testing::kDeadline;
using web_testing::WebViewTest;

class CefView : public WebViewTest {};

TEST_F(CefView, FillsItsWindowAndReportsTheLoadAsItsOwnEvents) {
  const std::string url = Url("webtest/page?title=Hello");
  wxCefView* view = Open(url, 4711);
  ASSERT_TRUE(WaitFor(wxEVT_CEF_LOAD_END, url));
  ASSERT_TRUE(WaitForTitle("Hello"));
  EXPECT_EQ(Texts(wxEVT_CEF_LOAD_START), std::vector<std::string>{url});
  EXPECT_EQ(Count(wxEVT_CEF_TITLE_CHANGED, "Hello"), 1);
  EXPECT_EQ(Texts(wxEVT_CEF_ERROR), std::vector<std::string>{});
  for (const auto& event : events_) {
    EXPECT_EQ(event.id, 4711);
    EXPECT_FALSE(event.has_object);
  }
  EXPECT_EQ(view->GetCurrentURL().utf8_string(), url);

  // The browser is the only child and follows the view's size.
  ASSERT_EQ(view->GetChildren().size(), 1u);
  EXPECT_EQ(view->GetChildren()[0], view->GetBrowser());
  EXPECT_EQ(view->GetBrowser()->GetSize(), view->GetClientSize());
  frame_->SetSize(wxSize(640, 480));
  ASSERT_TRUE(pump_until([&] { return view->GetClientSize().GetWidth() < 700; }));
  EXPECT_EQ(view->GetBrowser()->GetSize(), view->GetClientSize());
  EXPECT_FALSE(view->GetBrowser()->IsContextMenuEnabled());
}

// The page bridge sets a message and "STANDBY" in one script run; WebKit alone would report
// "STANDBY" only.
TEST_F(CefView, EveryTitleSetInOneRunArrivesInOrderAndOnce) {
  wxCefView* view = Open(Url("webtest/double_title"));
  ASSERT_TRUE(WaitForTitle("MSG_TWO"));
  ASSERT_TRUE(WaitFor(wxEVT_CEF_LOAD_END, Url("webtest/double_title")));
  view->Execute("document.title = 'DONE';");
  ASSERT_TRUE(WaitForTitle("DONE"));
  std::vector<std::string> titles = Texts(wxEVT_CEF_TITLE_CHANGED);
  const auto first = std::find(titles.begin(), titles.end(), "MSG_ONE");
  ASSERT_NE(first, titles.end());
  EXPECT_EQ(std::vector<std::string>(first, titles.end()),
            (std::vector<std::string>{"MSG_ONE", "STANDBY", "MSG_TWO", "STANDBY", "DONE"}));
}

TEST_F(CefView, TitleElementChangesArriveOnceToo) {
  wxCefView* view = Open(Url("webtest/title_element"));
  ASSERT_TRUE(WaitForTitle("Second"));
  Settle(*view);
  EXPECT_EQ(Count(wxEVT_CEF_TITLE_CHANGED, "Second"), 1);
}

TEST_F(CefView, ExecuteRunsAtGlobalScopeWithoutANestedLoop) {
  wxCefView* view = Open(Url("webtest/page?title=Script"));
  ASSERT_TRUE(WaitFor(wxEVT_CEF_LOAD_END, Url("webtest/page?title=Script")));
  view->Execute("var counter = 41;");
  view->Execute("");  // runs nothing
  bool pending_ran = false;
  wxTheApp->CallAfter([&pending_ran] { pending_ran = true; });
  view->Execute("counter = counter + 1;");
  EXPECT_FALSE(pending_ran);  // Execute returned without dispatching queued work
  EXPECT_EQ(Probe(*view, "counter"), "42");
  EXPECT_TRUE(pending_ran);
}

// WebKit's UI process sees the main frame's loads only.
TEST_F(CefView, AFrameInsideThePageReportsNoLoadsOfItsOwn) {
  const std::string url = Url("webtest/iframe");
  wxCefView* view = Open(url);
  ASSERT_TRUE(WaitFor(wxEVT_CEF_LOAD_END, url));
  EXPECT_EQ(Probe(*view, "document.getElementById('inner').contentDocument.title"), "Inner");
  EXPECT_EQ(Texts(wxEVT_CEF_LOAD_START), std::vector<std::string>{url});
  EXPECT_EQ(Texts(wxEVT_CEF_LOAD_END), std::vector<std::string>{url});
  EXPECT_EQ(Count(wxEVT_CEF_TITLE_CHANGED, "Inner"), 0);
}

TEST_F(CefView, BackReturnsToThePreviousPage) {
  wxCefView* view = Open(Url("webtest/page?title=One"));
  ASSERT_TRUE(WaitFor(wxEVT_CEF_LOAD_END, Url("webtest/page?title=One")));
  view->NavigateTo(wxString::FromUTF8(Url("webtest/page?title=Two")));
  ASSERT_TRUE(WaitFor(wxEVT_CEF_LOAD_END, Url("webtest/page?title=Two")));
  view->Back();
  ASSERT_TRUE(pump_until([&] { return Count(wxEVT_CEF_TITLE_CHANGED, "One") == 2; }, kDeadline));
  EXPECT_EQ(view->GetCurrentURL().utf8_string(), Url("webtest/page?title=One"));
}

// A port that refuses connections until the stand-in opens it.
int ClosedGate(testing_support::standin_service& standin) {
  rapidjson::Document reply;
  reply.Parse(standin.control("webtest/gate", {{"state", "closed"}}).c_str());
  return reply["port"].GetInt();
}

// The colour in the middle of what the page shows, from WebKit's own picture of it: other
// test programs' windows may cover this one on the shared display. Waits a short while for one
// picture only, so a slow one leaves the caller's wait time to ask again.
wxColour PageColour(wxCefView& view) {
  struct Shot {
    bool done = false;
    wxColour colour;
  };
  // Shared with the callback, which may come after this gave up waiting.
  auto shot = std::make_shared<Shot>();
  webkit_web_view_get_snapshot(
      WEBKIT_WEB_VIEW(view.GetBrowser()->GetNativeBackend()), WEBKIT_SNAPSHOT_REGION_VISIBLE,
      WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Shot>> held(static_cast<std::shared_ptr<Shot>*>(data));
        Shot& shot = **held;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (surface != nullptr) {
          cairo_surface_flush(surface);
          const int x = cairo_image_surface_get_width(surface) / 2;
          const int y = cairo_image_surface_get_height(surface) / 2;
          const unsigned char* row =
              cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
          const uint32_t pixel = reinterpret_cast<const uint32_t*>(row)[x];  // ARGB32
          shot.colour = wxColour((pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff);
          cairo_surface_destroy(surface);
        }
        shot.done = true;
      },
      new std::shared_ptr<Shot>(shot));
  pump_until([&] { return shot->done; }, web_testing::milliseconds(1000));
  return shot->colour;
}

TEST_F(CefView, AFailedLoadIsBlankUnderItsAddressAndAReloadAsksForItAgain) {
  wxCefView* view = Open(Url("webtest/page?title=Blue"));
  ASSERT_TRUE(WaitFor(wxEVT_CEF_LOAD_END, Url("webtest/page?title=Blue")));
  ASSERT_TRUE(
      pump_until([&] { return PageColour(*view) == wxColour(0x30, 0x50, 0xa0); }, kDeadline));

  const int port = ClosedGate(*standin_);
  const std::string failing =
      "https://127.0.0.1:" + std::to_string(port) + "/webtest/page?title=Back";
  view->NavigateTo(wxString::FromUTF8(failing));
  ASSERT_TRUE(pump_until([&] { return !Texts(wxEVT_CEF_ERROR).empty(); }, kDeadline));
  ASSERT_TRUE(WaitFor(wxEVT_CEF_LOAD_END, failing));
  EXPECT_NE(Texts(wxEVT_CEF_ERROR)[0].find("refused"), std::string::npos)
      << Texts(wxEVT_CEF_ERROR)[0];
  EXPECT_EQ(view->GetCurrentURL().utf8_string(), failing);
  EXPECT_EQ(Probe(*view, "document.body.getAttribute('bgcolor') + document.body.childNodes.length"),
            "white0");
  EXPECT_TRUE(pump_until([&] { return PageColour(*view) == *wxWHITE; }, kDeadline));

  standin_->control("webtest/gate", {{"state", "open"}});
  view->Reload();
  ASSERT_TRUE(WaitForTitle("Back"));
  ASSERT_TRUE(pump_until([&] { return Count(wxEVT_CEF_LOAD_END, failing) == 2; }, kDeadline));
  EXPECT_EQ(Texts(wxEVT_CEF_ERROR).size(), 1u);
}

TEST_F(CefView, TheEnginesStartRemovesStoredWebsiteData) {
  wxCefView* view = Open(Url("webtest/storage?op=set"));
  ASSERT_TRUE(WaitForTitle("stored"));
  view->NavigateTo(wxString::FromUTF8(Url("webtest/storage?op=get")));
  ASSERT_TRUE(WaitForTitle("local=v;cookie=c=v"));
  // What the first view of a run does before its first page asks for anything.
  bool ready = false;
  ui::web::platform::PrepareEngine([&ready] { ready = true; });
  ASSERT_TRUE(pump_until([&] { return ready; }, kDeadline));
  view->Reload();
  EXPECT_TRUE(WaitForTitle("local=null;cookie="));
}

// Every regular file below `folder`.
std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file()) files.push_back(it->path().string());
  }
  return files;
}

// The files of a kind of website data below `folder`: those whose path names it.
std::vector<std::string> DataFiles(const std::string& folder, const std::string& kind) {
  std::vector<std::string> files = FilesBelow(folder);
  files.erase(
      std::remove_if(files.begin(), files.end(),
                     [&](const std::string& file) { return file.find(kind) == std::string::npos; }),
      files.end());
  return files;
}

// WebKit keeps a few salts and bookkeeping files of its own; what the page stored goes.
TEST_F(CefView, TheEnginesEndLeavesNoWebsiteDataOnDisk) {
  wxCefView* view = Open(Url("webtest/storage?op=set"));
  ASSERT_TRUE(WaitForTitle("stored"));
  view->NavigateTo(wxString::FromUTF8(Url("webtest/storage?op=get")));
  ASSERT_TRUE(WaitForTitle("local=v;cookie=c=v"));
  const std::string home = testing_support::gui_environment::home().path();
  const std::string data = home + "/.local/share/" + g_get_prgname();
  const std::string cache = home + "/.cache/" + g_get_prgname();
  // WebKit writes as it goes.
  ASSERT_TRUE(pump_until(
      [&] {
        return !DataFiles(data, "localstorage").empty() && !DataFiles(data, "indexeddb").empty();
      },
      kDeadline));

  wxCef::Get()->Shutdown();
  for (const char* kind : {"localstorage", "indexeddb", "ookie"}) {
    EXPECT_EQ(DataFiles(data, kind), std::vector<std::string>{}) << kind;
  }
  for (const std::string& file : FilesBelow(cache)) {
    EXPECT_EQ(std::filesystem::path(file).filename(), "salt") << file;
  }
}

// A load replaced by another, or one that became a download, is no error and blanks nothing.
TEST_F(CefView, AbortedLoadsShowNoError) {
  wxCefView* view = Open(Url("webtest/page?title=Start"));
  ASSERT_TRUE(WaitFor(wxEVT_CEF_LOAD_END, Url("webtest/page?title=Start")));
  view->NavigateTo(wxString::FromUTF8(Url("slow?seconds=5")));
  view->NavigateTo(wxString::FromUTF8(Url("webtest/page?title=Next")));
  ASSERT_TRUE(WaitForTitle("Next"));
  ASSERT_TRUE(WaitFor(wxEVT_CEF_LOAD_END, Url("webtest/page?title=Next")));

  bool downloaded = false;
  view->OnDownloadStart([] { return testing_support::gui_environment::home().path(); });
  view->OnDownloadUpdate(
      [&downloaded](wxCefDownloadItem& item) { downloaded = downloaded || item.is_complete; });
  const int loads = static_cast<int>(Texts(wxEVT_CEF_LOAD_END).size());
  view->NavigateTo(wxString::FromUTF8(Url("webtest/attachment?name=aborted.bin")));
  ASSERT_TRUE(pump_until([&] { return downloaded; }, kDeadline));
  EXPECT_EQ(Probe(*view, "document.title.length + location.pathname"), "4/webtest/page");
  EXPECT_EQ(Texts(wxEVT_CEF_ERROR), std::vector<std::string>{});
  EXPECT_EQ(static_cast<int>(Texts(wxEVT_CEF_LOAD_END).size()), loads);
}

TEST_F(CefView, LocalFilesAreNeverOpened) {
  const std::string links = Url("webtest/links");
  wxCefView* view = Open(links);
  ASSERT_TRUE(WaitFor(wxEVT_CEF_LOAD_END, links));
  for (const char* url :
       {"file:///etc/hostname", "FILE:///etc/hostname", "file://localhost/etc/hostname"}) {
    view->NavigateTo(url);
  }
  view->Execute("for (const id of ['file', 'upper', 'host']) document.getElementById(id).click();");
  Settle(*view);
  EXPECT_EQ(Probe(*view, "location.href"), links);
  EXPECT_EQ(Texts(wxEVT_CEF_LOAD_START), std::vector<std::string>{links});
  EXPECT_EQ(view->GetCurrentURL().utf8_string(), links);
  EXPECT_EQ(Texts(wxEVT_CEF_ERROR),
            std::vector<std::string>{});  // a refusal is no failure to reload after
}

// A click at (x, y) of the view's page, given to the browser's widget directly: other test
// programs share the display and its pointer.
void Click(wxCefView& view, int x, int y, guint button = GDK_BUTTON_PRIMARY) {
  GtkWidget* widget = GTK_WIDGET(view.GetBrowser()->GetNativeBackend());
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
  int origin_x = 0;
  int origin_y = 0;
  gdk_window_get_origin(window, &origin_x, &origin_y);
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.x_root = origin_x + x;
    event->button.y_root = origin_y + y;
    event->button.button = button;
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

TEST_F(CefView, NewWindowsGoToTheSystemBrowserAndNeverReplaceTheView) {
  const std::string links = Url("webtest/links");
  wxCefView* view = Open(links);
  std::vector<std::string> launched;
  view->SetBrowserLauncher([&launched](const std::string& url) { launched.push_back(url); });
  ASSERT_TRUE(WaitFor(wxEVT_CEF_LOAD_END, links));
  ASSERT_TRUE(pump_until([&] { return view->IsShownOnScreen(); }));

  Click(*view, 100, 50);
  ASSERT_TRUE(pump_until([&] { return !launched.empty(); }, kDeadline));
  EXPECT_EQ(launched, std::vector<std::string>{Url("webtest/page?title=Popup")});

  view->Execute("document.onclick = function () { document.title = 'clicked'; };");
  Settle(*view);
  Click(*view, 100, 170);  // target=_blank to a local file
  ASSERT_TRUE(WaitForTitle("clicked"));
  Settle(*view);
  EXPECT_EQ(launched.size(), 1u);
  // The view still acts on its own page.
  EXPECT_EQ(Probe(*view, "location.href"), links);
  view->Reload();
  ASSERT_TRUE(pump_until([&] { return Texts(wxEVT_CEF_LOAD_END).size() == 2; }, kDeadline));
  EXPECT_EQ(Texts(wxEVT_CEF_LOAD_END), (std::vector<std::string>{links, links}));
}

// What encodeURIComponent would give for an address.
std::string Component(const std::string& text) {
  gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string out = escaped;
  g_free(escaped);
  return out;
}

// window.open after a click: WebKit aborts the program when it gets the view itself back for
// the new window. Nothing opens; web addresses go to the launcher, once.
TEST_F(CefView, WindowOpenOpensNothingAndHandsWebAddressesToTheLauncher) {
  // A page of another host first, so its certificate is accepted for the frame below.
  const std::string other_host = "https://localhost:" + Url("").substr(Url("").rfind(':') + 1);
  wxCefView* view = Open(other_host + "webtest/page?title=Other");
  std::vector<std::string> launched;
  view->SetBrowserLauncher([&launched](const std::string& url) { launched.push_back(url); });
  ASSERT_TRUE(WaitFor(wxEVT_CEF_LOAD_END, other_host + "webtest/page?title=Other"));
  ASSERT_TRUE(pump_until([&] { return view->IsShownOnScreen(); }));

  const std::string web = Url("webtest/page?title=Popup");
  const struct {
    std::string target;
    bool launched;
  } cases[] = {
      {web, true},
      {"http://127.0.0.1:9/plain", true},
      {"about:blank", false},
      {"file:///etc/hostname", false},
      {"data:text/html,<title>data</title>", false},
  };
  // From the page itself, from a frame of another origin, and from a fresh frame of the page's
  // own (about:blank, which gets no scripts of the program's): a click there is no gesture in
  // that frame, so what it opens may be refused altogether.
  enum class From { kPage, kForeignFrame, kBlankFrame };
  for (From from : {From::kPage, From::kForeignFrame, From::kBlankFrame}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.target + " from " + std::to_string(static_cast<int>(from)));
      const std::string opener = std::string("webtest/open?") +
                                 (from == From::kBlankFrame ? "via=blank_frame&" : "") +
                                 "url=" + Component(c.target);
      const bool framed = from == From::kForeignFrame;
      const std::string page =
          framed ? Url("webtest/frame?src=" + Component(other_host + opener)) : Url(opener);
      const std::string said = framed ? "FRAME:opened null" : "opened null";
      const int said_before = Count(wxEVT_CEF_TITLE_CHANGED, said);
      const int loads = Count(wxEVT_CEF_LOAD_END, page);
      const int ready = Count(wxEVT_CEF_TITLE_CHANGED, "FRAME:ready");
      launched.clear();
      view->NavigateTo(wxString::FromUTF8(page));
      ASSERT_TRUE(pump_until([&] { return Count(wxEVT_CEF_LOAD_END, page) > loads; }, kDeadline));
      if (framed) {
        ASSERT_TRUE(pump_until(
            [&] { return Count(wxEVT_CEF_TITLE_CHANGED, "FRAME:ready") > ready; }, kDeadline));
      }
      Click(*view, 100, 50);
      ASSERT_TRUE(pump_until([&] { return Count(wxEVT_CEF_TITLE_CHANGED, said) > said_before; },
                             kDeadline));
      Settle(*view);
      EXPECT_EQ(view->GetCurrentURL().utf8_string(), page);
      EXPECT_EQ(Probe(*view, "location.href"), page);
      if (from == From::kBlankFrame && launched.empty()) continue;
      EXPECT_EQ(launched,
                c.launched ? std::vector<std::string>{c.target} : std::vector<std::string>{});
    }
  }
}

// Changes of the <title> element reach the engine only as the last of a script run, and not at
// all when the run ends on the title already shown.
TEST_F(CefView, TitleElementChangesArriveInOrderAsTheEngineWouldReportThem) {
  wxCefView* view = Open(Url("webtest/page?title=Start"));
  ASSERT_TRUE(WaitForTitle("Start"));
  view->Execute("var t = document.querySelector('title'); t.textContent = 'A'; t.text = 'X';");
  ASSERT_TRUE(WaitForTitle("X"));
  view->Execute("document.title = 'Y'; document.querySelector('title').textContent = 'X';");
  ASSERT_TRUE(pump_until([&] { return Count(wxEVT_CEF_TITLE_CHANGED, "X") == 2; }, kDeadline));
  view->Execute("document.querySelector('title').firstChild.data = 'Y';");
  ASSERT_TRUE(pump_until([&] { return Count(wxEVT_CEF_TITLE_CHANGED, "Y") == 2; }, kDeadline));
  Settle(*view);
  std::vector<std::string> titles = Texts(wxEVT_CEF_TITLE_CHANGED);
  const auto first = std::find(titles.begin(), titles.end(), "X");
  ASSERT_NE(first, titles.end());
  titles.erase(titles.begin(), first);
  titles.resize(std::min<size_t>(titles.size(), 4));
  EXPECT_EQ(titles, (std::vector<std::string>{"X", "Y", "X", "Y"}));
  EXPECT_EQ(Count(wxEVT_CEF_TITLE_CHANGED, "A"), 0);
}

// True while a pop-up menu window is on screen.
bool MenuShown() {
  bool shown = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* each = windows; each != nullptr; each = each->next) {
    GtkWindow* window = GTK_WINDOW(each->data);
    if (gtk_window_get_window_type(window) == GTK_WINDOW_POPUP &&
        gtk_widget_get_mapped(GTK_WIDGET(window))) {
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
      shown = shown || (child != nullptr && GTK_IS_MENU(child));
    }
  }
  g_list_free(windows);
  return shown;
}

gboolean CountEmission(GSignalInvocationHint*, guint, const GValue*, gpointer counter) {
  ++*static_cast<int*>(counter);
  return TRUE;
}

TEST_F(CefView, ARightClickShowsNoMenu) {
  wxCefView* view = Open(Url("webtest/page?title=Menu"));
  ASSERT_TRUE(WaitFor(wxEVT_CEF_LOAD_END, Url("webtest/page?title=Menu")));
  ASSERT_TRUE(pump_until([&] { return view->IsShownOnScreen(); }));
  int asked = 0;
  const guint signal = g_signal_lookup("context-menu", WEBKIT_TYPE_WEB_VIEW);
  const gulong hook = g_signal_add_emission_hook(signal, 0, CountEmission, &asked, nullptr);

  Click(*view, 200, 200, GDK_BUTTON_SECONDARY);
  ASSERT_TRUE(pump_until([&] { return asked > 0; }, kDeadline));  // WebKit asked for a menu
  // The menu would pop up right after that signal, from work already queued.
  testing_support::pump_pending();
  EXPECT_FALSE(MenuShown());

  // A click with the menu allowed does show one, so the check above can see a menu.
  view->GetBrowser()->EnableContextMenu(true);
  Click(*view, 300, 300, GDK_BUTTON_SECONDARY);
  EXPECT_TRUE(pump_until(MenuShown, kDeadline));
  g_signal_remove_emission_hook(signal, hook);
}

class CefViewDestroyed : public CefView {
 protected:
  // Outlives the frame, which goes only after the test.
  std::vector<int> frame_ids_;
};

TEST_F(CefViewDestroyed, ADestroyedViewQueuesNothingMore) {
  wxCefView* doomed = Open(Url("webtest/page?title=Ticking"), 101);
  ASSERT_TRUE(WaitFor(wxEVT_CEF_LOAD_END, Url("webtest/page?title=Ticking")));
  doomed->Execute("setInterval(function () { document.title = 'tick' + Date.now(); }, 5);");
  ASSERT_TRUE(pump_until(
      [&] {
        return std::any_of(events_.begin(), events_.end(),
                           [](const auto& e) { return e.text.rfind("tick", 0) == 0; });
      },
      kDeadline));
  // Destroyed while a load is under way and titles keep coming.
  doomed->NavigateTo(wxString::FromUTF8(Url("slow?seconds=3")));
  doomed->Destroy();
  const size_t seen = events_.size();

  frame_->Bind(wxEVT_CEF_TITLE_CHANGED, [this](wxCommandEvent& e) {
    frame_ids_.push_back(e.GetId());
    e.Skip();
  });
  Open(Url("webtest/page?title=Other"), 102);
  ASSERT_TRUE(WaitFor(wxEVT_CEF_LOAD_END, Url("webtest/page?title=Other")));
  ASSERT_TRUE(WaitForTitle("Other"));
  for (size_t i = seen; i < events_.size(); ++i) EXPECT_EQ(events_[i].id, 102) << events_[i].text;
  EXPECT_NE(std::count(frame_ids_.begin(), frame_ids_.end(), 102), 0);
  EXPECT_EQ(std::count(frame_ids_.begin(), frame_ids_.end(), 101), 0);
}

// Without the stand-in's authority a view refuses its certificate: nothing is relaxed.
class CefViewCertificates : public ::testing::Test {
 protected:
  void TearDown() override {
    if (frame_ != nullptr) frame_->Destroy();
    testing_support::pump_pending();
  }
  wxFrame* frame_ = nullptr;
};

TEST_F(CefViewCertificates, AServiceSignedByAnUntrustedAuthorityFailsToLoad) {
  testing_support::standin_service service;
  testing_support::standin_service other;  // its authority signs nothing of `service`
  for (const std::string& ca_file : {std::string(), other.ca_file()}) {
    SCOPED_TRACE(ca_file.empty() ? "system authorities" : "another authority");
    ASSERT_TRUE(wxCef::Get()->SetCaFile(ca_file));
    frame_ = new wxFrame(nullptr, wxID_ANY, "certificates", wxDefaultPosition, wxSize(400, 300));
    auto* view = new wxCefView(frame_, wxString::FromUTF8(service.url("webtest/page")), wxID_ANY);
    std::vector<std::string> errors;
    bool titled = false;
    view->Bind(wxEVT_CEF_ERROR,
               [&errors](wxCommandEvent& e) { errors.push_back(e.GetString().utf8_string()); });
    view->Bind(wxEVT_CEF_TITLE_CHANGED,
               [&titled](wxCommandEvent& e) { titled = titled || e.GetString() == "Page"; });
    frame_->Show();
    ASSERT_TRUE(pump_until([&] { return !errors.empty(); }, kDeadline));
    EXPECT_NE(errors[0].find("TLS"), std::string::npos) << errors[0];
    EXPECT_FALSE(titled);
    frame_->Destroy();
    frame_ = nullptr;
    testing_support::pump_pending();
  }
  EXPECT_FALSE(wxCef::Get()->SetCaFile("/nonexistent/ca.pem"));
}

}  // namespace
