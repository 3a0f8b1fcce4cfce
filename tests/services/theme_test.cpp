/*
 * Checks the theme's colour lookup and the two bitmap recolouring helpers against literal values.
 * The lookup tests walk a table of keys and then some values outside it. The recolouring tests
 * share the three-pixel picture from `sample`, turn each result into text with `pixels` and
 * compare strings. Both finish by reading the source bitmap again, so a helper that painted into
 * its argument would fail them.
 */
#include "core/theme.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/image.h>

#include <stdexcept>
#include <string>

#include "core/theme_utils.h"
#include "gui_environment.h"

namespace {

// Registered during static initialisation, before any test runs; googletest owns the environment,
// so nothing here deletes it.
const auto* const kGui = ::testing::AddGlobalTestEnvironment(new testing_support::GuiEnvironment);

TEST(ThemeTest, EveryKeyHasItsOpaqueColour) {
  const struct {
    UI key;
    const char* hex;
  } cases[] = {
      {UI_TEXT, "#474C59"},
      {UI_ACCENT_TEXT, "#FF6400"},
      {UI_GREY_DARK, "#464646"},
      {UI_GREY, "#646464"},
      {UI_BACKGROUND, "#EDF1F4"},
      {UI_PANEL_BACKGROUND, "#F2F6F9"},
      {UI_TEXT_ALT, "#474C59"},
      {UI_PRIMARY, "#0019AF"},
      {UI_PRIMARY_HOVER, "#FF6400"},
      {UI_PRIMARY_TEXT, "#FFFFFF"},
      {UI_PROGRESS_TRACK, "#AAAAAA"},
      {UI_NEAR_WHITE, "#FCFCFC"},
      {UI_CHARCOAL, "#343434"},
      {UI_LIST_BACKGROUND, "#FFFFFF"},
      {UI_SEPARATOR, "#C8C8C8"},
      {UI_LOADER_RING, "#0019AF"},
      {UI_LOADER_BACKGROUND, "#F7FAFC"},
  };
  for (const auto& c : cases) {
    const wxColour colour = Theme::GetColour(c.key);
    // The HTML form is compared as text, so the table needs upper-case hex digits.
    EXPECT_EQ(colour.GetAsString(wxC2S_HTML_SYNTAX).ToStdString(), c.hex) << c.key;
    EXPECT_EQ(colour.Alpha(), 255) << c.key;
  }
  EXPECT_EQ(Theme::GetColour(UI_PRIMARY_HOVER), Theme::GetColour(UI_ACCENT_TEXT));
}

TEST(ThemeTest, UnknownKeyThrows) {
  // The table above has 17 rows; if 17 ever becomes a real key, this list must change with it.
  for (int key : {17, -1, 1000}) {
    try {
      Theme::GetColour(static_cast<UI>(key));
      ADD_FAILURE() << "no exception for " << key;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Invalid key");
    }
  }
}

// A 3x1 picture: pure red (opaque), grey 2 (half transparent) and white (transparent).
wxBitmap sample() {
  wxImage image(3, 1);
  // Creates the alpha channel; the per-pixel alpha calls below need it to exist.
  image.SetAlpha();
  image.SetRGB(0, 0, 255, 0, 0);
  image.SetAlpha(0, 0, 255);
  image.SetRGB(1, 0, 2, 2, 2);
  image.SetAlpha(1, 0, 128);
  image.SetRGB(2, 0, 255, 255, 255);
  image.SetAlpha(2, 0, 0);
  return wxBitmap(image);
}

std::string pixels(const wxBitmap& bitmap) {
  const wxImage image = bitmap.ConvertToImage();
  std::string out;
  for (int x = 0; x < image.GetWidth(); ++x) {
    out += wxString::Format("%d,%d,%d,%d;", image.GetRed(x, 0), image.GetGreen(x, 0),
                            image.GetBlue(x, 0), image.HasAlpha() ? image.GetAlpha(x, 0) : 255)
               .ToStdString();
  }
  return out;
}

TEST(ThemeUtilsTest, ReplaceColorChangesOnlyExactMatchesAndKeepsAlpha) {
  wxBitmap bitmap = sample();
  const std::string before = pixels(bitmap);
  EXPECT_EQ(pixels(ThemeUtils::ReplaceColor(bitmap, wxColour(255, 0, 0), wxColour(1, 2, 3))),
            "1,2,3,255;2,2,2,128;255,255,255,0;");
  // 254 is one step from the red 255 in the picture, so a match with any tolerance would show up
  // here.
  EXPECT_EQ(pixels(ThemeUtils::ReplaceColor(bitmap, wxColour(254, 0, 0), wxColour(1, 2, 3))),
            before);
  // The colour's own alpha plays no part, in the match or in the result.
  EXPECT_EQ(pixels(ThemeUtils::ReplaceColor(bitmap, wxColour(2, 2, 2, 0), wxColour(9, 9, 9, 0))),
            "255,0,0,255;9,9,9,128;255,255,255,0;");
  EXPECT_EQ(pixels(bitmap), before);
}

TEST(ThemeUtilsTest, ReplaceGrayscaleColorCoversLevelsBelowTheCount) {
  wxBitmap bitmap = sample();
  const std::string before = pixels(bitmap);
  const wxColour to(10, 20, 30);
  // A grey is replaced when its level is below the count: level 2 stays at count 2 and changes at
  // 3, and white, level 255, needs 256. Red stays throughout because its channels differ.
  const struct {
    int levels;
    const char* expected;
  } cases[] = {
      {-4, "255,0,0,255;2,2,2,128;255,255,255,0;"},
      {0, "255,0,0,255;2,2,2,128;255,255,255,0;"},
      {2, "255,0,0,255;2,2,2,128;255,255,255,0;"},
      {3, "255,0,0,255;10,20,30,128;255,255,255,0;"},
      {256, "255,0,0,255;10,20,30,128;10,20,30,0;"},
      {100000, "255,0,0,255;10,20,30,128;10,20,30,0;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pixels(ThemeUtils::ReplaceGrayscaleColor(bitmap, c.levels, to)), c.expected)
        << c.levels;
  }
  EXPECT_EQ(pixels(bitmap), before);
}

}  // namespace
