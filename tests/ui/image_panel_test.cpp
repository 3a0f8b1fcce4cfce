// The image panels: scaling to the height and centring, padding, the circle behind, images that
// do not load; the centred bitmap with and without its circle; the scrolled panel.
#include "ui/image_panel.h"

#include <gtest/gtest.h>
#include <wx/sizer.h>

#include "testing/gui/capture.h"
#include "testing/gui/host_frame.h"
#include "testing/gui/pump.h"
#include "testing/temp_dir.h"
#include "ui/scroll_panel.h"
#include "ui/static_image.h"

namespace {

using testing_support::colour_at;

// The background expected around the picture, in the image panel as well as in ui::StaticImage.
const wxColour kBehind(237, 241, 244);
const wxColour kRed(200, 0, 0);
const wxColour kCircle(0, 25, 175);

// The image has no alpha channel, which lets the tests see that the panel adds one.
wxImage solid(int w, int h, const wxColour& colour) {
  wxImage image(w, h);
  image.SetRGB(wxRect(0, 0, w, h), colour.Red(), colour.Green(), colour.Blue());
  return image;
}

class ImagePanelTest : public ::testing::Test {
 protected:
  wxImage render(ImagePanel& panel) {
    return testing_support::render_to_image(panel.GetSize(),
                                            [&panel](wxDC& dc) { panel.render(dc); });
  }
  // Returns the path so that it can be passed straight on to a panel. The file lives in the
  // fixture's temporary directory.
  std::string write_png(const std::string& name, const wxImage& image) {
    const std::string path = files.file(name);
    EXPECT_TRUE(image.SaveFile(path, wxBITMAP_TYPE_PNG));
    return path;
  }

