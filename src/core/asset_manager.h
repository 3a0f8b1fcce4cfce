#ifndef QOR_ASSET_MANAGER_H_
#define QOR_ASSET_MANAGER_H_

#include <wx/bitmap.h>
#include <wx/language.h>

#include <cstddef>
#include <unordered_map>

// The built-in pictures.
enum AssetID {
  ASSET_LOGO = 0,
  ASSET_LOGO_NO_MARGIN = 1,
  ASSET_SPLASH = 2,
  ASSET_FOLDER_CLOSED = 3,
  ASSET_FILE = 4,
  ASSET_CLOSE = 5,
  ASSET_CHECK = 6,
  ASSET_UPLOADS_CLOUD = 7,
  ASSET_DOWNLOADS_CLOUD = 8,
  ASSET_HELP_1 = 9,
  ASSET_HELP_2 = 10,
  ASSET_HELP_3 = 11,
  ASSET_DEVICE_ANDROID = 12,
  ASSET_DEVICE_IOS = 13,
  ASSET_DEVICE_MAC = 14,
  ASSET_DEVICE_WIN = 15,
  ASSET_DEVICE_WINMOB = 16,
  ASSET_DEVICE_WEB = 17,
  ASSET_DEVICE_WEB_2 = 18,
};

// Every built-in picture, decoded once on first use and kept for the life of the process.
// The PNG image handler must be installed before the first request. GUI thread only.
class AssetManager {
 public:
  static AssetManager& Get();

  // Throws std::runtime_error "Asset not found for this id" for an id without a plain picture
  // (the help pages included).
  static const wxBitmap& GetAsset(AssetID id);
  // The picture of `id` in `lang`, or its English one when `lang` has none. Throws
  // std::runtime_error "Asset not found for this id" when `id` has no per-language pictures.
  static const wxBitmap& GetAsset(AssetID id, wxLanguage lang);

 private:
  AssetManager();
  AssetManager(const AssetManager&) = delete;
  AssetManager& operator=(const AssetManager&) = delete;

  void InitAssetsForFlavour();
  void Add(AssetID id, const unsigned char* data, size_t size);
  void Add(AssetID id, wxLanguage lang, const unsigned char* data, size_t size);

  std::unordered_map<AssetID, wxBitmap> assets_;
  std::unordered_map<AssetID, std::unordered_map<wxLanguage, wxBitmap>> lang_assets_;
};

#endif  // QOR_ASSET_MANAGER_H_
