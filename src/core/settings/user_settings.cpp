#include "core/settings/user_settings.h"

#include <wx/stdpaths.h>

namespace {

// UTF-8, not the C library's multibyte conversion: under the C locale that one empties any
// folder name that is not plain ASCII. Looked up once: entries are also made on login threads,
// and the toolkit's look-up (its getenv) is not safe beside the GUI thread.
const std::string& DocumentsFolder() {
  static const std::string folder(wxStandardPaths::Get().GetDocumentsDir().utf8_str());
  return folder;
}

}  // namespace

UserSettings::UserSettings() : download_path_(DocumentsFolder()) {}

void UserSettings::SetFoldersToBackup(const std::unordered_set<std::string>& folders) {
  if (&folders == &folders_to_backup_) return;
  folders_to_backup_ = folders;
}

bool UserSettings::operator==(const UserSettings& other) const {
  return folders_to_backup_ == other.folders_to_backup_ && download_path_ == other.download_path_ &&
         show_web_prompt_ == other.show_web_prompt_;
}
