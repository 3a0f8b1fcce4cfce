/*
 * Checks which bitmaps AssetManager finds and that it keeps them. Plain pictures answer to an id
 * alone and help pages to an id with a language; asking in the other form, or for an unknown id,
 * throws std::runtime_error. A language without help pages gets the English ones. Addresses are
 * compared to show that two requests reach one stored bitmap.
 */
#include "core/asset_manager.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <utility>

#include "gui_environment.h"

namespace {

// Bitmaps need the GUI toolkit to be running, so this environment is registered before the tests
// start.
const auto* const kGui = ::testing::AddGlobalTestEnvironment(new testing_support::GuiEnvironment);

// The message is compared too, so a runtime_error from some other cause, such as a failed decode,
// does not pass as "not found".
void expect_not_found(AssetID id) {
  try {
    AssetManager::GetAsset(id);
    ADD_FAILURE() << "no exception for " << id;
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Asset not found for this id");
  }
}

void expect_not_found(AssetID id, wxLanguage lang) {
  try {
    AssetManager::GetAsset(id, lang);
    ADD_FAILURE() << "no exception for " << id << " in " << lang;
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Asset not found for this id");
  }
}

TEST(AssetManagerTest, EveryPlainPictureDecodes) {
  for (int id : {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14, 15, 16, 17, 18}) {
    const wxBitmap& bitmap = AssetManager::GetAsset(static_cast<AssetID>(id));
    EXPECT_TRUE(bitmap.IsOk()) << id;
    EXPECT_GT(bitmap.GetWidth(), 0) << id;
  }
  for (int id : {12, 13, 14, 15, 16, 17}) {
    EXPECT_EQ(AssetManager::GetAsset(static_cast<AssetID>(id)).GetSize(), wxSize(40, 40)) << id;
  }
  // The same reference every time: decoded once.
  EXPECT_EQ(&AssetManager::GetAsset(ASSET_LOGO), &AssetManager::GetAsset(ASSET_LOGO));
}

TEST(AssetManagerTest, HelpPagesExistPerLanguageOnly) {
  // Three pages in three languages give nine sizes if all differ. A page served for the wrong
  // language would repeat a size and leave fewer in the set.
  std::set<std::pair<int, int>> sizes;
  for (AssetID id : {ASSET_HELP_1, ASSET_HELP_2, ASSET_HELP_3}) {
    expect_not_found(id);
    for (wxLanguage lang : {wxLANGUAGE_ENGLISH, wxLANGUAGE_FINNISH, wxLANGUAGE_SWEDISH}) {
      const wxBitmap& page = AssetManager::GetAsset(id, lang);
      ASSERT_TRUE(page.IsOk());
      sizes.emplace(page.GetWidth(), page.GetHeight());
    }
  }
  EXPECT_EQ(sizes.size(), 9u) << "every language's pages are told apart by their size";
  // The fallback to English does not extend to plain pictures: the logo is not found with any
  // language tried here, English included.
  expect_not_found(ASSET_LOGO, wxLANGUAGE_FINNISH);
  expect_not_found(ASSET_LOGO, wxLANGUAGE_ENGLISH);
  // 19 is one past the highest id decoded in the test above.
  expect_not_found(static_cast<AssetID>(19));
  expect_not_found(static_cast<AssetID>(19), wxLANGUAGE_ENGLISH);
}

TEST(AssetManagerTest, LanguageWithoutPagesGetsTheEnglishOnes) {
  // The Swedish and English pages are first shown to differ in address and size, so an address
  // equal to the English one below proves the fallback.
  const wxBitmap& swedish = AssetManager::GetAsset(ASSET_HELP_2, wxLANGUAGE_SWEDISH);
  const wxBitmap& english = AssetManager::GetAsset(ASSET_HELP_2, wxLANGUAGE_ENGLISH);
  EXPECT_NE(&swedish, &english);
  EXPECT_NE(swedish.GetSize(), english.GetSize());
  EXPECT_EQ(&AssetManager::GetAsset(ASSET_HELP_2, wxLANGUAGE_GERMAN), &english);
  // The language must match exactly: Swedish as used in Finland gets the English page although a
  // Swedish one exists.
  EXPECT_EQ(&AssetManager::GetAsset(ASSET_HELP_2, wxLANGUAGE_SWEDISH_FINLAND), &english);
}

}  // namespace
