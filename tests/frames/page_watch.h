#ifndef TESTS_FRAMES_PAGE_WATCH_H_
#define TESTS_FRAMES_PAGE_WATCH_H_

// Watches a web-application window's page for tests: every title it sets and every load error,
// from the moment of watching, and reads values out of the page through its title.

#include <wx/window.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/gui/pump.h"
#include "ui/frames/webapp/browser_view.h"
#include "ui/frames/webapp/page_bridge.h"
#include "ui/web/cef_events.h"

namespace frames_testing {

class PageWatch {
 public:
  // WebKit starts its processes on first use; a loaded machine makes that slow.
  static constexpr std::chrono::seconds kDeadline{30};

  // The events go on to the window afterwards.
  void Watch(BrowserView& browser) {
    browser_ = &browser;
    wxWindow* view = browser.GetWindow();
    view->Bind(wxEVT_CEF_TITLE_CHANGED, [this](wxCommandEvent& event) {
      titles.push_back(event.GetString().utf8_string());
      event.Skip();
    });
    view->Bind(wxEVT_CEF_ERROR, [this](wxCommandEvent& event) {
      ++errors;
      event.Skip();
    });
    view->Bind(wxEVT_CEF_LOAD_END, [this](wxCommandEvent& event) {
      ++loads;
      event.Skip();
    });
  }

  // Whether a page finished loading. A page's own <title> is no sign of that: the window's page
  // script sets titles as soon as the page has loaded, and the engine, which reports only the
  // last title it holds, may then never report the page's own.
  bool WaitLoaded() const {
    return testing_support::pump_until([&] { return loads > 0; }, kDeadline);
  }

  // Whether the page set `title` at or after the `from`-th title.
  bool Saw(const std::string& title, size_t from = 0) const {
    for (size_t i = from; i < titles.size(); ++i) {
      if (titles[i] == title) return true;
    }
    return false;
  }
  bool Wait(const std::string& title, size_t from = 0) const {
    return testing_support::pump_until([&] { return Saw(title, from); }, kDeadline);
  }

  // Titles the page "<prefix><n>=<value of the expression>" and answers the value ("" when no
  // such title came). The number is new for every read: the engine may report an earlier
  // read's title late.
  std::string Read(const std::string& prefix, const std::string& expression) {
    const size_t from = titles.size();
    const std::string tag = prefix + std::to_string(++reads_) + "=";
    browser_->Execute("document.title = " + webapp::ToJsStringLiteral(tag) + " + (" + expression +
                      ")");
    std::string value;
    testing_support::pump_until(
        [&] {
          for (size_t i = from; i < titles.size(); ++i) {
            if (titles[i].rfind(tag, 0) == 0) {
              value = titles[i].substr(tag.size());
              return true;
            }
          }
          return false;
        },
        kDeadline);
    return value;
  }

  std::vector<std::string> titles;
  int errors = 0;
  int loads = 0;

 private:
  BrowserView* browser_ = nullptr;
  int reads_ = 0;
};

}  // namespace frames_testing

#endif  // TESTS_FRAMES_PAGE_WATCH_H_
