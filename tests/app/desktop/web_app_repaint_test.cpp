// The web-application window on a desktop without a compositor: the page comes back wherever
// another window lay over it, and its first paint fills the window.
#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/frame.h>

#include <string>

#include "app/desktop/desktop_fixture.h"
#include "app/task_bar_icon.h"
#include "app/tray_menu.h"
#include "frames/page_watch.h"
#include "ui/frames/webapp/web_app_frame.h"

namespace {

using app_testing::DesktopTest;
using testing_support::capture_screen;
using testing_support::differing_pixels;
using namespace std::chrono_literals;

// The page's own background (the stand-in's app.css).
bool IsPageBackground(const wxImage& image, int x, int y) {
  return std::abs(image.GetRed(x, y) - 0xee) <= 2 && std::abs(image.GetGreen(x, y) - 0xf2) <= 2 &&
         std::abs(image.GetBlue(x, y) - 0xf7) <= 2;
}

class WebAppRepaintTest : public DesktopTest {
 protected:
  WebAppFrame* web_app() { return dynamic_cast<WebAppFrame*>(launcher_->GetWebAppFrame()); }
  wxRect ClientOnScreen() {
    return wxRect(web_app()->ClientToScreen(wxPoint(0, 0)), web_app()->GetClientSize());
  }
  // From the moment the window is shown: whenever any of the page is on screen, its far corner
  // is too, and the page fills the window within `deadline`.
  bool WaitForFullPaint(std::chrono::milliseconds deadline) {
    return WaitFor(
        [&] {
          const wxRect client = ClientOnScreen();
          const wxImage image = capture_screen(client);
          const bool near = IsPageBackground(image, 4, client.height / 2);
          const bool far = IsPageBackground(image, client.width - 5, client.height - 5);
          EXPECT_TRUE(!near || far) << "the page was painted in a part of the window only";
          return near && far;
        },
        deadline);
  }

  frames_testing::PageWatch page_;
};

TEST_F(WebAppRepaintTest, FirstPaintFillsTheWindowAndCoveredPartsArePaintedAgain) {
  Remember(user_, app_testing::kPassword);
  ASSERT_TRUE(Start({"tavrenholt"}, TrayRoute::kNone));
  page_.Watch(web_app()->browser());
  ASSERT_TRUE(WaitFor([&] { return Shown(web_app()); }));

  ASSERT_TRUE(WaitForFullPaint(30s));
  ASSERT_TRUE(page_.Wait("APP_PAGE"));
  testing_support::pump_for(500ms);

  const wxRect client = ClientOnScreen();
  const wxRect area(client.x + 60, client.y + 60, 320, 220);
  const wxImage before = capture_screen(area);
  {
    const std::string geometry = std::to_string(area.width) + "x" + std::to_string(area.height) +
                                 "+" + std::to_string(area.x) + "+" + std::to_string(area.y);
    testing_support::child_process cover(
        {"xmessage", "-geometry", geometry, "-title", "Tavrenholt cover", "covering the page"});
    ASSERT_TRUE(cover.started());
    ASSERT_TRUE(WaitFor([&] { return differing_pixels(before, capture_screen(area)) > 1000; }))
        << "the cover never showed";
    ASSERT_TRUE(testing_support::close_by_title("Tavrenholt cover"));
    ASSERT_TRUE(WaitFor([] { return !testing_support::has_window_titled("Tavrenholt cover"); }));
  }
  EXPECT_TRUE(WaitFor([&] { return differing_pixels(before, capture_screen(area)) == 0; }, 1s))
      << differing_pixels(before, capture_screen(area)) << " pixels still differ";
}

}  // namespace

namespace {

TEST_F(WebAppRepaintTest, OpenApplicationPaintsTheLoadedPageAtOnceOverTheWholeWindow) {
  Remember(user_, app_testing::kPassword);
  ASSERT_TRUE(Start({"tavrenholt", "hide"}, TrayRoute::kXEmbed));
  page_.Watch(web_app()->browser());
  // Logged in with the tray: the page loads behind the scenes.
  ASSERT_TRUE(page_.Wait("APP_PAGE"));
  ASSERT_FALSE(Shown(web_app()));
  // Laid out while hidden at about the size it is shown at (the window manager's frame takes
  // the rest), so showing it asks WebKit for no new layout.
  const wxSize hidden = web_app()->browser().GetWindow()->GetSize();
  const wxRect work_area = wxDisplay(0u).GetClientArea();
  EXPECT_GE(hidden.x, work_area.width - 40);
  EXPECT_GE(hidden.y, work_area.height - 80);
  launcher_->tray_icon()->OnMenuChoice(kTrayOpenApplication);
  ASSERT_TRUE(Shown(web_app()));
  EXPECT_TRUE(WaitForFullPaint(10s));
}

}  // namespace
