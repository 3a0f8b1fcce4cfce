// Views when the system has no web engine, in a process of their own: the failure is printed
// once, the views stay blank, and every operation does nothing.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include "testing/gui/pump.h"
#include "testing/stdout_capture.h"
#include "ui/web/cef.h"
#include "ui/web/cef_view.h"

namespace {

TEST(CefNoEngine, ViewsStayBlankAndTheirOperationsDoNothing) {
  testing_support::stdout_capture output;
  wxCef::Get()->SetBackendForTesting("no such engine");
  auto* frame = new wxFrame(nullptr, wxID_ANY, "no engine");
  auto* first = new wxCefView(frame, "https://127.0.0.1:9/", wxID_ANY);
  auto* second = new wxCefView(frame, "https://127.0.0.1:9/", wxID_ANY);
  EXPECT_EQ(output.count("CEF FAILED TO START"), 1);
  EXPECT_FALSE(wxCef::Get()->IsAvailable());
  // The timer runs all the same.
  ASSERT_NE(wxCef::Get()->loop_timer(), nullptr);
  EXPECT_TRUE(wxCef::Get()->loop_timer()->IsRunning());
  EXPECT_EQ(wxCef::Get()->loop_timer()->GetInterval(), wxCef::kNormalPeriodMs);

  int events = 0;
  for (const auto& type :
       {wxEVT_CEF_LOAD_START, wxEVT_CEF_LOAD_END, wxEVT_CEF_TITLE_CHANGED, wxEVT_CEF_ERROR}) {
    frame->Bind(type, [&events](wxCommandEvent&) { ++events; });
  }
  for (wxCefView* view : {first, second}) {
    EXPECT_EQ(view->GetBrowser(), nullptr);
    EXPECT_TRUE(view->GetChildren().empty());
    view->NavigateTo("https://127.0.0.1:9/other");
    view->Reload();
    view->Back();
    view->Execute("document.title = 'x';");
    view->Execute("");
    view->OnDownloadStart([] { return std::string("/tmp"); });
    view->OnDownloadUpdate([](wxCefDownloadItem&) {});
    EXPECT_EQ(view->GetCurrentURL(), "");
  }
  frame->Show();
  // Nothing could queue an event but work already pending.
  testing_support::pump_pending();
  EXPECT_EQ(events, 0);
  frame->Destroy();
  testing_support::pump_pending();
  EXPECT_EQ(output.count("CEF FAILED TO START"), 1);
  EXPECT_EQ(output.count("On context initialized"), 0);
  EXPECT_EQ(output.count("Do Close"), 0);
}

}  // namespace
