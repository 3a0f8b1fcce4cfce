/*
 * Decodes the PNG byte arrays built into the program and hands the bitmaps out by id. The first
 * call of Get, also when made through a GetAsset overload, runs the constructor, which decodes the
 * whole set up front, so later requests are plain map lookups. Single pictures and per-language
 * pictures live in two separate maps, and each GetAsset overload searches just its own. Nothing is
 * added after construction, so a returned reference stays valid as long as the instance.
 */
#include "core/asset_manager.h"

#include <stdexcept>

#include "core/asset_data.h"
#include "log.h"

namespace {

wxBitmap decode(const unsigned char* data, size_t size) {
  wxBitmap bitmap = wxBitmap::NewFromPNGData(data, size);
  // A failed decode is logged but the invalid bitmap is still stored, so GetAsset finds the id and
  // returns a bitmap whose IsOk() is false instead of throwing.
  if (!bitmap.IsOk()) QOR_LOG_ERROR("Failed to decode a built-in picture ({} bytes)", size);
  return bitmap;
}

// The lookups rely on this not returning: the code after each call dereferences an iterator that
// was just compared with end().
[[noreturn]] void not_found() { throw std::runtime_error("Asset not found for this id"); }

}  // namespace

AssetManager& AssetManager::Get() {
  static AssetManager instance;
  return instance;
}

AssetManager::AssetManager() {
  Add(ASSET_FOLDER_CLOSED, folder_closed_png, folder_closed_png_len);
  Add(ASSET_FILE, file_png, file_png_len);
  Add(ASSET_DEVICE_ANDROID, android_40_png, android_40_png_len);
  Add(ASSET_DEVICE_IOS, ios_40_png, ios_40_png_len);
  Add(ASSET_DEVICE_MAC, mac_40_png, mac_40_png_len);
  Add(ASSET_DEVICE_WIN, win_40_png, win_40_png_len);
  Add(ASSET_DEVICE_WINMOB, winmob_40_png, winmob_40_png_len);
  Add(ASSET_DEVICE_WEB, web_40_png, web_40_png_len);
  Add(ASSET_DEVICE_WEB_2, web_40_png, web_40_png_len);
  Add(ASSET_UPLOADS_CLOUD, uploads_cloud_png, uploads_cloud_png_len);
  Add(ASSET_DOWNLOADS_CLOUD, downloads_cloud_png, downloads_cloud_png_len);
  Add(ASSET_CHECK, check_png, check_png_len);
  Add(ASSET_CLOSE, close_png, close_png_len);
  InitAssetsForFlavour();
}

void AssetManager::InitAssetsForFlavour() {
  Add(ASSET_SPLASH, splash_png, splash_png_len);
  Add(ASSET_LOGO, logo_png, logo_png_len);
  Add(ASSET_LOGO_NO_MARGIN, logo_no_margin_png, logo_no_margin_png_len);

  // GetAsset falls back to the English picture, so a help id needs one here before other languages
  // can be optional.
  Add(ASSET_HELP_1, wxLANGUAGE_ENGLISH, help_en_mac_1_png, help_en_mac_1_png_len);
  Add(ASSET_HELP_2, wxLANGUAGE_ENGLISH, help_en_mac_2_png, help_en_mac_2_png_len);
  Add(ASSET_HELP_3, wxLANGUAGE_ENGLISH, help_en_mac_3_png, help_en_mac_3_png_len);
  Add(ASSET_HELP_1, wxLANGUAGE_FINNISH, help_fi_mac_1_png, help_fi_mac_1_png_len);
  Add(ASSET_HELP_2, wxLANGUAGE_FINNISH, help_fi_mac_2_png, help_fi_mac_2_png_len);
  Add(ASSET_HELP_3, wxLANGUAGE_FINNISH, help_fi_mac_3_png, help_fi_mac_3_png_len);
  Add(ASSET_HELP_1, wxLANGUAGE_SWEDISH, help_sv_mac_1_png, help_sv_mac_1_png_len);
  Add(ASSET_HELP_2, wxLANGUAGE_SWEDISH, help_sv_mac_2_png, help_sv_mac_2_png_len);
  Add(ASSET_HELP_3, wxLANGUAGE_SWEDISH, help_sv_mac_3_png, help_sv_mac_3_png_len);
}

void AssetManager::Add(AssetID id, const unsigned char* data, size_t size) {
  assets_[id] = decode(data, size);
}

void AssetManager::Add(AssetID id, wxLanguage lang, const unsigned char* data, size_t size) {
  lang_assets_[id][lang] = decode(data, size);
}

const wxBitmap& AssetManager::GetAsset(AssetID id) {
  const AssetManager& self = Get();
  const auto it = self.assets_.find(id);
  if (it == self.assets_.end()) not_found();
  return it->second;
}

const wxBitmap& AssetManager::GetAsset(AssetID id, wxLanguage lang) {
  const AssetManager& self = Get();
  const auto it = self.lang_assets_.find(id);
  if (it == self.lang_assets_.end()) not_found();
  auto page = it->second.find(lang);
  // The match on `lang` is exact: ASSET_HELP_1 with wxLANGUAGE_SWEDISH_FINLAND misses the
  // wxLANGUAGE_SWEDISH entry and gets the English picture.
  if (page == it->second.end()) page = it->second.find(wxLANGUAGE_ENGLISH);
  if (page == it->second.end()) not_found();
  return page->second;
}