  testing_support::host_frame host;
  testing_support::temp_dir files;
};

TEST_F(ImagePanelTest, ScalesToTheHeightAndCentresHorizontally) {
  auto* panel = new ImagePanel(host, wxBitmap(solid(200, 100, kRed)));
  panel->SetSize(300, 60);
  EXPECT_TRUE(panel->GetImage().HasAlpha());  // one is added
  wxImage picture = render(*panel);
  // 200 x 100 in 300 x 60: drawn 120 x 60 at x = 90.
  EXPECT_EQ(colour_at(picture, 90, 0), kRed);
  // The last pixel of the picture: 90 + 120 - 1 = 209 across and 59 down. The next two checks look
  // one column beyond either side.
  EXPECT_EQ(colour_at(picture, 209, 59), kRed);
  EXPECT_EQ(colour_at(picture, 89, 30), kBehind);
  EXPECT_EQ(colour_at(picture, 210, 30), kBehind);

  // The padding counts at top and bottom: 60 - 2 * 10 = 40 high, so 200 x 100 shrinks to 80 x 40,
  // and (300 - 80) / 2 = 110.
  panel->SetPadding(10);  // 80 x 40 at (110, 10)
  picture = render(*panel);
  EXPECT_EQ(colour_at(picture, 110, 10), kRed);
  EXPECT_EQ(colour_at(picture, 189, 49), kRed);
  EXPECT_EQ(colour_at(picture, 150, 9), kBehind);
  EXPECT_EQ(colour_at(picture, 150, 50), kBehind);
  EXPECT_EQ(colour_at(picture, 109, 30), kBehind);
}

TEST_F(ImagePanelTest, CircleShowsBehindATransparentImage) {
  wxImage clear = solid(40, 40, kRed);
  clear.InitAlpha();
  // The alpha plane holds one byte per pixel, 1600 in all. Zero makes the red fully transparent,
  // so red in the result would be a fault in blending.
  memset(clear.GetAlpha(), 0, 40 * 40);
  auto* panel = new ImagePanel(host, wxBitmap(clear));
  panel->SetSize(60, 40);
  panel->DrawCircleBackground(kCircle);
  const wxImage picture = render(*panel);
  EXPECT_EQ(colour_at(picture, 30, 20), kCircle);
  // The circle is 40 across with its centre at (30, 20). This point is 18 from the centre and
  // inside; (2, 2) is about 33 away and (55, 20) is 25 away, both outside the radius of 20.
  EXPECT_EQ(colour_at(picture, 30, 2), kCircle);
  EXPECT_EQ(colour_at(picture, 2, 2), kBehind);
  EXPECT_EQ(colour_at(picture, 55, 20), kBehind);  // the circle has the smaller side's size
}

TEST_F(ImagePanelTest, NoImageMeansNothingDrawnAndABadPathChangesNothing) {
  auto* missing = new ImagePanel(host, wxString("/nonexistent/picture.png"), wxBITMAP_TYPE_PNG);
  missing->SetSize(50, 50);
  EXPECT_FALSE(missing->GetImage().IsOk());
  // The empty rectangle excludes nothing, so every pixel must still be white. Without an image not
  // even the panel's background is painted.
  EXPECT_TRUE(testing_support::untouched_outside(render(*missing), wxRect(), *wxWHITE));

  const std::string path = write_png("logo.png", solid(30, 20, kRed));
  auto* loaded = new ImagePanel(host, wxString(path), wxBITMAP_TYPE_PNG);
  // Loading from a path gives the panel the size of the image.
  EXPECT_EQ(loaded->GetSize(), wxSize(30, 20));
  EXPECT_TRUE(loaded->GetImage().HasAlpha());

  // A path that cannot be loaded keeps the old image, whereas the empty bitmap at the end of this
  // test clears it.
  loaded->ChangeImage(wxString(files.file("missing.png")));
  EXPECT_EQ(loaded->GetImage().GetSize(), wxSize(30, 20));
  loaded->ChangeImage(wxString(write_png("other.png", solid(10, 10, kCircle))));
  EXPECT_EQ(loaded->GetImage().GetSize(), wxSize(10, 10));
  loaded->ChangeImage(wxBitmap(solid(7, 7, kRed)));
  EXPECT_EQ(loaded->GetImage().GetSize(), wxSize(7, 7));

  // An asset that did not load is an empty bitmap: the panel is left empty, without asserting.
  auto* no_asset = new ImagePanel(host, wxBitmap());
  no_asset->SetSize(50, 50);
  EXPECT_FALSE(no_asset->GetImage().IsOk());
  EXPECT_TRUE(testing_support::untouched_outside(render(*no_asset), wxRect(), *wxWHITE));
  loaded->ChangeImage(wxBitmap());
  EXPECT_FALSE(loaded->GetImage().IsOk());
}

TEST_F(ImagePanelTest, APanelNoHigherThanItsPaddingShowsOnlyTheBackground) {
  auto* panel = new ImagePanel(host, wxBitmap(solid(20, 20, kRed)));
  panel->SetPadding(10);
  // With padding of 10 on both sides the heights left over are 0, -15 and -20, none of which an
  // image can be scaled to.
  for (int height : {20, 5, 0}) {
    panel->SetSize(40, height);
    // The canvas is taller than the panel, so painting below its edge would show, and there is
    // something to draw on even at height 0.
    const wxImage picture = testing_support::render_to_image(
        wxSize(40, 24), [panel](wxDC& dc) { panel->render(dc); }, *wxWHITE);
    EXPECT_TRUE(testing_support::untouched_outside(picture, wxRect(0, 0, 40, height), *wxWHITE));
    if (height > 0) {
      EXPECT_EQ(colour_at(picture, 20, height / 2), kBehind) << height;
    }
  }
}

TEST_F(ImagePanelTest, ShownPanelPaintsItself) {
  auto* panel = new ImagePanel(host, wxBitmap(solid(20, 20, kRed)));
  panel->SetSize(40, 20);
  ASSERT_TRUE(host.show());
  // Painting happens in the event loop some time after show, so the capture is repeated until the
  // middle pixel is red.
  EXPECT_TRUE(testing_support::pump_until(
      [panel] { return colour_at(testing_support::capture_window(*panel), 20, 10) == kRed; }));
  // Paints directly, outside a paint event; the call just has to go through.
  panel->paintNow();
}

TEST(StaticImageTest, BitmapCentredAtItsSizeWithOrWithoutACircle) {
  testing_support::host_frame host;
  const wxBitmap bitmap(solid(40, 40, kRed));
  auto* plain = new ui::StaticImage(host, bitmap);
  EXPECT_EQ(plain->GetSize(), wxSize(40, 40));
  EXPECT_EQ(plain->GetBackgroundColour(), kBehind);
  plain->SetSize(0, 0, 60, 60);
  auto* circled = new ui::StaticImage(host, bitmap, kCircle);
  // Placed 100 pixels to the right so that the two widgets do not cover each other.
  circled->SetSize(100, 0, 60, 60);
  ASSERT_TRUE(host.show());
  // One condition for both widgets, as either may be painted later than the other. The bitmap
  // starts at (60 - 40) / 2 = 10, so column 10 is red and column 9 is not. In the circled one, (5,
  // 30) is 25 from the centre: outside the bitmap but inside the radius of 30.
  auto looks_right = [plain, circled] {
    const wxImage a = testing_support::capture_window(*plain);
    const wxImage b = testing_support::capture_window(*circled);
    return colour_at(a, 30, 30) == kRed && colour_at(a, 10, 10) == kRed &&
           colour_at(a, 9, 30) == kBehind && colour_at(a, 1, 1) == kBehind &&
           colour_at(b, 30, 30) == kRed && colour_at(b, 5, 30) == kCircle &&
           colour_at(b, 1, 1) == kBehind;
  };
  EXPECT_TRUE(testing_support::pump_until(looks_right));

  circled->SetBitmap(wxBitmap(solid(10, 10, kBehind)));  // no repaint, no size change
  EXPECT_EQ(circled->GetSize(), wxSize(60, 60));
}

TEST(ScrollPanelTest, ScrollsBothWaysFivePixelsAStepOverItsContent) {
  testing_support::host_frame host;
  auto* scrolled = new ScrollPanel(host);
  scrolled->SetSize(200, 100);
  EXPECT_TRUE(scrolled->HasFlag(wxHSCROLL));
  EXPECT_TRUE(scrolled->HasFlag(wxVSCROLL));
  int x_step = 0;
  int y_step = 0;
  scrolled->GetScrollPixelsPerUnit(&x_step, &y_step);
  EXPECT_EQ(x_step, 5);
  EXPECT_EQ(y_step, 5);
  auto* content = new wxBoxSizer(wxVERTICAL);
  auto* big = new wxWindow(scrolled, wxID_ANY);
  big->SetMinSize(wxSize(900, 700));
  content->Add(big);
  scrolled->SetSizer(content);
  // FitInside sets the scrollable area from the sizer and leaves the panel at 200 x 100. The
  // content is larger in both directions, so both need scrolling.
  scrolled->FitInside();
  EXPECT_GE(scrolled->GetVirtualSize().GetWidth(), 900);
  EXPECT_GE(scrolled->GetVirtualSize().GetHeight(), 700);
}

}  // namespace
