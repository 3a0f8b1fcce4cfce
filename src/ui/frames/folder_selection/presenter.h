#ifndef UI_FRAMES_FOLDER_SELECTION_PRESENTER_H_
#define UI_FRAMES_FOLDER_SELECTION_PRESENTER_H_

#include <string>
#include <unordered_set>
#include <vector>

namespace folder_selection {

// What the folder selection window asks for. Called on the GUI thread only. Folders are UTF-8
// paths; dropped files are UTF-16 code units, one per element.
class Presenter {
 public:
  virtual ~Presenter() {}

  // The user's whole new choice of backup folders.
  virtual void SelectFoldersForBackup(const std::unordered_set<std::string>& folders) = 0;
  // Files dropped on the window, to be uploaded now.
  virtual void QueueFilesForUpload(const std::vector<std::wstring>& files) = 0;
  // The stored choice.
  virtual std::unordered_set<std::string> GetSelectedFolders() = 0;
};

}  // namespace folder_selection

#endif  // UI_FRAMES_FOLDER_SELECTION_PRESENTER_H_
