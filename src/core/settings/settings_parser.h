#ifndef QOR_SETTINGS_PARSER_H_
#define QOR_SETTINGS_PARSER_H_

#include <string>

#include "core/settings/settings.h"

// Reads the settings document of `Settings::ToJson` into a `Settings` object. Stateless.
class SettingsParser {
 public:
  // False, with `target` unchanged, when `text` is not JSON or its root is not an object.
  // Otherwise true: members of the wrong kind are skipped one by one, and values the document
  // does not name keep what `target` had.
  bool Parse(Settings& target, const std::string& text);
};

#endif  // QOR_SETTINGS_PARSER_H_
