/*
 * Expands each group's pictures into one entry per language, whose make switches the shared
 * catalogues just before building the window.
 */
#include "gallery.h"
#include "service/locale_service_impl.h"

namespace gallery {

LocaleServiceImpl& locale() {
  static LocaleServiceImpl instance;
  return instance;
}

const std::vector<std::string>& languages() {
  static const std::vector<std::string> all = {"en", "fi", "sv"};
  return all;
}

// Each window adds its pictures here.
std::vector<picture> all_pictures() {
  std::vector<picture> all;
  for (auto* group : {&widget_pictures, &shell_pictures, &settings_pictures, &update_pictures,
                      &restore_pictures, &webapp_pictures, &backup_windows_pictures}) {
    for (const picture& one : group()) {
      for (const std::string& language : languages()) {
        picture taken = one;
        taken.language = language;
        // Captured by value: the group's vector is gone by the time the picture is taken.
        taken.make = [make = one.make, language] {
          locale().SetLocale(language, false);
          return make();
        };
        all.push_back(taken);
        // "en" is first in languages(), so such a picture yields one entry instead of three.
        if (!one.every_language) break;
      }
    }
  }
  return all;
}

}  // namespace gallery
