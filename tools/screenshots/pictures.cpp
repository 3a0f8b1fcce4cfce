#include "gallery.h"
#include "service/locale_service_impl.h"

namespace gallery {

LocaleServiceImpl& locale() {
  static LocaleServiceImpl instance;
  return instance;
}

// Each window adds its pictures here.
std::vector<picture> all_pictures() {
  std::vector<picture> all;
  for (auto* group : {&widget_pictures, &shell_pictures, &settings_pictures, &update_pictures,
                      &restore_pictures, &webapp_pictures, &backup_windows_pictures}) {
    std::vector<picture> pictures = group();
    all.insert(all.end(), pictures.begin(), pictures.end());
  }
  return all;
}

}  // namespace gallery
