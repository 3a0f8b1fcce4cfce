#ifndef TESTS_WEB_WEB_VIEW_FIXTURE_H_
#define TESTS_WEB_WEB_VIEW_FIXTURE_H_

// What the web view tests share: the stand-in serving the pages over HTTPS, with its authority
// trusted by the views, and a shown frame whose views have every event they queue recorded.

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "testing/gui/pump.h"
#include "testing/standin.h"
#include "ui/web/cef.h"
#include "ui/web/cef_view.h"

namespace web_testing {

using std::chrono::milliseconds;
using std::chrono::seconds;

// WebKit starts its processes on first use and throttles timers of pages it thinks hidden.
constexpr seconds kDeadline{20};

struct Event {
  wxEventType type;
  int id;
  std::string text;
  bool has_object;
};

class WebViewTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { standin_ = new testing_support::standin_service; }
  static void TearDownTestSuite() {
    delete standin_;
    standin_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(wxCef::Get()->SetCaFile(standin_->ca_file()));
    frame_ = new wxFrame(nullptr, wxID_ANY, "web view", wxDefaultPosition, wxSize(800, 600));
    frame_->SetSizer(new wxBoxSizer(wxVERTICAL));
  }

  void TearDown() override {
    frame_->Destroy();
    testing_support::pump_pending();
  }

  static std::string Url(const std::string& path) { return standin_->url(path); }

  // A view on `url` in the shown frame, its events recorded.
  wxCefView* Open(const std::string& url, int id = wxID_ANY) {
    auto* view = new wxCefView(frame_, wxString::FromUTF8(url), id);
    frame_->GetSizer()->Add(view, 1, wxEXPAND);
    frame_->Layout();
    frame_->Show();
    for (const auto& type :
         {wxEVT_CEF_LOAD_START, wxEVT_CEF_LOAD_END, wxEVT_CEF_TITLE_CHANGED, wxEVT_CEF_ERROR}) {
      view->Bind(type, [this](wxCommandEvent& event) {
        events_.push_back({event.GetEventType(), event.GetId(), event.GetString().utf8_string(),
                           event.GetEventObject() != nullptr});
        event.Skip();  // on to the frame, as command events go
      });
    }
    return view;
  }

  std::vector<std::string> Texts(wxEventType type) const {
    std::vector<std::string> texts;
    for (const auto& event : events_) {
      if (event.type == type) texts.push_back(event.text);
    }
    return texts;
  }

  int Count(wxEventType type, const std::string& text) const {
    int count = 0;
    for (const auto& event : events_) count += event.type == type && event.text == text;
    return count;
  }

  bool WaitFor(wxEventType type, const std::string& text, milliseconds deadline = kDeadline) {
    return testing_support::pump_until([&] { return Count(type, text) > 0; }, deadline);
  }

  bool WaitForTitle(const std::string& title) { return WaitFor(wxEVT_CEF_TITLE_CHANGED, title); }

  // Runs `expression` in the page and waits for its value, which comes back as the title
  // "<tag>=<value>"; "" when none came.
  std::string Probe(wxCefView& view, const std::string& expression) {
    const std::string tag = "probe" + std::to_string(++probes_);
    view.Execute(wxString::FromUTF8("document.title = '" + tag + "=' + (" + expression + ");"));
    std::string value;
    testing_support::pump_until(
        [&] {
          for (const auto& text : Texts(wxEVT_CEF_TITLE_CHANGED)) {
            if (text.rfind(tag + "=", 0) == 0) {
              value = text.substr(tag.size() + 1);
              return true;
            }
          }
          return false;
        },
        kDeadline);
    return value;
  }

  // A positive sign that the page has handled everything asked of it before.
  void Settle(wxCefView& view) { ASSERT_NE(Probe(view, "'settled'"), ""); }

  static testing_support::standin_service* standin_;
  wxFrame* frame_ = nullptr;
  std::vector<Event> events_;
  int probes_ = 0;
};

inline testing_support::standin_service* WebViewTest::standin_ = nullptr;

}  // namespace web_testing

#endif  // TESTS_WEB_WEB_VIEW_FIXTURE_H_
